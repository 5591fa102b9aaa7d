/*
 * Checks the log module's level parsing and its capture of emitted lines. parse_level runs over a
 * table of accepted and rejected spellings. In the capture test, nested ScopedCapture objects each
 * set a threshold that `enabled` and the debug/info/warn calls obey, and the enclosing threshold
 * returns when an inner capture leaves scope.
 */
#include "tw/core/log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace tw::log {
namespace {

// Only an exact level name parses, in any letter case; surrounding blanks, longer or other names,
// and non-ASCII letters all give nullopt.
TEST(LogLevel, TheVariableNamesDebugInfoOrWarnInAnyCase) {
  struct Case {
    std::string_view text;
    std::optional<Level> level;
  };
  const Case cases[] = {
      {"debug", Level::Debug},
      {"DEBUG", Level::Debug},
      {"Debug", Level::Debug},
      {"info", Level::Info},
      {"INFO", Level::Info},
      {"warn", Level::Warn},
      {"WaRn", Level::Warn},
      {"", std::nullopt},
      {"trace", std::nullopt},
      {"warning", std::nullopt},
      {"error", std::nullopt},
      {" debug", std::nullopt},
      {"debug\n", std::nullopt},
      {"d\xc3\xa9"
       "bug",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_level(c.text), c.level);
  }
}

TEST(LogCapture, DebugReachesTheOutputWhenTheThresholdAllowsIt) {
  // The default outer capture leaves Debug off, and it must end with no lines, since every line
  // below either goes to an inner capture or falls under a threshold.
  ScopedCapture outer;
  EXPECT_FALSE(enabled(Level::Debug));
  {
    ScopedCapture capture(Level::Debug);
    EXPECT_TRUE(enabled(Level::Debug));
    debug("t", "shown {}", 1);
    info("t", "shown {}", 2);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"DEBUG t: shown 1", " INFO t: shown 2"}));
  }
  // The threshold of the capture before comes back with it.
  EXPECT_FALSE(enabled(Level::Debug));
  {
    ScopedCapture capture(Level::Warn);
    info("t", "hidden");
    warn("t", "shown");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" WARN t: shown"}));
  }
  debug("t", "hidden");
  EXPECT_TRUE(outer.lines().empty());
}

}  // namespace
}  // namespace tw::log
