// Observations: free-text notes an agent saves in the memory database, each with a type and the
// symbols it concerns. The records, and the stored form of the list of linked symbols. Saving and
// listing are operations of `SessionManager` (session.h). Pure functions, any thread; results are
// owned by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::memory {

/// One saved note.
struct Observation {
  int64_t id = 0;
  /// The session that saved it.
  std::string session_id;
  /// The caller's free-text type (column `type`).
  std::string obs_type;
  std::string content;
  std::vector<std::string> linked_symbols;
  bool is_stale = false;
  std::optional<std::string> stale_reason;
  /// "YYYY-MM-DD HH:MM:SS" (UTC), set by the database at insertion.
  std::string created_at;
  bool auto_captured = false;
  friend bool operator==(const Observation&, const Observation&) = default;
};

namespace observation {

/// The stored form of linked symbols: a compact JSON array of strings ("[]" when empty).
/// Invalid UTF-8 is stored with replacement characters.
std::string linked_symbols_to_json(std::span<const std::string> symbols);

/// The strings of a stored JSON array of strings, in order. Anything else (not JSON, another
/// value, an array holding a non-string) reads as the empty list.
std::vector<std::string> linked_symbols_from_json(std::string_view json);

}  // namespace observation

}  // namespace tw::memory
