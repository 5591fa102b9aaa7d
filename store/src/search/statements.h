// Private: the statements of the symbol searches.
#pragma once

#include <cstddef>
#include <string>

namespace tw::store::search {

/// ?1 the MATCH text, ?2 repo_id, ?3 limit; best bm25 first.
///
/// The column weights (fqn 1.0, name 2.0, signature 1.5, docstring 1.5, name_words 2.0) differ
/// from the written defaults (fqn 1.0, name 2.0, signature 1.5, docstring 0.5) on purpose, in two
/// ways. `name_words`, the words inside a name ("applyDiscount" gives "apply Discount"), is a
/// fifth column, weighed as the name itself, so that a query word found inside a name ranks as
/// one that is the name. The docstring weighs as much as the signature, not a third of it: at 0.5
/// a doc comment sentence given as the query ranked its own function below any function whose
/// name held two of its words (the symbol search tests hold both).
inline constexpr char kFullTextStatement[] =
    "SELECT nodes.fqn, bm25(nodes_fts, 1.0, 2.0, 1.5, 1.5, 2.0) as score,\n"
    "nodes.name, nodes.signature, nodes.kind, files.path\n"
    "FROM nodes_fts\n"
    "JOIN nodes ON nodes.id = nodes_fts.rowid\n"
    "JOIN files ON files.id = nodes.file_id\n"
    "WHERE nodes_fts MATCH ?1 AND nodes.repo_id = ?2\n"
    "ORDER BY score\n"
    "LIMIT ?3";

/// ?1 repo_id, ?2 the escaped LIKE pattern, ?3 limit: a walk of the repository's nodes in
/// qualified-name order up to the limit-th hit.
inline constexpr char kNamePrefixStatement[] =
    "SELECT nodes.fqn, 1.0 as score, nodes.name, nodes.signature, nodes.kind, files.path\n"
    "FROM nodes\n"
    "JOIN files ON files.id = nodes.file_id\n"
    "WHERE nodes.repo_id = ?1 AND nodes.name LIKE ?2 ESCAPE '\\'\n"
    "LIMIT ?3";

/// The ids of the nodes, of every repository, whose name lies in one of `ranges` ranges and
/// matches the LIKE pattern ?`pattern`; each range's low and high texts are bound from
/// ?`first_range` on. One search of the name index per range, the pattern tested on its entries.
inline std::string name_range_hits(int pattern, int first_range, size_t ranges) {
  std::string sql;
  for (size_t i = 0; i < ranges; ++i) {
    if (i > 0) sql += "\nUNION ALL\n";
    const int low = first_range + 2 * static_cast<int>(i);
    sql += "SELECT id FROM nodes WHERE name >= ?" + std::to_string(low) + " AND name < ?" +
           std::to_string(low + 1) + " AND name LIKE ?" + std::to_string(pattern) + " ESCAPE '\\'";
  }
  return sql;
}

/// The name-prefix statement driven by the name index (?1 repo_id, ?2 the escaped pattern, ?3
/// limit, the ranges from ?4): the rows of `kNamePrefixStatement` in its order, the qualified
/// names' (that statement walks the (repo_id, fqn) key).
inline std::string name_prefix_by_ranges(size_t ranges) {
  return "SELECT nodes.fqn, 1.0 as score, nodes.name, nodes.signature, nodes.kind, files.path\n"
         "FROM (" +
         name_range_hits(2, 4, ranges) +
         ") AS hit\n"
         "CROSS JOIN nodes ON nodes.id = hit.id\n"
         "CROSS JOIN files ON files.id = nodes.file_id\n"
         "WHERE nodes.repo_id = ?1\n"
         "ORDER BY nodes.fqn\n"
         "LIMIT ?3";
}

/// How many rows the hits of `name_range_hits` hold, counted up to ?2 (?1 the escaped pattern,
/// the ranges from ?3).
inline std::string name_range_hit_count(size_t ranges) {
  return "SELECT COUNT(*) FROM (" + name_range_hits(1, 3, ranges) + "\nLIMIT ?2)";
}

/// The fuzzy search's LIKE statement (?1 repo_id, ?2 the escaped pattern, ?3 row limit). The
/// search does not run it: it runs `kFuzzyScanStatement` once and matches the names in memory,
/// in the same row order (a test holds the two to the same results).
inline constexpr char kFuzzyStatement[] =
    "SELECT nodes.fqn, nodes.name, nodes.signature, nodes.kind, files.path\n"
    "FROM nodes\n"
    "JOIN files ON files.id = nodes.file_id\n"
    "WHERE nodes.repo_id = ?1 AND nodes.name LIKE ?2 ESCAPE '\\'\n"
    "LIMIT ?3";

/// The qualified name and name of every row of the fuzzy statement without the name test, in its
/// row order (?1 repo_id).
inline constexpr char kFuzzyScanStatement[] =
    "SELECT nodes.fqn, nodes.name\n"
    "FROM nodes\n"
    "JOIN files ON files.id = nodes.file_id\n"
    "WHERE nodes.repo_id = ?1";

/// One fuzzy hit's columns by its qualified name (?1 repo_id, ?2 fqn).
inline constexpr char kFuzzyHitStatement[] =
    "SELECT nodes.fqn, nodes.name, nodes.signature, nodes.kind, files.path\n"
    "FROM nodes\n"
    "JOIN files ON files.id = nodes.file_id\n"
    "WHERE nodes.repo_id = ?1 AND nodes.fqn = ?2";

/// The distinct node names of the repository (?1), in the order of their first qualified name.
/// The suggestions do not run it: it walks every node of the repository and reads each row. They
/// read `kAllNamesStatement` and order the few names they keep with `kFirstFqnStatement`, which
/// gives the same names in the same order (a test holds them to it).
inline constexpr char kNamesStatement[] = "SELECT DISTINCT name FROM nodes WHERE repo_id = ?1";

/// Every distinct node name of every repository, from the name index alone.
inline constexpr char kAllNamesStatement[] = "SELECT DISTINCT name FROM nodes";

/// The least qualified name of the repository's (?1) nodes called ?2, NULL when it has none; the
/// name index finds the rows ("+repo_id" keeps the planner off a walk of the repository's keys in
/// qualified-name order).
inline constexpr char kFirstFqnStatement[] =
    "SELECT MIN(fqn) FROM nodes WHERE name = ?2 AND +repo_id = ?1";

}  // namespace tw::store::search
