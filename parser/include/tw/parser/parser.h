// The parse run: turns a batch of source files into code nodes and code edges. A first pass
// parses every file on the worker pool (one tree-sitter parser per worker) and extracts its
// symbols; the symbols are then registered in input order; a second pass resolves every file's
// call, heritage and import targets through the run's symbol table and adds the binding edges.
// Results are identical to a one-thread run. A `Parser` is used by one thread at a time.
#pragma once

#include "tw/core/result.h"
#include "tw/core/rules.h"
#include "tw/core/types.h"
#include "tw/parser/parse_budget.h"
#include "tw/parser/symbol_table.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw {

/// The version of the extraction rules: raised by every change that gives a file other symbols
/// or other names for them, so that an index made by an earlier version is parsed again whole
/// (an unchanged file would otherwise keep the symbols the earlier rules made).
inline constexpr int64_t kExtractionVersion = 4;

/// One input file of a run.
struct SourceFile {
  /// Root-relative, "/"-separated path; its extension decides the language.
  std::string path;
  /// The whole file text (UTF-8).
  std::string content;
  /// The file stem that qualified names start with ("unknown" when the path has none).
  std::string stem;
  /// Whether the files beside it make a ".h" file C++ (`languages::headers_cpp`).
  bool cpp_beside = false;
};

/// The symbols and relations of one input file; both empty for a file without a language or
/// whose parse gave no tree.
struct ParsedFile {
  /// In walk pre-order, numbered 1, 2, 3 ...; `layer` is left for the caller.
  std::vector<CodeNode> nodes;
  /// Call, heritage and import edges in walk pre-order, then the binding edges.
  std::vector<CodeEdge> edges;
  /// The parse gave no tree (it logged "Skipping file (parse error): {}"): nothing of the file
  /// is known, and it is not to be stored as a file without symbols.
  bool no_tree = false;
  /// The language the file was parsed in (a ".h" file's by its text and `cpp_beside`); none for a
  /// file without a language.
  std::optional<Language> language = std::nullopt;
};

/// The callbacks of a streamed run. `take_nodes` and `take_edges` get the results one call at a
/// time (never two at once, each on whichever thread of the pool finished the file), file by file
/// in input order; every file's nodes come before any file's edges (a file's edges are resolved
/// through the names of all files). They may take what they are given;
/// returning false ends the run. `read_content`, when set, gives on a worker the content of a
/// file passed without one, just before its parse. `no_tree`, when set, is called for a file whose
/// parse gave no tree (as `ParsedFile::no_tree`), just before its empty nodes are given.
/// `parsed_in`, when set, gets the language a file was parsed in (as `ParsedFile::language`),
/// just before its nodes are given.
struct ParseStream {
  std::function<std::string(size_t index)> read_content;
  std::function<bool(size_t index, std::vector<CodeNode>& nodes)> take_nodes;
  std::function<bool(size_t index, std::vector<CodeEdge>& edges)> take_edges;
  std::function<void(size_t index)> no_tree;
  std::function<void(size_t index, Language language)> parsed_in = {};
};

/// A name already known before the run (for example from the stored index).
struct SymbolSeed {
  std::string name;
  std::string fqn;
  /// For a lookup's seed: the index of the run's first input file that comes after the seed's
  /// own file, whose names the seed's are registered just before; the number of input files (or
  /// more) when none does. A `with_symbol_seed` seed comes before every file.
  size_t before_file = 0;
  std::optional<std::string> return_type = std::nullopt;
  /// The root-relative path of the file defining it; empty when not known.
  std::string file_path = {};
  /// Whether it is reached only through its owner (`is_member_symbol`).
  bool member = false;
};

/// Gives the names known before a run for the names a run's files look up: for each name asked,
/// its known FQNs in the order a seed would list them (names never asked for do not matter), each
/// placed among the run's files by `before_file`.
using SymbolLookup =
    std::function<Result<std::vector<SymbolSeed>>(const std::vector<std::string>& names)>;

class Parser {
 public:
  Parser() = default;
  Parser(Parser&&) noexcept = default;
  Parser& operator=(Parser&&) noexcept = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  /// Replaces the cross-layer bindings applied to every parsed file.
  Parser with_bindings(std::vector<CompiledBinding> bindings) &&;

  /// Registers the seed's names, in the order given, before any name of a run. An incremental
  /// run passes the stored names of the files it does not parse again, so that calls into them
  /// resolve as in a full run (the changed files register their new names themselves).
  Parser with_symbol_seed(const std::vector<SymbolSeed>& seed) &&;

  /// As a seed, but asked only for the names the run's files look up, once their first pass is
  /// done (on the caller's thread), so that a run of a few files need not load every known name.
  /// Its names are registered among the run's own, each before the file its `before_file` names,
  /// so that every name lists its FQNs in the order a run over every file would. Its failure
  /// fails the run. A streamed run, which resolves as it goes, does not ask it.
  Parser with_symbol_lookup(SymbolLookup lookup) &&;

  /// Replaces the time one file's parse may take (`kParseBudget` by default); a parse past it
  /// gives no tree. At least one microsecond.
  Parser with_parse_budget(std::chrono::microseconds budget) &&;

  /// One `ParsedFile` per input file, in input order. Fails only with Parse "Failed to set
  /// language: {}" when a grammar cannot be used, returning nothing of the batch. Files without
  /// a language are skipped silently; a parse without a tree (one past the budget included) logs
  /// "Skipping file (parse error): {}" and one taking two seconds or more logs "Slow parse ({}):
  /// {}", in input order. The symbol table keeps this run's names and imports (a later call sees
  /// them).
  Result<std::vector<ParsedFile>> parse_files(const std::vector<SourceFile>& files);

  /// As `parse_files`, but frees each file's content (leaves it empty) as soon as the file is
  /// parsed and its symbols are extracted, so that a large run does not hold every text until its
  /// end. Paths and stems stay.
  Result<std::vector<ParsedFile>> parse_and_release(std::vector<SourceFile>& files);

  /// As `parse_and_release`, but hands each file's nodes and then each file's edges to `stream`
  /// as soon as they and those of every earlier file are ready, while later files are still being
  /// parsed, so that a large run never holds every file's text and results at once. True when
  /// every file went through, false when a callback ended the run; the same results, errors and
  /// log lines as `parse_files` (a grammar error ends the run after the nodes of the files before
  /// it).
  Result<bool> parse_streamed(std::vector<SourceFile>& files, const ParseStream& stream);

  const ParseSymbolTable& symbol_table() const { return symbols_; }

 private:
  // The run; `first_pass_done(i)`, when set, is called on a worker once file i needs its content
  // no more.
  Result<std::vector<ParsedFile>> run(const std::vector<SourceFile>& files,
                                      const std::function<void(size_t)>& first_pass_done);

  ParseSymbolTable symbols_;
  SymbolLookup lookup_;
  std::vector<CompiledBinding> bindings_;
  std::chrono::microseconds budget_ = kParseBudget;
};

}  // namespace tw
