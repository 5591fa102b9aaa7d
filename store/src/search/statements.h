// Private: the statements of the symbol searches.
#pragma once

namespace tw::store::search {

/// ?1 the MATCH text, ?2 repo_id, ?3 limit; best bm25 first.
inline constexpr char kFullTextStatement[] =
    "SELECT nodes.fqn, bm25(nodes_fts, 1.0, 2.0, 1.5, 0.5) as score,\n"
    "nodes.name, nodes.signature, nodes.kind, files.path\n"
    "FROM nodes_fts\n"
    "JOIN nodes ON nodes.id = nodes_fts.rowid\n"
    "JOIN files ON files.id = nodes.file_id\n"
    "WHERE nodes_fts MATCH ?1 AND nodes.repo_id = ?2\n"
    "ORDER BY score\n"
    "LIMIT ?3";

/// ?1 repo_id, ?2 the escaped LIKE pattern, ?3 limit.
inline constexpr char kNamePrefixStatement[] =
    "SELECT nodes.fqn, 1.0 as score, nodes.name, nodes.signature, nodes.kind, files.path\n"
    "FROM nodes\n"
    "JOIN files ON files.id = nodes.file_id\n"
    "WHERE nodes.repo_id = ?1 AND nodes.name LIKE ?2 ESCAPE '\\'\n"
    "LIMIT ?3";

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

inline constexpr char kNamesStatement[] = "SELECT DISTINCT name FROM nodes WHERE repo_id = ?1";

}  // namespace tw::store::search
