/*
 * Formats a memory error as its message and cause, also as a text DbError.
 */
#include "tw/memory/error.h"

namespace tw::memory {

std::string to_string(const MemoryError& error) {
  return error.message + ": " + tw::to_string(error.source);
}

DbError to_db_error(const MemoryError& error) { return DbError::text(to_string(error)); }

}  // namespace tw::memory
