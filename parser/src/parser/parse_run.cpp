#include "tw/core/log.h"
#include "tw/parser/binding_edges.h"
#include "tw/parser/languages.h"
#include "tw/parser/node_extractor.h"
#include "tw/parser/parser.h"

#include "edge_extractor/pending.h"
#include "parser/durations.h"
#include "syntax/handles.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

namespace tw {
namespace {

constexpr std::string_view kTarget = "tarn_wick_parser::parser";

// What the first pass keeps of one file: small, the tree itself is gone.
struct FirstPass {
  bool parsed = false;
  std::optional<std::string> language_error;
  std::vector<std::string> warnings;
  std::vector<CodeNode> nodes;
  edge_extractor::FileEdges edges;
  std::vector<CodeEdge> binding_edges;
};

std::string language_error_text(const TSLanguage* grammar) {
  return fmt::format("Incompatible language version {}. Expected minimum {}, maximum {}",
                     ts_language_version(grammar), TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION,
                     TREE_SITTER_LANGUAGE_VERSION);
}

// The tree of `content`, or null when the parse fails or runs past the parser's budget. A
// parser left mid-parse would resume that parse on its next call: start it afresh instead.
syntax::TreePtr parse_text(TSParser* parser, const std::string& content) {
  if (content.size() > UINT32_MAX) return nullptr;
  syntax::TreePtr tree(ts_parser_parse_string(parser, nullptr, content.data(),
                                              static_cast<uint32_t>(content.size())));
  if (!tree) ts_parser_reset(parser);
  return tree;
}

FirstPass first_pass(TSParser* parser, const SourceFile& file,
                     const std::vector<CompiledBinding>& bindings) {
  FirstPass out;
  auto language = language_from_path(std::string_view(file.path));
  if (!language) return out;
  auto grammar = languages::get_language_for_path(*language, file.path);
  if (!grammar) {
    out.language_error = grammar.error().message;
    return out;
  }
  if (!ts_parser_set_language(parser, *grammar)) {
    out.language_error = language_error_text(*grammar);
    return out;
  }
  const auto started = std::chrono::steady_clock::now();
  syntax::TreePtr tree = parse_text(parser, file.content);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  if (!tree) {
    out.warnings.push_back(fmt::format("Skipping file (parse error): {}", file.path));
    return out;
  }
  if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() > 1) {
    out.warnings.push_back(fmt::format("Slow parse ({}): {}", duration_debug(elapsed), file.path));
  }
  out.parsed = true;
  out.nodes =
      node_extractor::extract_nodes(tree.get(), file.content, file.path, file.stem, *language);
  out.edges =
      edge_extractor::collect_file_edges(tree.get(), file.content, file.path, file.stem, *language,
                                         edge_extractor::function_scopes(out.nodes, *language));
  out.binding_edges =
      edge_extractor::extract_binding_edges(file.content, file.path, file.stem, bindings);
  // Kept until the second pass: no spare capacity.
  out.nodes.shrink_to_fit();
  out.edges.edges.shrink_to_fit();
  return out;
}

std::vector<FirstPass> run_first_pass(const std::vector<SourceFile>& files,
                                      const std::vector<CompiledBinding>& bindings,
                                      std::chrono::microseconds budget,
                                      const std::function<void(size_t)>& first_pass_done) {
  std::vector<FirstPass> passes(files.size());
  const auto budget_micros = static_cast<uint64_t>(std::max<int64_t>(budget.count(), 1));
  tbb::enumerable_thread_specific<syntax::ParserPtr> parsers([budget_micros] {
    syntax::ParserPtr parser(ts_parser_new());
    ts_parser_set_timeout_micros(parser.get(), budget_micros);
    return parser;
  });
  tbb::parallel_for(tbb::blocked_range<size_t>(0, files.size(), 1),
                    [&](const tbb::blocked_range<size_t>& range) {
                      TSParser* parser = parsers.local().get();
                      for (size_t i = range.begin(); i != range.end(); ++i) {
                        passes[i] = first_pass(parser, files[i], bindings);
                        if (first_pass_done) first_pass_done(i);
                      }
                    });
  return passes;
}

std::vector<ParsedFile> run_second_pass(const std::vector<SourceFile>& files,
                                        std::vector<FirstPass>& passes, const SymbolTable& symbols,
                                        uint64_t base_order) {
  std::vector<ParsedFile> out(files.size());
  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, files.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t i = range.begin(); i != range.end(); ++i) {
          FirstPass& pass = passes[i];
          if (!pass.parsed) continue;
          ParsedFile& file = out[i];
          file.nodes = std::move(pass.nodes);
          file.edges = edge_extractor::resolve_edges(std::move(pass.edges.edges), symbols,
                                                     files[i].stem, base_order + i);
          file.edges.insert(file.edges.end(), std::make_move_iterator(pass.binding_edges.begin()),
                            std::make_move_iterator(pass.binding_edges.end()));
          file.edges.shrink_to_fit();
        }
      });
  return out;
}

}  // namespace

Parser Parser::with_bindings(std::vector<CompiledBinding> bindings) && {
  bindings_ = std::move(bindings);
  return std::move(*this);
}

Parser Parser::with_symbol_seed(const std::vector<SymbolSeed>& seed) && {
  for (const SymbolSeed& s : seed) symbols_.register_symbol(s.name, s.fqn);
  return std::move(*this);
}

Parser Parser::with_parse_budget(std::chrono::microseconds budget) && {
  budget_ = budget;
  return std::move(*this);
}

Result<std::vector<ParsedFile>> Parser::parse_files(const std::vector<SourceFile>& files) {
  return run(files, nullptr);
}

Result<std::vector<ParsedFile>> Parser::parse_and_release(std::vector<SourceFile>& files) {
  // Each call touches only its own file, which no other worker reads: no data race.
  return run(files, [&files](size_t i) { std::string().swap(files[i].content); });
}

Result<std::vector<ParsedFile>> Parser::run(const std::vector<SourceFile>& files,
                                            const std::function<void(size_t)>& first_pass_done) {
  std::vector<FirstPass> passes;
  try {
    passes = run_first_pass(files, bindings_, budget_, first_pass_done);
  } catch (const std::exception& e) {
    return fail(Error::parse(fmt::format("parse run failed: {}", e.what())));
  }
  // What a one-thread run would have logged, and where it would have stopped.
  for (const FirstPass& pass : passes) {
    for (const std::string& warning : pass.warnings) log::warn(kTarget, "{}", warning);
    if (pass.language_error) {
      return fail(Error::parse(fmt::format("Failed to set language: {}", *pass.language_error)));
    }
  }
  for (const FirstPass& pass : passes) {
    for (const CodeNode& node : pass.nodes) symbols_.register_symbol(node.name, node.fqn.text);
  }
  // A file's imports serve only the files after it: each file's imports take its position.
  const uint64_t base_order = symbols_.next_order();
  for (size_t i = 0; i < passes.size(); ++i) {
    for (const auto& [name, module] : passes[i].edges.imports) {
      symbols_.register_import_at(name, module, base_order + i);
    }
  }
  symbols_.reserve_orders(base_order + files.size());
  try {
    return run_second_pass(files, passes, symbols_, base_order);
  } catch (const std::exception& e) {
    return fail(Error::parse(fmt::format("parse run failed: {}", e.what())));
  }
}

}  // namespace tw
