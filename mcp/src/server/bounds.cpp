/*
 * Caps what goes into and comes out of a tool call. bound_arguments edits the arguments in place
 * before the tool runs and returns note lines about what it left out or cut. It drops bad entries
 * of array properties, repeated or excess entries of the row's listed argument, and over-long
 * search texts. bound_answer trims an answer to a byte budget and closes it with a line saying how
 * much was left out. observation_refusal turns down an oversized observation before anything is
 * saved.
 */
#include "tw/mcp/bounds.h"

#include "tw/core/repo_path.h"
#include "tw/core/text.h"
#include "tw/mcp/arguments.h"

#include "server/agent_path.h"
#include "server/tool_table.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <unordered_set>

namespace tw::mcp::bounds {
namespace {

// These keys are cut for every tool, even one with no row in the tool table.
constexpr std::array<std::string_view, 3> kSearchedTexts = {"query", "task", "error"};

// Drops repeated texts (other elements stay as they are), then keeps the first `cap` elements.
std::string bound_list(std::string_view key, size_t cap, Json& list) {
  // Example with cap 2: ["a","b","a","c"] keeps [a,b]; one entry is repeated and one is over
  // (4-1-2), giving "2 of 4 … (1 repeated, 1 past the limit of 2 per call)".
  const size_t total = list.size();
  std::unordered_set<std::string> seen;
  Json kept = Json::array();
  size_t repeated = 0;
  for (Json& element : list) {
    // Only text is deduplicated and the first occurrence stays; a repeat counts as repeated even
    // once the cap is full.
    if (element.is_string() && !seen.insert(element.get<std::string>()).second) {
      ++repeated;
      continue;
    }
    if (kept.size() < cap) kept.push_back(std::move(element));
  }
  const size_t over = total - repeated - kept.size();
  list = std::move(kept);
  // An empty return means there is nothing to note.
  if (repeated == 0 && over == 0) return {};
  std::string why;
  if (repeated > 0) why = fmt::format("{} repeated", repeated);
  if (over > 0) {
    if (!why.empty()) why += ", ";
    why += fmt::format("{} past the limit of {} per call", over, cap);
  }
  return fmt::format("_Note: {} of {} `{}` entries left out ({})._\n", repeated + over, total, key,
                     why);
}

// Bad entries named one by one; more are counted.
constexpr size_t kMaxNamedEntries = 10;
// Bytes of a bad entry's JSON text shown in its note.
constexpr size_t kMaxShownEntryBytes = 80;

// Why the entry cannot be used, or empty.
std::string_view entry_fault(const Json& entry, bool paths) {
  // For lists that do not name paths, only non-string entries are refused.
  if (!entry.is_string()) return "not a string";
  if (paths && repo_path::has_control_character(entry.get_ref<const std::string&>())) {
    return repo_path::kControlCharacter;
  }
  return {};
}

// Leaves out the entries of a list argument that cannot be used; one note line for each.
std::string drop_bad_entries(std::string_view key, Json& list) {
  const bool paths = is_path_argument(key);
  const bool any_bad = std::any_of(list.begin(), list.end(), [paths](const Json& entry) {
    return !entry_fault(entry, paths).empty();
  });
  // When every entry is usable, the list is left untouched.
  if (!any_bad) return {};
  Json kept = Json::array();
  std::string notes;
  size_t unnamed = 0;
  size_t named = 0;
  // Positions are 1-based in the list as sent, so a note's entry number matches what the agent
  // wrote.
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string_view fault = entry_fault(list[i], paths);
    if (fault.empty()) {
      kept.push_back(std::move(list[i]));
      continue;
    }
    // After ten named entries, further bad ones are only counted, for the closing note.
    if (named == kMaxNamedEntries) {
      ++unnamed;
      continue;
    }
    ++named;
    std::string shown = dump_json(list[i]);
    // A long entry is shown as its first at most 80 bytes, ended by "...".
    if (shown.size() > kMaxShownEntryBytes) {
      shown.resize(text::floor_char_boundary(shown, kMaxShownEntryBytes));
      shown += "...";
    }
    notes += fmt::format("_Note: `{}` entry {} left out ({}): {}._\n", key, i + 1, fault, shown);
  }
  if (unnamed > 0) {
    notes +=
        fmt::format("_Note: {} more `{}` entries left out that cannot be used._\n", unnamed, key);
  }
  list = std::move(kept);
  return notes;
}

std::string cut_text(std::string_view key, std::string& text) {
  if (text.size() <= kMaxQueryBytes) return {};
  const size_t total = text.size();
  // The note reports the kept size, which may fall below the limit when text::floor_char_boundary
  // steps back.
  text.resize(text::floor_char_boundary(text, kMaxQueryBytes));
  return fmt::format("_Note: `{}` cut to its first {} of {} bytes (limit {})._\n", key, text.size(),
                     total, kMaxQueryBytes);
}

}  // namespace

