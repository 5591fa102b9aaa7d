// MemoryError: what a session-memory operation failed to do and the database error behind it.
// Operations hand it to callers folded into the store's free-text `DbError` (see `to_db_error`),
// so that callers of both subsystems deal with one error type.
#pragma once

#include "tw/store/error.h"

#include <string>

namespace tw::memory {

struct MemoryError {
  /// What failed ("failed to create session ...").
  std::string message;
  /// The database error that caused it.
  DbError source;
};

/// `message`, then ": ", then the text of `source`.
std::string to_string(const MemoryError& error);
/// The free-text `DbError` holding `to_string(error)`.
DbError to_db_error(const MemoryError& error);

}  // namespace tw::memory
