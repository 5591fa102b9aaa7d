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

// Whether any ranked symbol lies in the file at `path`.
bool has_ranked(std::string_view path, std::span<const ranking::ScoredNode> ranked,
                const SymbolTable& nodes) {
  return std::any_of(ranked.begin(), ranked.end(), [&](const ranking::ScoredNode& scored) {
    const Symbol* node = nodes.find(scored.fqn.text);
    return node != nullptr && node->file_path == path;
  });
}

// Each symbol's source, or its signature line where the source does not fit, in order while they
// fit `room`, after `prefix`; a symbol neither fits is left out. None when not one fits. The keys
// are the shown symbols' exported names (all the file's with a prefix, which shows the whole
// file's outline). `first_whole` tells whether the first symbol's source is shown.
struct SymbolsForm {
  FileContext file;
  bool first_whole = false;
};

std::optional<SymbolsForm> symbols_form(const FileContext& shown, std::string_view text,
                                        std::span<const Symbol* const> symbols,
                                        std::string_view prefix, std::string_view note,
                                        std::string_view detail, uint64_t room) {
  // An outline that cannot fit is never copied to be measured.
  if (!may_fit(prefix.size() + note.size(), room)) return std::nullopt;
  std::string body(prefix);
  std::vector<std::string> keys = prefix.empty() ? std::vector<std::string>() : shown.key_symbols;
  bool first_whole = false;
  bool any = false;
  for (const Symbol* node : symbols) {
    const auto span = checked_span(node->span.start_byte, node->span.end_byte, text);
    std::string_view line = text::trim(text::first_line(node->signature));
    if (line.empty() && span) line = text::trim(text::first_line(*span));
    // Each part with the body so far and the note, as its size shows before it is built.
    const auto may_take = [&](size_t part_bytes) {
      return may_fit(body.size() + node->fqn.size() + part_bytes + note.size(), room);
    };
    std::vector<std::pair<std::string, bool>> parts;
    if (span && may_take(span->size())) {
      parts.emplace_back(fmt::format("// {}\n{}\n\n", node->fqn, *span), true);
    }
    if (!line.empty() && may_take(line.size())) {
      parts.emplace_back(fmt::format("// {} (signature)\n{}\n\n", node->fqn, line), false);
    }
    std::vector<std::string> with_node = keys;
    if (node->is_exported && std::find(keys.begin(), keys.end(), node->name) == keys.end()) {
      with_node.emplace_back(node->name);
    }
    for (const auto& [part, whole] : parts) {
      if (!fits(make_form(shown, body + part + std::string(note), detail, with_node), room)) {
        continue;
      }
      if (node == symbols.front()) first_whole = whole;
      body += part;
      keys = std::move(with_node);
      any = true;
      break;
    }
  }
  if (!any) return std::nullopt;
  return SymbolsForm{make_form(shown, body + std::string(note), detail, std::move(keys)),
                     first_whole};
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
  std::optional<std::string> skeleton_text;
  if (shown.detail != "skeleton" && shown.detail != "semantic") {
    skeleton_text = request.skeleton();
    if (skeleton_text && skeleton_text->empty()) skeleton_text.reset();
  }
  const std::string bodies_note = left_out_note("the bodies", whole_tokens);
  // The outline with a note, built only where it may fit: a file's outline may be very large.
  const auto skeleton_within = [&](uint64_t room) -> std::optional<FileContext> {
    if (!skeleton_text || !may_fit(skeleton_text->size() + bodies_note.size(), room)) {
      return std::nullopt;
    }
    FileContext form =
        make_form(shown, *skeleton_text + "\n\n" + bodies_note, "skeleton", shown.key_symbols);
    if (!fits(form, room)) return std::nullopt;
    return form;
  };
  const std::vector<const Symbol*> symbols = key_symbols(shown.path, request.ranked, nodes);
  const bool ranked = !symbols.empty() && has_ranked(shown.path, request.ranked, nodes);
  const std::string note = left_out_note("the rest of the file", whole_tokens);
  // The best-ranked symbols' source comes first: with the outline when both fit, else alone.
  // Within the target share first; only when nothing fits it, within the whole budget, where the
  // form the mode chose may fit too.
  for (const uint64_t room : {request.share, request.budget}) {
    if (room > request.share && fits(shown, room)) return shown;
    if (ranked) {
      constexpr std::string_view kKeysHeading = "\n\n// ── Key functions (full source) ──\n\n";
      if (skeleton_text && may_fit(skeleton_text->size() + kKeysHeading.size(), room)) {
        const std::string outline = *skeleton_text + std::string(kKeysHeading);
        auto form = symbols_form(shown, request.text, symbols, outline, "", "smart", room);
        if (form && form->first_whole) return std::move(form->file);
      }
      auto form = symbols_form(shown, request.text, symbols, "", note, "symbols", room);
      if (form && (form->first_whole || room == request.budget)) return std::move(form->file);
      if (form && request.budget == request.share) return std::move(form->file);
      if (form) continue;
      if (auto skeleton = skeleton_within(room)) return skeleton;
      continue;
    }
    if (auto skeleton = skeleton_within(room)) return skeleton;
    if (symbols.empty()) {
      if (auto file = head_form(shown, request.text, whole_tokens, room)) return file;
      continue;
    }
    if (auto form = symbols_form(shown, request.text, symbols, "", note, "symbols", room)) {
      return std::move(form->file);
    }
  }
  return std::nullopt;
}

}  // namespace tw::capsule
