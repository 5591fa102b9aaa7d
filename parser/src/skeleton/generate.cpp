#include "tw/core/text.h"
#include "tw/parser/languages.h"
#include "tw/parser/parse_budget.h"
#include "tw/parser/skeleton.h"

#include "languages/readable_text.h"
#include "skeleton/render.h"
#include "syntax/bounded_parse.h"

#include <chrono>
#include <fmt/format.h>
#include <string>
#include <vector>

namespace tw::skeleton {

namespace {

std::string render_semantic(const std::vector<Item>& items, const Context& ctx) {
  std::vector<std::string> lines;
  for (const Item& item : items) {
    if (auto line = skeletonize_semantic(item, ctx)) lines.push_back(std::move(*line));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// Top-level entries, a run of more than five imports folded into one line.
std::string render_outline(const std::vector<Item>& items, Context& ctx) {
  std::vector<std::string> entries;
  size_t i = 0;
  while (i < items.size()) {
    if (!is_foldable_import(items[i].node, ctx)) {
      if (is_doc_of_next(items, i, ctx)) {
        ++i;
        continue;
      }
      if (auto entry = skeletonize_node(items[i], 0, ctx)) entries.push_back(std::move(*entry));
      ++i;
      continue;
    }
    size_t j = i;
    while (j < items.size() && is_foldable_import(items[j].node, ctx)) ++j;
    const std::vector<Item> run(items.begin() + static_cast<ptrdiff_t>(i),
                                items.begin() + static_cast<ptrdiff_t>(j));
    if (run.size() > 5) {
      entries.push_back(fold_imports(run, ctx));
    } else {
      for (const Item& item : run) {
        if (auto entry = skeletonize_node(item, 0, ctx)) entries.push_back(std::move(*entry));
      }
    }
    i = j;
  }
  return fmt::format("{}", fmt::join(entries, "\n\n"));
}

// The text around a member's own span that makes it a program of its language: the span becomes
// the one member of a class. None where a member's span parses on its own (Python, Rust, Go, C,
// C++ definitions).
struct Wrapper {
  std::string_view before;
  std::string_view after;
};

std::optional<Wrapper> member_wrapper(Language language) {
  switch (language) {
    case Language::TypeScript:
    case Language::JavaScript:
    case Language::Java:
    case Language::CSharp:
      return Wrapper{"class __Member {\n", "\n}\n"};
    default:
      return std::nullopt;
  }
}

TreePtr parse(std::string_view source, Language language) {
  // JavaScript files are read with the TSX grammar, so JSX is syntax rather than errors.
  const auto grammar = languages::get_language_for_path(language, "");
  if (!grammar || source.size() > UINT32_MAX) return TreePtr();
  ParserPtr parser(ts_parser_new());
  if (!parser || !ts_parser_set_language(parser.get(), *grammar)) return TreePtr();
  ts_parser_set_timeout_micros(parser.get(), static_cast<uint64_t>(kParseBudget.count()));
  // The tree of the text the grammar can read; every offset in it holds for `source`.
  const std::optional<std::string> readable = languages::readable_text(language, source);
  return syntax::parse_within(parser.get(), readable ? *readable : source,
                              std::chrono::steady_clock::now() + kParseBudget);
}

std::string render(const std::vector<Item>& items, Context& ctx) {
  if (ctx.detail == SkeletonDetail::Semantic) return render_semantic(items, ctx);
  return render_outline(items, ctx);
}

// The skeleton of a span that renders nothing on its own because it is a member (a method, a
// constructor, a property): the members of the wrapping class, rendered as top-level entries.
std::string member_skeleton(std::string_view source, Language language, SkeletonDetail detail) {
  const auto wrapper = member_wrapper(language);
  if (!wrapper || text::trim(source).empty()) return {};
  const std::string wrapped = fmt::format("{}{}{}", wrapper->before, source, wrapper->after);
  const TreePtr tree = parse(wrapped, language);
  if (!tree) return {};
  Context ctx{SourceText(wrapped), language, detail, &kinds_for(language)};
  for (const Child& child : children(ts_tree_root_node(tree.get()))) {
    std::vector<Item> members;
    for (const TSNode container : member_containers(child.node)) {
      for (Item& item : flatten(children(container), ctx, /*members=*/true)) {
        members.push_back(std::move(item));
      }
    }
    if (!members.empty()) return render(members, ctx);
  }
  return {};
}

}  // namespace

std::string generate_skeleton(std::string_view source, Language language, SkeletonDetail detail) {
  const TreePtr tree = parse(source, language);
  if (!tree) return std::string(source);
  Context ctx{SourceText(source), language, detail, &kinds_for(language)};
  const std::vector<Item> items = flatten(children(ts_tree_root_node(tree.get())), ctx);
  std::string skeleton = render(items, ctx);
  // A member's own span is no program on its own; the semantic level summarises whole files only.
  if (skeleton.empty() && detail != SkeletonDetail::Semantic) {
    skeleton = member_skeleton(source, language, detail);
  }
  return skeleton;
}

std::string symbol_skeleton(std::string_view span, Language language, SkeletonDetail detail,
                            std::string_view signature) {
  std::string skeleton = generate_skeleton(span, language, detail);
  if (text::trim(skeleton).empty()) skeleton = text::trim(text::first_line(signature));
  return skeleton;
}

}  // namespace tw::skeleton