// Non-object arguments are left alone. An unknown tool still gets its searched texts cut. Bad
// entries are dropped before bound_list runs, so they never take up slots under the cap.
std::string bound_arguments(std::string_view tool, Json& arguments) {
  if (!arguments.is_object()) return {};
  const ToolRow* row = find_tool_row(tool);
  std::string notes;
  if (row != nullptr) {
    const Json schema = tool_schema(*row);
    const Json* found = args::member(schema, "properties");
    // When the schema has no "properties", its own top-level members are walked instead.
    const Json& properties = found != nullptr ? args::as_object(*found) : args::as_object(schema);
    for (auto property = properties.begin(); property != properties.end(); ++property) {
      const auto it = arguments.find(property.key());
      if (it != arguments.end() && it->is_array() &&
          args::get_string(*property, "type") == "array") {
        notes += drop_bad_entries(property.key(), *it);
      }
    }
  }
  if (row != nullptr && !row->list.key.empty()) {
    const auto it = arguments.find(row->list.key);
    if (it != arguments.end() && it->is_array()) {
      notes += bound_list(row->list.key, row->list.cap, *it);
    }
  }
  for (std::string_view key : kSearchedTexts) {
    const auto it = arguments.find(key);
    if (it != arguments.end() && it->is_string()) {
      notes += cut_text(key, it->get_ref<std::string&>());
    }
  }
  if (row != nullptr && row->searched_text != nullptr) {
    const std::string_view key = row->searched_text(arguments);
    // The row picks the key from the arguments at run time, and an empty key means none. A key
    // already cut above is within the limit now, so it gains no second note.
    const auto it = key.empty() ? arguments.end() : arguments.find(key);
    if (it != arguments.end() && it->is_string()) {
      notes += cut_text(key, it->get_ref<std::string&>());
    }
  }
  return notes;
}

std::string bound_answer(std::string text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // The closing line's length with the largest count it can show.
  const auto closing = [](size_t left_out) {
    return fmt::format(
        "\n... {} more bytes left out. Narrow the request: a smaller `limit`, a `symbol` or a "
        "`file`.\n",
        left_out);
  };
  // The closing line is sized with the whole text's length as its count, the largest left_out can
  // be, so the real closing line is never longer.
  const size_t room = closing(text.size()).size();
  // When max_bytes is no larger than the closing line, none of the text is kept.
  const size_t keep_at_most = max_bytes > room ? max_bytes - room : 0;
  // At the last line break, unless a long last line would waste more than half the room.
  const size_t line_end =
      keep_at_most == 0 ? std::string::npos : text.rfind('\n', keep_at_most - 1);
  // With keep_at_most 400, a line break at 250 keeps 251 bytes. A break at 100 (101 < 200) is
  // passed over, and the text is cut at text::floor_char_boundary of 400 instead.
  const size_t kept = line_end != std::string::npos && line_end + 1 >= keep_at_most / 2
                          ? line_end + 1
                          : text::floor_char_boundary(text, keep_at_most);
  const size_t left_out = text.size() - kept;
  text.resize(kept);
  // The closing line starts with its own line break, so a trailing one is dropped to avoid a blank
  // line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  text += closing(left_out);
  return text;
}

std::string observation_refusal(std::string_view content, size_t linked_symbols) {
  // The content size is checked before the symbol count; an empty return means the observation may
  // be saved.
  if (content.size() > kMaxObservationBytes) {
    return fmt::format("Observation content too long: {} bytes (at most {}). Nothing was saved.",
                       content.size(), kMaxObservationBytes);
  }
  if (linked_symbols > kMaxLinkedSymbols) {
    return fmt::format("Too many linked symbols: {} (at most {}). Nothing was saved.",
                       linked_symbols, kMaxLinkedSymbols);
  }
  return {};
}

}  // namespace tw::mcp::bounds
