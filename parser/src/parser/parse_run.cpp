#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/parser/binding_edges.h"
#include "tw/parser/languages.h"
#include "tw/parser/node_extractor.h"
#include "tw/parser/parser.h"
#include "tw/parser/source_language.h"

#include "edge_extractor/pending.h"
#include "languages/readable_text.h"
#include "log_targets.h"
#include "parser/durations.h"
#include "parser/ordered_stream.h"
#include "syntax/bounded_parse.h"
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

constexpr std::string_view kTarget = log_targets::parser::kParser;

// What the first pass keeps of one file: small, the tree itself is gone.
struct FirstPass {
  bool parsed = false;
  /// A parse was made and gave no tree.
  bool no_tree = false;
  std::optional<Language> language;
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

FirstPass first_pass(TSParser* parser, const SourceFile& file,
                     const std::vector<CompiledBinding>& bindings,
                     std::chrono::microseconds budget) {
  FirstPass out;
  auto language = languages::source_language(file.path, file.content, file.cpp_beside);
  if (!language) return out;
  out.language = language;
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
  // The tree of the text the grammar can read; every offset in it holds for the file's text.
  const std::optional<std::string> readable = languages::readable_text(*language, file.content);
  syntax::TreePtr tree =
      syntax::parse_within(parser, readable ? *readable : file.content, started + budget);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  if (!tree) {
    out.warnings.push_back(fmt::format("Skipping file (parse error): {}", file.path));
    out.no_tree = true;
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
                                         edge_extractor::file_symbols(out.nodes, *language));
  // The bindings share the file's parse budget.
  edge_extractor::BindingLimits limits;
  limits.deadline = started + budget;
  out.binding_edges =
      edge_extractor::extract_binding_edges(file.content, file.path, file.stem, bindings, limits);
  // Kept until the second pass: no spare capacity, and the path that every edge of the file
  // carries is held once, by the file, until then.
  out.nodes.shrink_to_fit();
  out.edges.edges.shrink_to_fit();
  for (edge_extractor::PendingEdge& pending : out.edges.edges) {
    std::string().swap(pending.edge.file_path);
  }
  for (CodeEdge& edge : out.binding_edges) std::string().swap(edge.file_path);
  return out;
}

// One tree-sitter parser per worker, each with the run's time budget.
using ParserPool = tbb::enumerable_thread_specific<syntax::ParserPtr>;

ParserPool parser_pool(std::chrono::microseconds budget) {
  const auto budget_micros = static_cast<uint64_t>(std::max<int64_t>(budget.count(), 1));
  return ParserPool([budget_micros] {
    syntax::ParserPtr parser(ts_parser_new());
    ts_parser_set_timeout_micros(parser.get(), budget_micros);
    return parser;
  });
}

std::vector<FirstPass> run_first_pass(const std::vector<SourceFile>& files,
                                      const std::vector<CompiledBinding>& bindings,
                                      std::chrono::microseconds budget,
                                      const std::function<void(size_t)>& first_pass_done) {
  std::vector<FirstPass> passes(files.size());
  ParserPool parsers = parser_pool(budget);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, files.size(), 1),
                    [&](const tbb::blocked_range<size_t>& range) {
                      TSParser* parser = parsers.local().get();
                      for (size_t i = range.begin(); i != range.end(); ++i) {
                        passes[i] = first_pass(parser, files[i], bindings, budget);
                        if (first_pass_done) first_pass_done(i);
                      }
                    });
  return passes;
}

// A parsed file's edges: its calls, heritage and imports resolved, then its binding edges.
std::vector<CodeEdge> second_pass(FirstPass& pass, const SourceFile& file,
                                  const ParseSymbolTable& symbols, uint64_t order) {
  if (!pass.parsed) return {};
  std::vector<CodeEdge> edges = edge_extractor::resolve_edges(
      std::move(pass.edges.edges), symbols, file.stem, file.path, *pass.language, order);
  edges.insert(edges.end(), std::make_move_iterator(pass.binding_edges.begin()),
               std::make_move_iterator(pass.binding_edges.end()));
  edges.shrink_to_fit();
  for (CodeEdge& edge : edges) edge.file_path = file.path;
  std::vector<CodeEdge>().swap(pass.binding_edges);
  return edges;
}

std::vector<ParsedFile> run_second_pass(const std::vector<SourceFile>& files,
                                        std::vector<FirstPass>& passes,
                                        const ParseSymbolTable& symbols, uint64_t base_order) {
  std::vector<ParsedFile> out(files.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, files.size(), 1),
                    [&](const tbb::blocked_range<size_t>& range) {
                      for (size_t i = range.begin(); i != range.end(); ++i) {
                        out[i].no_tree = passes[i].no_tree;
                        out[i].language = passes[i].language;
                        if (!passes[i].parsed) continue;
                        out[i].nodes = std::move(passes[i].nodes);
                        out[i].edges = second_pass(passes[i], files[i], symbols, base_order + i);
                      }
                    });
  return out;
}

// Logs a first pass's warnings; its grammar error, if any.
std::optional<Error> report_first_pass(const FirstPass& pass) {
  for (const std::string& warning : pass.warnings) log::warn(kTarget, "{}", warning);
  if (!pass.language_error) return std::nullopt;
  return Error::parse(fmt::format("Failed to set language: {}", *pass.language_error));
}

Error run_failed(const std::exception& e) {
  return Error::parse(fmt::format("parse run failed: {}", e.what()));
}

