#include "tw/parser/languages.h"
#include "tw/parser/parse_budget.h"
#include "tw/parser/skeleton.h"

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

}  // namespace

std::string generate_skeleton(std::string_view source, Language language, SkeletonDetail detail) {
  // JavaScript files are read with the TSX grammar, so JSX is syntax rather than errors.
  const auto grammar = languages::get_language_for_path(language, "");
  if (!grammar) return std::string(source);
  ParserPtr parser(ts_parser_new());
  if (!parser || !ts_parser_set_language(parser.get(), *grammar)) return std::string(source);
  ts_parser_set_timeout_micros(parser.get(), static_cast<uint64_t>(kParseBudget.count()));
  TreePtr tree =
      syntax::parse_within(parser.get(), source, std::chrono::steady_clock::now() + kParseBudget);
  if (!tree) return std::string(source);

  Context ctx{SourceText(source), language, detail, &kinds_for(language)};
  const std::vector<Item> items = flatten(children(ts_tree_root_node(tree.get())), ctx);
  if (detail == SkeletonDetail::Semantic) return render_semantic(items, ctx);
  return render_outline(items, ctx);
}

}  // namespace tw::skeleton
