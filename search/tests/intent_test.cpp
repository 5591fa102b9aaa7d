#include "tw/search/intent.h"

#include <gtest/gtest.h>

namespace tw::intent {
namespace {

struct Case {
  std::string_view task;
  Intent expected;
};

TEST(DetectIntent, KeywordVote) {
  const Case cases[] = {
      {"", Intent::Explore},
      {"   \t\n ", Intent::Explore},
      {"the quick brown fox", Intent::Explore},
      {"fix this bug", Intent::Debug},
      {"how does parsing work?", Intent::Explore},
      {"fix then review", Intent::Review},     // equal scores: the later group wins
      {"refactor the fix", Intent::Refactor},  // Refactor comes after Debug in the vote
      {"don't refactor, just add a test", Intent::Modify},
      {"where does it crash?", Intent::Explore},  // Debug 1, Explore 1 + 3
      {"no bug", Intent::Explore},                // Debug nets -1
      {"don\u2019t refactor", Intent::Refactor},  // a typographic apostrophe negates nothing
      {"DONT refactor", Intent::Explore},         // lowercased first: a negator
      {"stack trace", Intent::Debug},
      {"code review", Intent::Review},
      {"(rename) this, please", Intent::Refactor},  // punctuation trimmed
      {"add support for tabs and review it", Intent::Modify},
      {"FIX the CRASH", Intent::Debug},
      {"Ünïcode: FİX", Intent::Explore},  // "fi̇x" after full lowercasing is no keyword
  };
  for (const Case& c : cases) EXPECT_EQ(detect_intent(c.task), c.expected) << c.task;
}

TEST(DetectIntent, PhraseComparesUntrimmedWords) {
  // "does?" earns no phrase bonus, but the question mark still adds 3 to Explore: against two
  // Debug words plus "trace" (3) Explore has 1 + 3 = 4 and wins.
  EXPECT_EQ(detect_intent("how does? fix bug trace"), Intent::Explore);
  // Without the question mark the phrase bonus alone: Explore 3, Debug 3, Explore later wins.
  EXPECT_EQ(detect_intent("how does fix bug trace"), Intent::Explore);
  EXPECT_EQ(detect_intent("how fix bug trace"), Intent::Debug);
}

TEST(IntentWords, ActionWordsAreNotSearched) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"fix data race in sync.Map", "data race in sync.Map"},
      {"Rename the Buffer type", "the Buffer type"},
      {"review: ts/pricing.ts", "ts/pricing.ts"},
      {"please explain the fixture loader", "the fixture loader"},
      // Verbs that name code's own work stay searched.
      {"Write inner classes attribute", "Write inner classes attribute"},
      {"Extract the package name", "Extract the package name"},
      {"add a fixture loader", "add a fixture loader"},
      {"prefix addition", "prefix addition"},  // whole words only
      {"fix", "fix"},                          // nothing else left: the text itself
      {"", ""},
  };
  for (const auto& [task, expected] : cases) {
    SCOPED_TRACE(task);
    EXPECT_EQ(without_intent_words(task), expected);
  }
}

TEST(IntentWord, Lowercase) {
  EXPECT_EQ(intent_word(Intent::Explore), "explore");
  EXPECT_EQ(intent_word(Intent::Review), "review");
}

}  // namespace
}  // namespace tw::intent
