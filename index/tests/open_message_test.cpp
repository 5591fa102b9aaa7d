/*
 * Checks the exact text of the two messages built from an OpenError for a failed index open. One
 * case makes the other-root message, one adds a write error to it, one makes the cannot-open
 * message from the database error, and one uses a path that is not valid UTF-8.
 */
#include "tw/index/open_message.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::index {
namespace {

// The texts are compared whole: both the command line and the server print them as they are.
TEST(OpenMessage, EachFailureHasItsText) {
  OpenError read_only;
  read_only.step = OpenStep::OtherRoot;
  read_only.db_path = "/r/.tarn-wick/index.db";
  // Each later case is a copy of read_only with one field changed, so each expectation shows the
  // effect of that field alone.
  OpenError unwritable = read_only;
  // Setting write_error switches the other-root text to its "cannot be written" wording, and the
  // error's own message is left out of it.
  unwritable.write_error = DbError::sqlite(13, "database or disk is full");
  OpenError unopened = read_only;
  unopened.step = OpenStep::Database;
  unopened.db = DbError::sqlite(14, "unable to open database file");
  OpenError not_utf8 = read_only;
  not_utf8.db_path = "/r\xff/index.db";

  EXPECT_EQ(other_root_message(read_only),
            "Index database /r/.tarn-wick/index.db was built for another repository location; "
            "run 'tarn-wick-mcp index' to index this one");
  EXPECT_EQ(other_root_message(unwritable),
            "Index database /r/.tarn-wick/index.db was built for another repository location and "
            "cannot be written; run 'tarn-wick-mcp index' to index this one");
  EXPECT_EQ(cannot_open_message(unopened),
            "Cannot open index database /r/.tarn-wick/index.db: unable to open database file");
  // The invalid byte in the path is printed as a replacement sequence, and the rest of the path
  // stays as it was.
  EXPECT_EQ(other_root_message(not_utf8),
            "Index database /r\xef\xbf\xbd/index.db was built for another repository location; "
            "run 'tarn-wick-mcp index' to index this one");
}

}  // namespace
}  // namespace tw::index
