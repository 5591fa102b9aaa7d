#include "tw/parser/edge_extractor.h"

#include "edge_extractor/pending.h"
#include "edge_extractor/receivers.h"
#include "languages/table.h"

#include <algorithm>

namespace tw::edge_extractor {
namespace {

// The member `member` of the type `type` as the table holds it, or the type's FQN "::" member.
std::string member_target(const ParseSymbolTable& symbols, const RegisteredSymbol& type,
                          std::string_view member) {
  const RegisteredSymbol* method = symbols.member_of(type, member);
  return method != nullptr ? method->fqn : type.fqn + "::" + std::string(member);
}

// The symbol the call awaited by `e` calls, when the table knows it: a function of the package it
// was called through (Go's `strings.NewReader`), a function of the caller's file or folder, the
// function a plain name resolves to, or the one method of its name on the receiver's type.
const RegisteredSymbol* called_symbol(const ParseSymbolTable& symbols, const ReturnedCall& call,
                                      std::string_view stem, std::string_view path,
                                      uint64_t order) {
  if (!call.package.empty()) return symbols.in_package(call.name, call.package, false);
  const auto* fqns = symbols.symbols_of(call.name);
  if (fqns == nullptr) return nullptr;
  if (call.owner.empty()) {
    if (const RegisteredSymbol* own = symbols.package_function(call.name, path)) return own;
    const std::string fqn = symbols.resolve_before(call.name, stem, order);
    for (const RegisteredSymbol& candidate : *fqns) {
      if (candidate.fqn == fqn) return &candidate;
    }
    return nullptr;
  }
  const std::string tail = "::" + call.owner + "::" + call.name;
  const RegisteredSymbol* found = nullptr;
  for (const RegisteredSymbol& candidate : *fqns) {
    if (!candidate.fqn.ends_with(tail) || (found != nullptr && candidate.fqn == found->fqn)) {
      continue;
    }
    if (found != nullptr) return nullptr;  // two types of that name: neither is sure
    found = &candidate;
  }
  return found;
}

// The target of the call awaited by `e`: the member of the type that the called symbol's declared
// return type names ("Self" names the method's owner), as the called symbol's file or folder
// declares that type; else the type's name "::" member. None when the table knows neither the
// called symbol nor its declared return type.
std::optional<std::string> returned_target(const ParseSymbolTable& symbols, const PendingEdge& e,
                                           std::string_view stem, std::string_view path,
                                           uint64_t order, Language language) {
  const ReturnedCall& call = *e.returned;
  const RegisteredSymbol* called = called_symbol(symbols, call, stem, path, order);
  if (called == nullptr) return std::nullopt;
  const auto returned = symbols.return_type_of(call.name, called->fqn);
  if (!returned) return std::nullopt;
  auto [qualifier, type] = split_named_type(*returned);
  if (type == "Self") type = call.owner;
  if (type.empty()) return std::nullopt;
  // A Go result type written with its package lies in a package the caller's file may not name.
  if (languages::folder_is_package(language) && !qualifier.empty()) {
    return foreign_member(qualifier, type, e.member);
  }
  if (qualifier.empty()) {
    if (const RegisteredSymbol* owner =
            symbols.resolve_type(type, symbols.path_of(*called), /*package_only=*/true)) {
      return member_target(symbols, *owner, e.member);
    }
  }
  return std::string(type) + "::" + e.member;
}

}  // namespace

std::string untied_call_target(std::string_view name) { return "::" + std::string(name); }

std::vector<CodeEdge> resolve_edges(std::vector<PendingEdge> edges, const ParseSymbolTable& symbols,
                                    std::string_view stem, std::string_view path, Language language,
                                    uint64_t order) {
  std::vector<CodeEdge> out;
  out.reserve(edges.size());
  for (PendingEdge& e : edges) {
    switch (e.pending) {
      case Pending::None:
      case Pending::ImportedMember:
      case Pending::ImportedBase:
        break;
      case Pending::ReturnedMember:
        if (auto target = returned_target(symbols, e, stem, path, order, language)) {
          e.edge.target = FQN(std::move(*target));
          break;
        }
        if (e.key.empty()) break;  // a call on a call's result keeps the target it was given
        [[fallthrough]];
      case Pending::MemberOfSymbol: {
        // A Go receiver's type written with its package is that package's, never a namesake.
        if (e.returned && e.returned->name.empty() && !e.returned->package.empty()) {
          const std::string& package = e.returned->package;
          const RegisteredSymbol* type = symbols.in_package(e.key, package, false);
          e.edge.target = FQN(type != nullptr ? member_target(symbols, *type, e.member)
                                              : foreign_member(package, e.key, e.member));
          break;
        }
        // A receiver that names neither a symbol nor a type is a value of unknown type: its call
        // keeps the receiver as written (`worker.join`), which names no symbol's member either.
        // A type is named as a call is: its own file's or package's first (Go: only those).
        const auto* fqns = symbols.symbols_of(e.key);
        if (fqns != nullptr && !fqns->empty()) {
          const RegisteredSymbol* type = symbols.resolve_type(
              e.key, path, /*package_only=*/languages::folder_is_package(language));
          if (type == nullptr) continue;
          e.edge.target = FQN(member_target(symbols, *type, e.member));
        } else {
          e.edge.target = FQN(e.key + (e.typed_receiver ? "::" : ".") + e.member);
        }
        break;
      }
      case Pending::MemberOfValue: {
        // A script's objects are named by the variables that hold them: `app.use()` names the
        // member `use` of an object `app`, wherever it was attached.
        const auto* fqns = symbols.symbols_of(e.key);
        std::string target = e.key + "::" + e.member;
        if (fqns != nullptr && !fqns->empty()) {
          std::string member = fqns->front().fqn + "::" + e.member;
          const auto* members = symbols.symbols_of(e.member);
          if (members != nullptr &&
              std::any_of(members->begin(), members->end(),
                          [&member](const auto& entry) { return entry.fqn == member; })) {
            target = std::move(member);
          }
        }
        e.edge.target = FQN(std::move(target));
        break;
      }
      case Pending::PlainName: {
        // A builtin's name calls the language's own function, unless the file imports the name
        // or (Go) a file of its package defines it; the file's own definition bound it already.
        if (e.builtin_name && e.member.empty() &&
            (!languages::folder_is_package(language) ||
             symbols.package_function(e.key, path) == nullptr)) {
          continue;
        }
        // `member` holds the module the file imports the name from, if it does.
        const auto* fqns = symbols.symbols_of(e.key);
        std::optional<std::string_view> imported;
        if (!e.member.empty()) imported = e.member;
        if ((fqns == nullptr || fqns->empty()) && !imported) {
          e.edge.target = FQN(symbols.resolve_before(e.key, stem, order));
          break;
        }
        auto target = symbols.resolve_call(
            e.key, path, imported,
            /*link_wide=*/language == Language::C || language == Language::Cpp);
        // A name of no function the call can see (a builtin, another type's method) is kept as
        // the global name, which ties to no symbol: a later run that defines the name anew finds
        // the call by it.
        e.edge.target = FQN(target ? std::move(*target) : untied_call_target(e.key));
        break;
      }
      case Pending::BaseType: {
        const auto* fqns = symbols.symbols_of(e.key);
        e.edge.target = FQN(fqns != nullptr && !fqns->empty() ? fqns->front().fqn : e.key);
        break;
      }
    }
    out.push_back(std::move(e.edge));
  }
  return out;
}

}  // namespace tw::edge_extractor
