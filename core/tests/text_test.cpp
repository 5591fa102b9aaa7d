/*
 * Checks the text helpers, along with the token estimates, regex compilation and log line
 * formatting that build on them. Most tests run a table in a loop, with SCOPED_TRACE naming the
 * failing input. The UTF-8 tests vary where a bad sequence sits, and they split texts at every
 * pair of cut points to show that the incremental Utf8Check agrees with is_valid_utf8. The last
 * tests check that log lines and quoted data escape or drop control characters that come from
 * repository text.
 */
#include "tw/core/text.h"

#include "tw/core/log.h"
#include "tw/core/regex.h"
#include "tw/core/tokens.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Full mappings can turn one character into two, so the lowered text can be longer than the input.
TEST(TextLower, FullMappingInTheRootLocale) {
  EXPECT_EQ(text::to_lower("HeLLo"), "hello");
  EXPECT_EQ(text::to_lower("\xc4\xb0"), "i\xcc\x87");  // U+0130 becomes i + combining dot
  EXPECT_EQ(text::to_lower("\xce\x9f\xce\xa3"), "\xce\xbf\xcf\x82");  // final sigma
  EXPECT_EQ(text::to_lower("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");
}

TEST(TextProperties, UnicodeClasses) {
  EXPECT_TRUE(text::is_white_space(0xA0));
  EXPECT_TRUE(text::is_white_space(0x3000));
  // Code point 0x200B is not white space, which is why trim keeps it in the test below.
  EXPECT_FALSE(text::is_white_space(0x200B));
  EXPECT_TRUE(text::is_alphabetic(U'\u00e9'));
  EXPECT_TRUE(text::is_numeric(U'\u00bd'));  // No
  EXPECT_TRUE(text::is_numeric(U'\u2167'));  // Nl
  EXPECT_FALSE(text::is_alphanumeric('_'));
  EXPECT_TRUE(text::is_uppercase(U'\u00c9'));
}

TEST(TextTrim, UnicodeWhiteSpaceOnly) {
  EXPECT_EQ(text::trim("\xc2\xa0 a b\t\n"), "a b");
  EXPECT_EQ(text::trim("\xe2\x80\x8b"
                       "a"),
            "\xe2\x80\x8b"
            "a");  // zero-width space stays
  EXPECT_EQ(text::trim(""), "");
  EXPECT_EQ(text::trim("a\x80"), "a\x80");  // a stray byte is not white space
}

TEST(TextBlanks, EqualsOnceSpacesAndTabsAreOut) {
  struct Case {
    std::string_view text;
    bool equal;
  };
  // Only spaces and tabs are ignored: a line feed inside the text makes it differ, and the empty
  // text never equals the target.
  for (const Case& c :
       {Case{"cfg(test)", true}, Case{" cfg( test )\t", true}, Case{"cfg(tes)", false},
        Case{"cfg(tests)", false}, Case{"", false}, Case{"cfg(\ntest)", false}}) {
    EXPECT_EQ(text::equals_without_blanks(c.text, "cfg(test)"), c.equal) << c.text;
  }
}

TEST(TextUtf8, ValidationSeesABadSequenceAtAnyOffsetOfALongText) {
  struct Case {
    std::string_view piece;
    bool valid;
  };
  const Case cases[] = {
      {"\xc3\xa9", true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xff", false},
      {"\xc3", false},
      {"\xed\xa0\x80", false},
      {"\xc0\xaf", false},
      {"\xf4\x90\x80\x80", false},
      {"\x80", false},
  };
  for (const Case& c : cases) {
    // Offsets 0 to 17 and tails of 0, 1, 7, 8 and 9 place the piece on both sides of 8- and
    // 16-byte positions, and the result must be the same wherever it falls.
    for (size_t offset = 0; offset <= 17; ++offset) {
      for (size_t tail : {0, 1, 7, 8, 9}) {
        const std::string text =
            std::string(offset, 'a') + std::string(c.piece) + std::string(tail, 'z');
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(text::is_valid_utf8(text), c.valid);
      }
    }
  }
  EXPECT_TRUE(text::is_valid_utf8(std::string(64, 'x')));
}

TEST(TextUtf8, CheckInPiecesAgreesWithTheWholeAtEveryCut) {
  const std::string_view texts[] = {
      "a\xc3\xa9z",
      "\xe2\x82\xac\xf0\x9f\x98\x80",
      "x\xc3",
      "\xf0\x9f\x98",
      "\xff",
      "a\xed\xa0\x80",
      "\xc0\xaf",
      "\x80\x80\x80\x80",
      "\xf4\x90\x80\x80"
      "b",
      "",
      "plain",
  };
  for (std::string_view text : texts) {
    // first and second cover every pair with first <= second, including empty pieces, so each
    // multibyte sequence gets split in every possible way across the three add calls.
    for (size_t first = 0; first <= text.size(); ++first) {
      for (size_t second = first; second <= text.size(); ++second) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)) + " cut at " +
                     std::to_string(first) + ", " + std::to_string(second));
        text::Utf8Check check;
        check.add(text.substr(0, first));
        check.add(text.substr(first, second - first));
        check.add(text.substr(second));
        EXPECT_EQ(check.valid(), text::is_valid_utf8(text));
      }
    }
  }
}

