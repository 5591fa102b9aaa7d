/*
 * Turns path globs into anchored RE2 patterns and compiles the project's layer and binding rules.
 * compile_layers flattens the globs of every layer into one list, each tagged with its layer's
 * index. layer_for_path gives the first layer in that order whose glob fully matches.
 * layers_matching flags every layer that has a matching glob. compile_bindings keeps at most
 * kMaxBindings bindings and drops those whose pattern fails to compile or passes the size limits.
 */
#include "tw/core/rules.h"

#include "tw/core/text.h"

#include <algorithm>

namespace tw {

namespace rules {

namespace {

// '.', '*' and '?' are left out because the branches above handle them.
constexpr std::string_view kSpecial = "$()+[]\\^{}|";

}  // namespace

std::string glob_to_regex(std::string_view glob) {
  std::string out = "^";
  size_t pos = 0;
  while (pos < glob.size()) {
    const size_t start = pos;
    const char32_t c = text::next_scalar(glob, pos);
    if (c == '*' && pos < glob.size() && glob[pos] == '*') {
      out += ".*";
      ++pos;
      if (pos < glob.size() && glob[pos] == '/') ++pos;
    } else if (c == '*') {
      out += "[^/]*";
    } else if (c == '?') {
      out += "[^/]";
    } else if (c == '.') {
      out += "\\.";
    } else if (c < 0x80 && kSpecial.find(static_cast<char>(c)) != std::string_view::npos) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == text::kReplacementChar) {
      text::append_utf8(out, c);
    } else {
      // Any other scalar is copied as its source bytes, so multibyte characters match themselves.
      out.append(glob.substr(start, pos - start));
    }
  }
  out += '$';
  return out;
}

regex::Regex compile_glob(std::string_view glob) {
  return regex::compile(glob_to_regex(glob), /*unicode_classes=*/false);
}

bool glob_match(std::string_view glob, std::string_view path) {
  // The glob is compiled on every call. A glob that fails to compile matches nothing.
  const regex::Regex compiled = compile_glob(glob);
  if (!compiled) return false;
  return re2::RE2::FullMatch(re2::StringPiece(path.data(), path.size()), *compiled);
}

regex::Regex compile_binding_pattern(std::string_view pattern) {
  regex::Regex compiled = regex::compile(pattern);
  if (!compiled) return nullptr;
  // A pattern that compiles is still refused when its program or its number of capture groups goes
  // over the binding limits.
  if (compiled->ProgramSize() > kMaxBindingProgramSize) return nullptr;
  if (compiled->NumberOfCapturingGroups() > kMaxBindingGroups) return nullptr;
  return compiled;
}

std::string default_edge_kind() { return "calls"; }

}  // namespace rules

CompiledLayers ProjectRules::compile_layers() const {
  CompiledLayers compiled;
  for (const Layer& layer : layers) {
    for (const std::string& glob : layer.paths) {
      // names.size() is taken before this layer's name is pushed, so it equals the layer's own
      // index.
      compiled.globs.push_back({rules::compile_glob(glob), compiled.names.size()});
    }
    compiled.names.push_back(layer.name);
  }
  return compiled;
}

const std::string* CompiledLayers::layer_for_path(std::string_view path) const {
  if (globs.empty()) return nullptr;
  // The path is made valid UTF-8 before matching. layers_matching, by contrast, matches the raw
  // bytes.
  const std::string text = text::to_valid_utf8(path);
  const re2::StringPiece piece(text.data(), text.size());
  for (const Glob& glob : globs) {
    // Globs that failed to compile are skipped.
    if (glob.regex && re2::RE2::FullMatch(piece, *glob.regex)) return &names[glob.layer];
  }
  return nullptr;
}

std::vector<bool> CompiledLayers::layers_matching(std::string_view path) const {
  std::vector<bool> matched(names.size(), false);
  const re2::StringPiece piece(path.data(), path.size());
  for (const Glob& glob : globs) {
    // A layer that has already matched is not tested again.
    if (matched[glob.layer] || !glob.regex) continue;
    if (re2::RE2::FullMatch(piece, *glob.regex)) matched[glob.layer] = true;
  }
  return matched;
}

std::vector<CompiledBinding> ProjectRules::compile_bindings() const {
  std::vector<CompiledBinding> compiled;
  // Bindings past kMaxBindings are ignored, and the rest keep their order.
  const size_t applied = std::min(bindings.size(), rules::kMaxBindings);
  for (size_t i = 0; i < applied; ++i) {
    const CrossLayerBinding& binding = bindings[i];
    regex::Regex expression = rules::compile_binding_pattern(binding.pattern);
    if (!expression) continue;
    compiled.push_back(
        {std::move(expression), binding.target_fqn, binding.edge_kind, binding.name});
  }
  return compiled;
}

}  // namespace tw
