/*
 * Names every error kind and turns an Error into text in three forms. The first is the user-facing
 * line: a per-kind prefix followed by the message. The second is a debug form with the kind name
 * and a quoted message, plus the OS code for Io errors. The third is the message alone, given as
 * the cause of an Io error. Error::io builds an Io error from an errno value, taking its message
 * from os_error_text.
 */
#include "tw/core/error.h"

#include <cstring>
#include <fmt/format.h>
#include <ostream>

namespace tw {

// The message holds both the system text and the number, so the code stays readable next to the
// text, e.g. os_error 13 ends in "(os error 13)".
Error Error::io(int os_error) { return {ErrorKind::Io, os_error_text(os_error), os_error}; }

std::string os_error_text(int os_error) {
  char buffer[256];
  // GNU strerror_r may return a static string rather than fill the buffer.
  const char* text = strerror_r(os_error, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, os_error);
}

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Parse:
      return "Parse";
    case ErrorKind::Database:
      return "Database";
    case ErrorKind::Index:
      return "Index";
    case ErrorKind::Search:
      return "Search";
    case ErrorKind::Io:
      return "Io";
    case ErrorKind::UnsupportedLanguage:
      return "UnsupportedLanguage";
    case ErrorKind::NodeNotFound:
      return "NodeNotFound";
    case ErrorKind::Config:
      return "Config";
    case ErrorKind::InvalidArgument:
      return "InvalidArgument";
    case ErrorKind::Internal:
      return "Internal";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer;
  // such a value is named "Index".
  return "Index";
}

namespace {

std::string_view display_prefix(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Parse:
      return "Parse error: ";
    case ErrorKind::Database:
      return "Database error: ";
    case ErrorKind::Index:
      return "Index error: ";
    case ErrorKind::Search:
      return "Search error: ";
    case ErrorKind::Io:
      return "IO error: ";
    case ErrorKind::UnsupportedLanguage:
      return "Unsupported language: ";
    case ErrorKind::NodeNotFound:
      return "Node not found: ";
    case ErrorKind::Config:
      return "Configuration error: ";
    case ErrorKind::InvalidArgument:
      return "Invalid argument: ";
    case ErrorKind::Internal:
      return "Internal error: ";
  }
  // An out-of-range kind gets no prefix, so to_string then yields the bare message.
  return "";
}

// Escapes quotes, backslashes, newlines, carriage returns and tabs so the debug form stays on one
// line; every other byte, including other control characters, passes through unchanged. For
// example, a"b followed by a newline becomes "a\"b\n".
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string to_string(const Error& error) {
  return std::string(display_prefix(error.kind)) + error.message;
}

std::string debug_string(const Error& error) {
  if (error.kind == ErrorKind::Io) {
    // Doubled braces are fmt's escape for literal braces: code 13 with message x gives Io(Os {
    // code: 13, message: "x" }).
    return fmt::format("Io(Os {{ code: {}, message: {} }})", error.os_error, quoted(error.message));
  }
  return fmt::format("{}({})", kind_name(error.kind), quoted(error.message));
}

// Only an Io error has a cause, and it is the message itself; every other kind yields none.
std::optional<std::string> cause(const Error& error) {
  if (error.kind != ErrorKind::Io) return std::nullopt;
  return error.message;
}

// Streams the same prefixed text as to_string, not the debug form.
std::ostream& operator<<(std::ostream& os, const Error& error) { return os << to_string(error); }

}  // namespace tw
