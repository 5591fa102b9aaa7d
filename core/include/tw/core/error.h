// The shared error of every subsystem: a kind and a message. Io errors also keep the system error
// number, which is their cause in a chain of causes; Database errors keep what the storage error
// was, so that a caller can tell a busy database from a damaged one. Errors that carry more than
// this keep types of their own (the store's `DbError`, `index::OpenError`, `cli::CliError`, the
// protocol's `JsonRpcError`) and are converted where they cross into code that takes this one.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

enum class ErrorKind {
  Parse,
  Database,
  Index,
  Search,
  Io,
  UnsupportedLanguage,
  NodeNotFound,
  Config,
  /// A request that cannot be carried out as asked: an argument missing, of the wrong type or out
  /// of range, an unknown tool or action.
  InvalidArgument,
  /// A failure that no input explains (an exception caught where a request is handled).
  Internal,
};

/// What a storage failure was, as the store classified it.
enum class DbFault {
  /// Not a storage error.
  None,
  /// Another connection held a lock past the busy timeout: trying again later may succeed.
  Busy,
  /// The database file is damaged or not a database.
  Corrupt,
  /// The file system refused a read or write (a full disk, a file size limit, a read-only file):
  /// the file's content is not in question, and a later try may succeed.
  Io,
  /// Any other storage failure (a failed statement, the store's own checks ...).
  Other,
};

/// The storage error behind a Database error.
struct DbCause {
  DbFault fault = DbFault::None;
  /// SQLite's extended result code; 0 for the store's own failures and for other errors.
  int code = 0;
  friend bool operator==(const DbCause&, const DbCause&) = default;
};

struct Error {
  ErrorKind kind = ErrorKind::Index;
  /// The payload text; for Io the system error's message ("No such file or directory (os error
  /// 2)").
  std::string message;
  /// For Io only: the system error number (errno), 0 when unknown.
  int os_error = 0;
  /// For Database errors converted from a storage error (the store's `to_error`).
  DbCause db = {};

  static Error parse(std::string message) { return {ErrorKind::Parse, std::move(message)}; }
  static Error database(std::string message, DbCause cause = {}) {
    return {ErrorKind::Database, std::move(message), 0, cause};
  }
  static Error index(std::string message) { return {ErrorKind::Index, std::move(message)}; }
  static Error search(std::string message) { return {ErrorKind::Search, std::move(message)}; }
  static Error unsupported_language(std::string message) {
    return {ErrorKind::UnsupportedLanguage, std::move(message)};
  }
  static Error node_not_found(std::string message) {
    return {ErrorKind::NodeNotFound, std::move(message)};
  }
  static Error config(std::string message) { return {ErrorKind::Config, std::move(message)}; }
  static Error invalid_argument(std::string message) {
    return {ErrorKind::InvalidArgument, std::move(message)};
  }
  static Error internal(std::string message) { return {ErrorKind::Internal, std::move(message)}; }
  /// An Io error from a system error number.
  static Error io(int os_error);
};

/// The system's text for an error number, written as "<strerror> (os error <n>)".
std::string os_error_text(int os_error);

/// "Parse error: {}", "IO error: {}" and so on.
std::string to_string(const Error& error);
/// The variant name and the payload: Parse("text with \"escapes\""), Io(Os { code: 2, ... }).
std::string debug_string(const Error& error);
/// The cause of an error in a chain of causes: the system error text for Io, none otherwise.
std::optional<std::string> cause(const Error& error);
/// The variant's name ("Parse", "Io", ...).
std::string_view kind_name(ErrorKind kind);

std::ostream& operator<<(std::ostream& os, const Error& error);

}  // namespace tw
