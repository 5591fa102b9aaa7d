/*
 * Pins the display text of every error kind and the system-error cause carried by IO errors. It
 * also checks the basic behaviour of Result for values, errors, matching value and error types,
 * and void.
 */
#include "tw/core/error.h"

#include "tw/core/result.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tw {
namespace {

TEST(ErrorDisplay, EveryVariant) {
  EXPECT_EQ(to_string(Error::parse("x")), "Parse error: x");
  EXPECT_EQ(to_string(Error::database("x")), "Database error: x");
  EXPECT_EQ(to_string(Error::index("x")), "Index error: x");
  EXPECT_EQ(to_string(Error::search("x")), "Search error: x");
  EXPECT_EQ(to_string(Error::unsupported_language("x")), "Unsupported language: x");
  EXPECT_EQ(to_string(Error::node_not_found("x")), "Node not found: x");
  EXPECT_EQ(to_string(Error::config("x")), "Configuration error: x");
  EXPECT_EQ(to_string(Error::invalid_argument("x")), "Invalid argument: x");
  EXPECT_EQ(to_string(Error::internal("x")), "Internal error: x");
}

// An IO error keeps the errno text with its number as its cause; other kinds have no cause, and
// debug_string escapes quotes inside the message.
TEST(ErrorDisplay, IoCarriesTheSystemErrorAsCause) {
  const Error io = Error::io(ENOENT);
  EXPECT_EQ(to_string(io), "IO error: No such file or directory (os error 2)");
  EXPECT_EQ(cause(io), "No such file or directory (os error 2)");
  EXPECT_EQ(cause(Error::parse("x")), std::nullopt);
  EXPECT_EQ(debug_string(Error::parse("say \"hi\"")), "Parse(\"say \\\"hi\\\"\")");
}

// Result<std::string, std::string> shows that fail() picks the error side even when both types
// match; a default Result<void> is success.
TEST(ResultType, ValueErrorAndSameTypes) {
  Result<int> ok = 3;
  Result<int> bad = fail(Error::index("no"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "no");
  Result<std::string, std::string> same = fail(std::string("e"));
  EXPECT_FALSE(same);
  EXPECT_EQ(same.error(), "e");
  Result<void> done;
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tw