// One line counter for file records, skeleton bodies, the smart-read cut and the error-report
// shape; the router's copy used to give the empty text one line.
TEST(TextLines, EveryLineFeedEndsALineAndANonEmptyRestCounts) {
  struct Case {
    std::string_view text;
    uint64_t lines;
  };
  // A lone CR ends no line, so "a\rb\r" is one line; a final line feed adds no line, but "\n\n"
  // counts as two.
  constexpr Case kCases[] = {
      {"", 0},       {"\n", 1},   {"a", 1},      {"a\n", 1},        {"a\nb", 2},
      {"a\nb\n", 2}, {"\n\n", 2}, {"a\r\nb", 2}, {"a\r\nb\r\n", 2}, {"a\rb\r", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::count_lines(c.text), c.lines);
  }
}

TEST(TextUtf8, ValidationCountingAndCuts) {
  EXPECT_TRUE(text::is_valid_utf8("a\xc3\xa9"));
  EXPECT_FALSE(text::is_valid_utf8("a\xc3"));
  EXPECT_FALSE(text::is_valid_utf8("\xed\xa0\x80"));  // surrogate
  // A bad byte becomes the replacement character. floor_char_boundary moves an index inside a
  // multibyte character back to that character's start (2 becomes 1) and clamps an index past the
  // end to the size (9 becomes 3).
  EXPECT_EQ(text::to_valid_utf8("a\xffz"), "a\xef\xbf\xbdz");
  EXPECT_EQ(text::count_scalars("a\xc3\xa9\xf0\x9f\x98\x80"), 3u);
  EXPECT_EQ(text::floor_char_boundary("a\xc3\xa9", 2), 1u);
  EXPECT_EQ(text::floor_char_boundary("a\xc3\xa9", 9), 3u);
  EXPECT_EQ(text::first_line("one\r\ntwo"), "one");
  EXPECT_EQ(text::first_line("one\r"), "one\r");
}

