/*
 * Checks the console report helpers as they print with NO_COLOR set. bar and progress_bar fill
 * cells by rounding ratio × width half away from zero, with no cap at the width. fixed rounds
 * halves to the even digit of the stored double. The frame and padding helpers draw box lines and
 * pad by characters rather than bytes.
 */
#include "tw/mcp/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tw::cli::report {
namespace {

// The tests run with NO_COLOR set: the bars are their cell characters only.
std::string cells(const std::string& filled, const std::string& empty, size_t n_filled,
                  size_t n_empty) {
  std::string out;
  for (size_t i = 0; i < n_filled; ++i) out += filled;
  for (size_t i = 0; i < n_empty; ++i) out += empty;
  return out;
}

// For example, 0.125 × 20 = 2.5 rounds to 3 filled cells, and 2.0 × 15 gives 30 cells, past the
// width. NaN and negative ratios fill nothing, and infinity gives 1000000 filled cells.
TEST(Bar, FilledCellsRoundHalfAwayFromZeroAndAreNotCapped) {
  struct Case {
    double ratio;
    size_t width;
    size_t filled;
    size_t empty;
  };
  const Case cases[] = {
      {0.5, 15, 8, 7},  {2.0, 15, 30, 0}, {NAN, 15, 0, 15},   {-0.5, 4, 0, 4},
      {0.0, 20, 0, 20}, {1.0, 20, 20, 0}, {0.125, 20, 3, 17}, {INFINITY, 3, 1000000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    EXPECT_EQ(bar(c.ratio, c.width), cells("█", "░", c.filled, c.empty));
  }
  EXPECT_EQ(progress_bar(1.0, 4), "[████]");
  EXPECT_EQ(progress_bar(0.0, 2), "[░░]");
}

// 12.5 is exact and goes to the even 12, while 87.5 goes to 88. 2.675 is stored slightly below, so
// it shows 2.67.
TEST(Fixed, HalvesGoToTheEvenDigitOfTheExactValue) {
  struct Case {
    double value;
    int decimals;
    const char* shown;
  };
  const Case cases[] = {
      {89.5, 0, "90"},    {12.5, 0, "12"},    {87.5, 0, "88"},    {0.0, 1, "0.0"},
      {0.125, 2, "0.12"}, {0.375, 2, "0.38"}, {2.675, 2, "2.67"},  // stored a little below 2.675
      {100.0, 0, "100"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.shown) << c.value;
}

TEST(Frame, LinesAndPadding) {
  EXPECT_EQ(frame_top("T", 3), "┌── T ───┐\n");
  EXPECT_EQ(side(), "│\n");
  EXPECT_EQ(side(" x"), "│ x\n");
  EXPECT_EQ(frame_bottom(), "└" + cells("─", "", 59, 0) + "┘\n");
  // "ñ" is two bytes but one character, so padding it to 3 adds two spaces. A text longer than the
  // width comes back uncut.
  EXPECT_EQ(pad_right("ñ", 3), "ñ  ");
  EXPECT_EQ(pad_left("7", 3), "  7");
  EXPECT_EQ(pad_right("longer", 3), "longer");
}

}  // namespace
}  // namespace tw::cli::report
