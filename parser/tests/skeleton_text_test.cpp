// The text rules of skeletons that need no syntax tree: the standard level's doc cut, the semantic
// level's doc summary and the verb phrase made from a name.
#include "tw/core/text.h"
#include "tw/parser/skeleton.h"

#include "skeleton/render.h"
#include <gtest/gtest.h>

#include <string>

namespace tw::skeleton {
namespace {

TEST(TruncateDocstring, Table) {
  struct Case {
    const char* doc;
    const char* expected;
  };
  const Case cases[] = {
      {"/** First sentence. Second sentence. */", "/** First sentence."},
      {"/* first line\n\nsecond line */", "/* first line"},
      {"/* a\n\nb. c */", "/* a\n\nb."},  // the full stop wins wherever the blank line stands
      {"// no stop and no blank line", "// no stop and no blank line"},
      {"// ends with a stop.", "// ends with a stop."},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(truncate_docstring(c.doc), c.expected);
  }
}

TEST(VerbPhrase, Table) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"getUserName", "Returns user name"},
      {"is_valid", "Checks if valid"},
      {"init", "Initializes"},
      {"computeTotal", "Computes total"},
      {"tokenize_input", "Tokenize input"},
      {"merge", "Merge"},
      // A run of capitals is one word, up to the capital that opens the next word.
      {"XMLParser", "Xml parser"},
      {"JSONObject", "Json object"},
      {"getURL", "Returns url"},
      {"parseHTTPResponse", "Parses http response"},
      {"ID", "Id"},
      {"parse_config", "Parses config"},
      {"__", "__"},
      {"--x", "X"},
      {"ÉtéFini", "été fini"},  // first character not ASCII lowercase: left as lowercased
      {"fetch-remote-data", "Fetches remote data"},
      {"new", "Creates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verb_phrase(c.name), c.expected);
  }
}

TEST(DocSummary, Table) {
  struct Case {
    const char* doc;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"// Loads the user. Cached.", "Loads the user."},
      {"/**\n * Loads the user\n */", "Loads the user /"},
      {"/**\n * Loads the user.\n */", "Loads the user."},
      {"/*\n * Loads the user.\n */", "Loads the user."},
      {"/// Reads\r\n/// lines", "Reads lines"},
      {"/* one line */", "/* one line */"},
      {"# python keeps its marker", "# python keeps its marker"},
      {"//\n//", std::nullopt},
      {"// Ends with a stop and is longer than eighty bytes, so it is kept whole anyway here.",
       "Ends with a stop and is longer than eighty bytes, so it is kept whole anyway here."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(doc_summary(c.doc), c.expected);
  }
}

TEST(DocSummary, LongDocIsCutAfter77Bytes) {
  const std::string doc = "// " + std::string(120, 'a');
  EXPECT_EQ(doc_summary(doc), std::string(77, 'a') + "...");
  EXPECT_EQ(doc_summary("// " + std::string(80, 'a')), std::string(80, 'a'));
}

TEST(Regression, SummaryCutNeverSplitsACharacter) {
  // Byte 77 falls inside the two bytes of "é": the cut moves back to the character's start.
  const std::string text = std::string(76, 'a') + "é" + std::string(20, 'b');
  const auto summary = doc_summary("// " + text);
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, std::string(76, 'a') + "...");
  EXPECT_TRUE(text::is_valid_utf8(*summary));
}

}  // namespace
}  // namespace tw::skeleton