TEST(TextNumbers, AnOptionalPlusThenDigitsFittingSixtyFourBits) {
  EXPECT_EQ(text::parse_u64("12"), 12u);
  EXPECT_EQ(text::parse_u64("+3"), 3u);
  EXPECT_EQ(text::parse_u64("007"), 7u);
  for (const char* bad :
       {"", "+", "++1", "+-1", "-1", " 1", "1 ", "1x", "0x1", "18446744073709551616"}) {
    EXPECT_EQ(text::parse_u64(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(text::parse_u64("18446744073709551615"), UINT64_MAX);
}

TEST(Tokens, CeilingOfBytesTimesRate) {
  EXPECT_EQ(estimate_tokens(""), 0u);
  EXPECT_EQ(estimate_tokens("a"), 1u);
  // 1000 bytes giving 235 sets the rate at 0.235 tokens per byte; 17 × 0.235 = 3.995, which the
  // ceiling takes to 4.
  EXPECT_EQ(estimate_tokens_for_bytes(1000), 235u);
  EXPECT_EQ(estimate_tokens_for_bytes(17), 4u);  // 3.995 rounds up
}

TEST(Tokens, ReductionNeverNegative) {
  // reduction_percent(before, after) is 0 when nothing shrank or before is 0; otherwise it rounds
  // down, so 3 to 1 saves two thirds and shows 66.
  EXPECT_EQ(reduction_percent(0, 0), 0u);
  EXPECT_EQ(reduction_percent(0, 5), 0u);
  EXPECT_EQ(reduction_percent(100, 150), 0u);
  EXPECT_EQ(reduction_percent(100, 100), 0u);
  EXPECT_EQ(reduction_percent(100, 25), 75u);
  EXPECT_EQ(reduction_percent(3, 1), 66u);
  EXPECT_EQ(reduction_percent(5, 0), 100u);
}

TEST(RegexClasses, UnicodeAwareShorthands) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // \w, \s and \d match non-ASCII letters, spaces and digits. An escaped ] inside a class does not
  // close the class, and \Q...\E keeps a shorthand literal.
  const Case cases[] = {
      {"^\\w$", "\xc3\xa9", true},  {"^\\s$", "\xc2\xa0", true},        {"^\\d$", "\xd9\xa3", true},
      {"^\\W$", "\xc3\xa9", false}, {"^[\\w-]+$", "a\xc3\xa9-b", true}, {"^\\D$", "x", true},
      {"^[\\]\\d]$", "]", true},    {"^\\Q\\d\\E$", "\\d", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto compiled = regex::compile(c.pattern);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(re2::RE2::PartialMatch(c.text, *compiled), c.matches);
  }
  // compile returns nullptr for a pattern that does not parse.
  EXPECT_EQ(regex::compile("("), nullptr);
}

TEST(LogFormat, LineShapeWithAndWithoutColour) {
  // Without colour the line is the timestamp, the level padded to five characters, the target, the
  // message and then key=value fields, ending in a line feed.
  EXPECT_EQ(log::format_line(log::Level::Warn, "tarn_wick_core::config", "hello",
                             {{"path", "a.ts"}}, /*color=*/false, "2026-01-02T03:04:05.000006Z"),
            "2026-01-02T03:04:05.000006Z  WARN tarn_wick_core::config: hello path=a.ts\n");
  const std::string colored = log::format_line(log::Level::Info, "t", "m", {}, /*color=*/true,
                                               "2026-01-02T03:04:05.000006Z");
  // With colour only the padded level is wrapped in escape codes, so the test looks for that part
  // alone.
  EXPECT_NE(colored.find("\x1b[32m INFO\x1b[0m"), std::string::npos);
}

TEST(TextVisibleControls, EscapesWhatATerminalActsOn) {
  struct Case {
    std::string_view text;
    text::LineBreaks breaks;
    std::string_view shown;
  };
  const Case kCases[] = {
      {"plain\tname", text::LineBreaks::Escape, "plain\tname"},
      {"\x1b]0;title\x07", text::LineBreaks::Escape, "\\u{1b}]0;title\\u{7}"},
      {"\x1b]52;c;ZXZpbA==\x1b\\", text::LineBreaks::Escape, "\\u{1b}]52;c;ZXZpbA==\\u{1b}\\"},
      {"a\r\nb\x7f", text::LineBreaks::Escape, "a\\u{d}\\u{a}b\\u{7f}"},
      {"a\r\nb", text::LineBreaks::Keep, "a\\u{d}\nb"},
      {"csi \xc2\x9b"
       "2J",
       text::LineBreaks::Escape, "csi \\u{9b}2J"},
      {"bad \xff é", text::LineBreaks::Escape, "bad \xef\xbf\xbd é"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::visible_controls(c.text, c.breaks), c.shown);
  }
}

TEST(TextQuotedData, OneQuotedLineCutAtTheBound) {
  const std::string at(200, 'a');
  const std::string above = at + "b";
  const std::string wide_above = std::string(199, 'a') + "\xc3\xa9\xc3\xa9";
  struct Case {
    std::string text;
    std::string quoted;
  };
  // Quotes and backslashes are escaped; CR, LF, tab and the line separator each become a space,
  // and other controls are dropped. Text over 200 characters keeps 199 and ends in an ellipsis,
  // counted in characters rather than bytes.
  const Case kCases[] = {
      {"", "\"\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"a\r\nb\tc\xe2\x80\xa8"
       "d",
       "\"a  b c d\""},
      {"\x1b[2J\x1b]0;t\x07x\x7f\xc2\x9by", "\"[2J]0;txy\""},
      // The C1 controls at both ends of their range go; the characters beside them stay.
      {"a\xc2\x80"
       "b\xc2\x9f"
       "c~\xc2\xa0"
       "d",
       "\"abc~\xc2\xa0"
       "d\""},
      {"bad \xff", "\"bad \xef\xbf\xbd\""},
      {at.substr(1), "\"" + at.substr(1) + "\""},
      {at, "\"" + at + "\""},
      {above, "\"" + at.substr(1) + "\xe2\x80\xa6\""},
      {wide_above, "\"" + at.substr(1) + "\xe2\x80\xa6\""},
      // Dropped controls do not count: the text shown is 200 characters.
      {at + "\x1b\x1b", "\"" + at + "\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::quoted_data(c.text), c.quoted);
  }
}

TEST(LogFormat, RepositoryTextCannotDriveTheTerminalOrBreakTheLine) {
  // With an empty timestamp the line starts at the level. The escape sequences and line feed in
  // both the message and the field value are escaped, so the output stays on one line.
  EXPECT_EQ(log::format_line(log::Level::Warn, "t", "bad name \x1b[2J\nfake line",
                             {{"binding", "b\x1b]0;x\x07"}}, /*color=*/false, ""),
            " WARN t: bad name \\u{1b}[2J\\u{a}fake line binding=b\\u{1b}]0;x\\u{7}\n");
}

TEST(LogCapture, DebugIsBelowTheThreshold) {
  // A default ScopedCapture leaves Debug below its threshold, so only the info line arrives.
  log::ScopedCapture capture;
  log::debug("t", "hidden {}", 1);
  log::info("t", "shown {}", 2);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], " INFO t: shown 2");
}

}  // namespace
}  // namespace tw
