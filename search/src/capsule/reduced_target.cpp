#include "reduced_target.h"

#include "tw/core/text.h"
#include "tw/core/tokens.h"
#include "tw/search/capsule.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

namespace tw::capsule {

namespace {

constexpr size_t kKeySymbols = 5;

std::string left_out_note(std::string_view what, uint64_t whole_tokens) {
  return fmt::format("// ── Left out: {} (whole file ~{} tokens) ──", what, whole_tokens);
}

FileContext make_form(const FileContext& shown, std::string content, std::string_view detail,
                      std::vector<std::string> keys) {
  const uint64_t tokens = estimate_tokens(content);
  return {shown.path, std::move(content), std::string(detail), std::move(keys), tokens};
}

// A part costs at least its own tokens: one that cannot fit is never built to be measured (a
// symbol of many megabytes would be copied several times over).
bool may_fit(uint64_t content_bytes, uint64_t room) {
  return estimate_tokens_for_bytes(content_bytes) <= room;
}

bool fits(const FileContext& file, uint64_t room) {
  return file_cost_within(file, FileRole::Target, /*opens_section=*/true, room).has_value();
}

// The symbols that stand for the file: its best-ranked ones, else its own in store order (imports
// left out); at most five.
std::vector<const Symbol*> key_symbols(std::string_view path,
                                       std::span<const ranking::ScoredNode> ranked,
                                       const SymbolTable& nodes) {
  std::vector<const Symbol*> keys;
  for (const ranking::ScoredNode& scored : ranked) {
    if (keys.size() == kKeySymbols) return keys;
    const Symbol* node = nodes.find(scored.fqn.text);
    if (node != nullptr && node->file_path == path) keys.push_back(node);
  }
  if (!keys.empty()) return keys;
  for (const uint32_t position : nodes.in_file(path)) {
    if (keys.size() == kKeySymbols) break;
    const Symbol& node = nodes.symbols()[position];
    if (node.kind != NodeKind::Import) keys.push_back(&node);
  }
  return keys;
}

// Each symbol's source, or its signature line where the source does not fit, in order while they
// fit `room`; a symbol neither fits is left out. None when not one fits. The keys are the shown
// symbols' exported names.
std::optional<FileContext> symbols_form(const FileContext& shown, std::string_view text,
                                        std::span<const Symbol* const> symbols,
                                        std::string_view note, uint64_t room) {
  std::string body;
  std::vector<std::string> keys;
  for (const Symbol* node : symbols) {
    const auto span = checked_span(node->start_byte, node->end_byte, text);
    std::string_view line = text::trim(text::first_line(node->signature));
    if (line.empty() && span) line = text::trim(text::first_line(*span));
    // Each part with the body so far and the note, as its size shows before it is built.
    const auto may_take = [&](size_t part_bytes) {
      return may_fit(body.size() + node->fqn.size() + part_bytes + note.size(), room);
    };
    std::vector<std::string> parts;
    if (span && may_take(span->size())) {
      parts.push_back(fmt::format("// {}\n{}\n\n", node->fqn, *span));
    }
    if (!line.empty() && may_take(line.size())) {
      parts.push_back(fmt::format("// {} (signature)\n{}\n\n", node->fqn, line));
    }
    if (parts.empty()) continue;
    std::vector<std::string> with_node = keys;
    if (node->is_exported && std::find(keys.begin(), keys.end(), node->name) == keys.end()) {
      with_node.emplace_back(node->name);
    }
    for (const std::string& part : parts) {
      if (!fits(make_form(shown, body + part + std::string(note), "symbols", with_node), room)) {
        continue;
      }
      body += part;
      keys = std::move(with_node);
      break;
    }
  }
  if (body.empty()) return std::nullopt;
  return make_form(shown, body + std::string(note), "symbols", std::move(keys));
}

// As many of the file's first lines as fit `room`; none when not even the first one fits.
std::optional<FileContext> head_form(const FileContext& shown, std::string_view text,
                                     uint64_t whole_tokens, uint64_t room) {
  std::vector<size_t> line_ends;
  for (size_t at = 0; at < text.size();) {
    const size_t feed = text.find('\n', at);
    at = feed == std::string_view::npos ? text.size() : feed + 1;
    line_ends.push_back(at);
  }
  const auto head = [&](size_t lines) {
    std::string content(text.substr(0, line_ends[lines - 1]));
    if (!content.ends_with('\n')) content += '\n';
    content += left_out_note(fmt::format("the lines after line {}", lines), whole_tokens);
    return make_form(shown, std::move(content), "head", shown.key_symbols);
  };
  // The cost grows with the number of lines: the largest count that fits.
  size_t low = 0;
  size_t high = line_ends.size();
  while (low < high) {
    const size_t middle = low + (high - low + 1) / 2;
    if (fits(head(middle), room)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  if (low == 0) return std::nullopt;
  return head(low);
}

}  // namespace

std::optional<FileContext> reduced_first_target(const ReduceRequest& request,
                                                const SymbolTable& nodes) {
  const FileContext& shown = *request.shown;
  const uint64_t whole_tokens = estimate_tokens(request.text);
  std::optional<FileContext> skeleton;
  // A skeleton is offered only in place of a form that is larger than one.
  if (shown.detail != "skeleton" && shown.detail != "semantic") {
    const std::optional<std::string> text = request.skeleton();
    if (text && !text->empty()) {
      skeleton = make_form(shown, *text + "\n\n" + left_out_note("the bodies", whole_tokens),
                           "skeleton", shown.key_symbols);
    }
  }
  const std::vector<const Symbol*> symbols = key_symbols(shown.path, request.ranked, nodes);
  const std::string note = left_out_note("the rest of the file", whole_tokens);
  // Within the target share first; only when nothing fits it, within the whole budget, where the
  // form the mode chose may fit too.
  for (const uint64_t room : {request.share, request.budget}) {
    if (room > request.share && fits(shown, room)) return shown;
    if (skeleton && fits(*skeleton, room)) return skeleton;
    std::optional<FileContext> file = symbols.empty()
                                          ? head_form(shown, request.text, whole_tokens, room)
                                          : symbols_form(shown, request.text, symbols, note, room);
    if (file) return file;
  }
  return std::nullopt;
}

}  // namespace tw::capsule