// Every name the files' pending edges look up in the symbol table, sorted, each once.
std::vector<std::string> looked_up_names(const std::vector<FirstPass>& passes) {
  std::vector<std::string> names;
  for (const FirstPass& pass : passes) {
    for (const edge_extractor::PendingEdge& edge : pass.edges.edges) {
      if (edge.pending != edge_extractor::Pending::None && !edge.key.empty()) {
        names.push_back(edge.key);
      }
      if (edge.pending == edge_extractor::Pending::ReturnedMember) {
        names.push_back(edge.returned->name);
      }
      if (edge.pending == edge_extractor::Pending::MemberOfValue) names.push_back(edge.member);
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void register_node(ParseSymbolTable& symbols, const CodeNode& node, std::string_view path,
                   std::optional<Language> language) {
  symbols.register_symbol(node.name, node.fqn.text, node.return_type.value_or(std::string()),
                          {path, is_member_symbol(node.kind, node.fqn.text, language)});
}

void register_seed(ParseSymbolTable& symbols, const SymbolSeed& seed) {
  symbols.register_symbol(seed.name, seed.fqn, seed.return_type.value_or(std::string()),
                          {seed.file_path, seed.member});
}

// Registers every file's names in input order, each seed's just before those of the file it
// names: a name's FQNs then come in the order of the files that define them, seeded or parsed.
void register_names(ParseSymbolTable& symbols, std::vector<SymbolSeed>& seed,
                    const std::vector<FirstPass>& passes, const std::vector<SourceFile>& files) {
  // Stable: the seed's own order stands among the names placed before one file.
  std::stable_sort(seed.begin(), seed.end(), [](const SymbolSeed& a, const SymbolSeed& b) {
    return a.before_file < b.before_file;
  });
  auto next = seed.begin();
  for (size_t i = 0; i < passes.size(); ++i) {
    for (; next != seed.end() && next->before_file <= i; ++next) register_seed(symbols, *next);
    for (const CodeNode& node : passes[i].nodes) {
      register_node(symbols, node, files[i].path, passes[i].language);
    }
  }
  for (; next != seed.end(); ++next) register_seed(symbols, *next);
}

// Registers every file's imports after the run's names; returns the position of the first file.
// A file's imports serve only the files after it: each file's imports take its position.
uint64_t register_imports(ParseSymbolTable& symbols, const std::vector<FirstPass>& passes) {
  const uint64_t base_order = symbols.next_order();
  for (size_t i = 0; i < passes.size(); ++i) {
    for (const auto& [name, module] : passes[i].edges.imports) {
      symbols.register_import_at(name, module, base_order + i);
    }
  }
  symbols.reserve_orders(base_order + passes.size());
  return base_order;
}

// Results wait for a streamed run's consumer in a window of this many files per worker.
constexpr size_t kStreamWindowPerWorker = 512;

size_t stream_window() {
  return kStreamWindowPerWorker *
         static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
}

}  // namespace

Parser Parser::with_bindings(std::vector<CompiledBinding> bindings) && {
  bindings_ = std::move(bindings);
  return std::move(*this);
}

Parser Parser::with_symbol_seed(const std::vector<SymbolSeed>& seed) && {
  for (const SymbolSeed& s : seed) register_seed(symbols_, s);
  return std::move(*this);
}

Parser Parser::with_symbol_lookup(SymbolLookup lookup) && {
  lookup_ = std::move(lookup);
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
    return fail(run_failed(e));
  }
  // What a one-thread run would have logged, and where it would have stopped.
  for (const FirstPass& pass : passes) {
    if (std::optional<Error> error = report_first_pass(pass)) return fail(std::move(*error));
  }
  std::vector<SymbolSeed> known;
  if (lookup_) {
    TW_TRY(looked_up, lookup_(looked_up_names(passes)));
    known = std::move(looked_up);
  }
  register_names(symbols_, known, passes, files);
  const uint64_t base_order = register_imports(symbols_, passes);
  try {
    return run_second_pass(files, passes, symbols_, base_order);
  } catch (const std::exception& e) {
    return fail(run_failed(e));
  }
}

Result<bool> Parser::parse_streamed(std::vector<SourceFile>& files, const ParseStream& stream) {
  std::vector<FirstPass> passes(files.size());
  std::optional<Error> error;
  try {
    ParserPool parsers = parser_pool(budget_);
    const bool all_nodes = parser_detail::run_in_order<FirstPass>(
        files.size(), stream_window(),
        [&](size_t i) {
          // Only this worker touches file i's content.
          if (files[i].content.empty() && stream.read_content) {
            files[i].content = stream.read_content(i);
          }
          FirstPass pass = first_pass(parsers.local().get(), files[i], bindings_, budget_);
          std::string().swap(files[i].content);
          return pass;
        },
        [&](size_t i, FirstPass& pass) {
          error = report_first_pass(pass);
          if (error) return false;
          for (const CodeNode& node : pass.nodes) {
            register_node(symbols_, node, files[i].path, pass.language);
          }
          if (pass.no_tree && stream.no_tree) stream.no_tree(i);
          if (pass.language && stream.parsed_in) stream.parsed_in(i, *pass.language);
          if (!stream.take_nodes(i, pass.nodes)) return false;
          std::vector<CodeNode>().swap(pass.nodes);
          passes[i] = std::move(pass);
          return true;
        });
    if (error) return fail(std::move(*error));
    if (!all_nodes) return false;

    const uint64_t base_order = register_imports(symbols_, passes);
    return parser_detail::run_in_order<std::vector<CodeEdge>>(
        files.size(), stream_window(),
        [&](size_t i) { return second_pass(passes[i], files[i], symbols_, base_order + i); },
        [&](size_t i, std::vector<CodeEdge>& edges) { return stream.take_edges(i, edges); });
  } catch (const std::exception& e) {
    return fail(run_failed(e));
  }
}

}  // namespace tw
