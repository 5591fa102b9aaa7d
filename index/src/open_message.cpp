/*
 * Formats error text for two index-database open failures: a database built for another repository
 * location, worded apart when it cannot be written and advising a fresh index, and any other
 * failure, which adds the database's own message.
 */
#include "tw/index/open_message.h"

#include "tw/core/text.h"

#include <fmt/format.h>

namespace tw::index {

std::string other_root_message(const OpenError& error) {
  if (error.write_error) {
    return fmt::format(
        "Index database {} was built for another repository location and cannot be written; "
        "run 'tarn-wick-mcp index' to index this one",
        error.db_path.string());
  }
  return fmt::format(
      "Index database {} was built for another repository location; run 'tarn-wick-mcp index' to "
      "index this one",
      text::to_valid_utf8(error.db_path.native()));
}

std::string cannot_open_message(const OpenError& error) {
  return fmt::format("Cannot open index database {}: {}",
                     text::to_valid_utf8(error.db_path.native()), error.db.message);
}

}  // namespace tw::index
