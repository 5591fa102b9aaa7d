// Error trace resolution: the file:line references of a pasted error report resolved to the
// smallest symbol holding each line, the function-like names the report mentions with the
// symbols they designate, and the full-text hits of the report. Two sets of regular expressions
// are compiled once per process; nothing else outlives a call. Never fails: a store failure
// empties only the part of the result that needed the store.
#pragma once

#include "tw/graph/symbol_table.h"
#include "tw/search/repo_files.h"
#include "tw/store/db.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::error_trace {

/// A symbol found for the trace.
struct MatchedNode {
  std::string fqn;
  std::string name;
  /// The stored node-kind word.
  std::string kind;
  std::string file_path;
  std::string signature;
  /// 1-based lines.
  uint32_t start_line = 0;
  uint32_t end_line = 0;
  friend bool operator==(const MatchedNode&, const MatchedNode&) = default;
};

/// One file:line reference.
struct ResolvedLocation {
  /// The file part exactly as written in the trace.
  std::string file;
  /// The smallest symbol of that file whose lines hold the line, or, when the frame names a
  /// function of another name, the file's symbol of the frame's name. The file is the one stored
  /// file that holds the frame's package folders and shares the longest path suffix with it (ties
  /// to the shortest path, then byte order); a bare file name is a file only when the tree holds
  /// one of that name or holds it at the root. A frame that names no file of the tree, only
  /// namesakes in other folders, gets no symbol.
  std::optional<MatchedNode> node;
  /// As written; 0 when its digits do not fit 32 bits.
  uint32_t line = 0;
  /// The stored path of that file, also when no symbol holds the line; empty when the frame
  /// names no file of the tree.
  std::string stored_file;
  /// The function the frame names when the symbol at its line has another name and the file
  /// holds no symbol of that name (`node` is then empty); empty otherwise.
  std::string unmatched_name = {};
  friend bool operator==(const ResolvedLocation&, const ResolvedLocation&) = default;
};

struct FtsHit {
  std::string fqn;
  std::string name;
  /// The absolute bm25 value: larger is better.
  double score = 0.0;
  friend bool operator==(const FtsHit&, const FtsHit&) = default;
};

struct ErrorTraceResult {
  /// One per distinct (file, line), in order of first appearance.
  std::vector<ResolvedLocation> locations;
  /// Distinct names of two bytes or more, first seen first.
  std::vector<std::string> symbols;
  /// At most one per FQN: the resolved locations' symbols, then those the names designate.
  std::vector<MatchedNode> symbol_matches;
  /// At most 10.
  std::vector<FtsHit> fts_hits;
};

/// Resolves against the symbols already in memory (in store order); reads the store only for the
/// full-text search.
ErrorTraceResult resolve_error(std::string_view error_text, const SymbolTable& symbols,
                               Database& db, int64_t repo_id);

/// The file:line references alone (the first list of `resolve_error`), without the names and
/// the full-text search: all that a caller needing only the locations pays for.
std::vector<ResolvedLocation> resolve_locations(std::string_view error_text,
                                                const SymbolTable& symbols);

/// The location's reference as the trace wrote it: the file, ":" and the line, with the ")" that
/// closes a frame's "(" before its file ("Foo.bar(Foo.java:12)").
std::string written_reference(const ResolvedLocation& location);

/// Whether the location's symbol holds its line within its stored span. False without a symbol,
/// and for a frame's function found by name whose stored definition is another one than the
/// frame ran (a name defined twice keeps one definition).
bool holds_line(const ResolvedLocation& location);

/// What a frame's reference says of a symbol that does not hold its line: "; the symbol's stored
/// span does not hold line {line}".
std::string span_elsewhere_note(const ResolvedLocation& location);

/// The lines of the stored file `path` around `line` (two each side), each "  {number} | {text}"
/// with long lines cut; empty when the file cannot be read or is shorter than `line`.
std::string lines_around(const search::RepoFiles& files, const std::string& path, uint32_t line);

/// The folded form of a trace path (`repo_path::fold`), as every named path is read.
std::string normalize_path_str(std::string_view path);

/// The path a trace's file text names: the text after its last "(", without the brackets and
/// quote marks around it and the commas and semicolons after it ("(src/a.ts" gives "src/a.ts",
/// "com.acme.Foo.bar(Foo.java" gives "Foo.java").
std::string_view trace_file_path(std::string_view file);

/// The file a trace frame names, folded.
struct FrameFile {
  std::string path;
  /// Whether `path` opens with the package folders of a Java frame's class: only a stored path
  /// that ends with all of it is that file.
  bool packaged = false;
};

/// The file a frame names: `trace_file_path` folded, and for a Java frame that names a bare file
/// the package of its class in front ("com.acme.Foo$1.run(Foo.java" gives "com/acme/Foo.java",
/// "java.base/java.util.List.of(List.java" gives "java/util/List.java").
FrameFile frame_file(std::string_view file);

/// Whether two paths, both normalised, are equal or one ends with the other on a whole path
/// component ("src/lib.rs" and "C:/proj/src/lib.rs" match, "main.rs" and "src/domain.rs" do not).
bool paths_match(std::string_view a, std::string_view b);

/// The trace without the words that only frame its lines ("at", "in", "line", "File",
/// "goroutine", "running", "Traceback" and its "(most recent call last)", ...) and without hex
/// offsets ("+0x1d"): what a trace is searched for. Words are white-space separated pieces,
/// compared without the punctuation around them; the kept pieces are joined with one space.
std::string without_trace_filler(std::string_view text);

/// What a full-text query built from agent text searches for: the text itself when it holds at
/// most `max_terms` distinct full-text pieces (white-space separated, reduced to alphanumerics
/// and "_", stop words left out), else its first `max_terms` distinct pieces joined by blanks.
std::string full_text_query(std::string_view text, size_t max_terms = 128);

}  // namespace tw::error_trace
