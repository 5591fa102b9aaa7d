// Unicode text helpers shared by every subsystem: UTF-8 decoding, the Unicode properties the
// system tests (White_Space, Alphabetic, Numeric, Uppercase, Lowercase), full lowercasing in the
// root locale (never the process locale), trimming and safe cutting. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

/// Decodes the scalar value at `pos` and advances `pos` past it. An invalid or truncated sequence
/// yields U+FFFD and advances by the bytes of its maximal invalid prefix (at least one).
char32_t next_scalar(std::string_view text, size_t& pos);
/// Appends the UTF-8 encoding of `c` to `out`.
void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view text);

/// Checks text given in pieces split anywhere, a sequence across two pieces included: `add` each
/// piece in order, then `valid` tells whether the whole is valid UTF-8.
class Utf8Check {
 public:
  void add(std::string_view piece);
  bool valid() const { return valid_ && carry_.empty(); }

 private:
  bool valid_ = true;
  std::string carry_;  // an incomplete sequence at the end of the last piece
};
/// The text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

/// Which line breaks `visible_controls` leaves as they are.
enum class LineBreaks { Escape, Keep };
/// The text as valid UTF-8 (as `to_valid_utf8`) with every control character a terminal acts on
/// written visibly as "\u{1b}": C0 controls, DEL and C1 controls. Tab stays; line feed stays only
/// with `LineBreaks::Keep`. For repository text shown on a console or in a log line.
std::string visible_controls(std::string_view text, LineBreaks breaks = LineBreaks::Escape);
/// Most characters of the text inside the quotes of `quoted_data`, the cut mark included.
inline constexpr size_t kMaxQuotedChars = 200;
/// Text from the repository (a setting, a name) shown as data inside text the system speaks in
/// itself, such as a tool description: between double quotes, on one line, as valid UTF-8. Line
/// breaks, tabs and the line and paragraph separators become a blank, other control characters
/// (C0, DEL, C1) are dropped, and a quote or backslash is written with a backslash before it.
/// Text longer than `kMaxQuotedChars` characters keeps its first 199 and ends in "…".
std::string quoted_data(std::string_view text);
/// Number of Unicode scalar values (invalid sequences count as one each).
size_t count_scalars(std::string_view text);
/// Lines of a text: every "\n" ends one, and a non-empty rest after the last "\n" counts too. The
/// empty text has 0, "\n" has 1, "a\nb" and "a\nb\n" have 2; a "\r" ends no line.
uint64_t count_lines(std::string_view text);
/// The largest index <= `index` that starts a character (or the text's end).
size_t floor_char_boundary(std::string_view text, size_t index);

bool is_white_space(char32_t c);
/// The runs of `text` between white space (Unicode White_Space), in order, as views into it.
std::vector<std::string_view> split_white_space(std::string_view text);
/// The number of those runs.
size_t count_words(std::string_view text);
bool is_alphabetic(char32_t c);
/// General categories Nd, Nl and No.
bool is_numeric(char32_t c);
/// Alphabetic or Numeric.
bool is_alphanumeric(char32_t c);
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);

/// Full lowercase mapping in the root locale (U+0130 becomes "i̇", final sigma is context-aware).
std::string to_lower(std::string_view text);
/// ASCII-only lowercasing, for identifiers and keywords compared as ASCII.
std::string to_ascii_lower(std::string_view text);

/// Leading and trailing Unicode White_Space removed.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

/// Whether `text` spells `compact` once its spaces and tabs are taken out ("cfg( test )" spells
/// "cfg(test)").
bool equals_without_blanks(std::string_view text, std::string_view compact);

/// The text before its first line feed, with a carriage return right before it dropped.
std::string_view first_line(std::string_view text);

/// The last component of a "/"-separated path, ignoring trailing "/" and "/." parts; empty when
/// the path has none (empty, "/", "."), ".." when it ends in a parent reference.
std::string_view last_path_component(std::string_view path);

/// The number an optional "+" then decimal digits spell, the whole text; none for anything else
/// (empty, white space, a sign "-", another character) or a value beyond 64 bits.
std::optional<uint64_t> parse_u64(std::string_view text);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace tw::text
