#include "incremental.h"

#include "tw/core/text.h"

namespace tw::index::incremental {
namespace {

bool same_symbols(const std::vector<SymbolSeed>& a, const std::vector<SymbolSeed>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].fqn != b[i].fqn) return false;
  }
  return true;
}

void add_all(const std::vector<SymbolSeed>& symbols, Affected& affected) {
  for (const SymbolSeed& s : symbols) {
    affected.names.insert(s.name);
    affected.fqns.insert(s.fqn);
  }
}

}  // namespace

SymbolsByFile group_by_file(std::vector<NodeSymbol> symbols) {
  SymbolsByFile by_file;
  for (NodeSymbol& s : symbols) {
    by_file[s.file_path].push_back({std::move(s.name), std::move(s.fqn)});
  }
  return by_file;
}

std::vector<SymbolSeed> symbols_of(const std::vector<CodeNode>& nodes) {
  std::vector<SymbolSeed> symbols;
  symbols.reserve(nodes.size());
  for (const CodeNode& node : nodes) symbols.push_back({node.name, node.fqn.text});
  return symbols;
}

std::vector<SymbolSeed> seed_in_order(const std::vector<std::string>& paths,
                                      const SymbolsByFile& stored, const SymbolsByFile& replaced) {
  std::vector<SymbolSeed> seed;
  for (const std::string& path : paths) {
    const auto fresh = replaced.find(path);
    const SymbolsByFile::const_iterator source =
        fresh != replaced.end() ? fresh : stored.find(path);
    if (source == stored.end()) continue;
    seed.insert(seed.end(), source->second.begin(), source->second.end());
  }
  return seed;
}

void add_changes(const std::string& path, const SymbolsByFile& stored, const SymbolsByFile& fresh,
                 Affected& affected) {
  static const std::vector<SymbolSeed> kNone;
  const auto old_it = stored.find(path);
  const auto new_it = fresh.find(path);
  const std::vector<SymbolSeed>& before = old_it == stored.end() ? kNone : old_it->second;
  const std::vector<SymbolSeed>& after = new_it == fresh.end() ? kNone : new_it->second;
  if (same_symbols(before, after)) return;
  add_all(before, affected);
  add_all(after, affected);
}

bool refers_to(std::string_view target, const Affected& affected) {
  for (size_t end = target.find("::"); end != std::string_view::npos;
       end = target.find("::", end + 2)) {
    if (affected.fqns.count(target.substr(0, end)) != 0) return true;
  }
  if (affected.fqns.count(target) != 0) return true;
  size_t pos = 0;
  while (pos <= target.size()) {
    size_t end = target.find("::", pos);
    if (end == std::string_view::npos) end = target.size();
    if (affected.names.count(target.substr(pos, end - pos)) != 0) return true;
    pos = end + 2;
  }
  return false;
}

Result<std::unordered_set<std::string>, DbError> dependent_files(Database& db, int64_t repo_id,
                                                                 const Affected& affected) {
  std::unordered_set<std::string> files;
  Result<Statement, DbError> statement = db.prepare_cached(
      "SELECT file_path, target_fqn FROM edges WHERE repo_id = ?1 AND file_path IS NOT NULL");
  if (!statement) return fail(std::move(statement).error());
  statement->bind_int64(1, repo_id);
  for (;;) {
    Result<bool, DbError> row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    Result<std::string_view, DbError> target = statement->column_text_view(1);
    if (!target) return fail(std::move(target).error());
    if (!refers_to(*target, affected)) continue;
    Result<std::string, DbError> path = statement->column_text(0);
    if (!path) return fail(std::move(path).error());
    files.insert(std::move(*path));
  }
  return files;
}

}  // namespace tw::index::incremental
