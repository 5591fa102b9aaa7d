#include "tw/parser/edge_extractor.h"

#include "edge_extractor/pending.h"
#include "edge_extractor/receivers.h"

#include <algorithm>

namespace tw::edge_extractor {
namespace {

// The name of the type that the call awaited by `e` returns, when the table knows the called
// symbol and its declared return type names a type ("Self" names the method's owner).
std::optional<std::string> returned_type(const ParseSymbolTable& symbols, const PendingEdge& e,
                                         std::string_view stem, uint64_t order) {
  const ReturnedCall& call = *e.returned;
  std::string fqn;
  if (call.owner.empty()) {
    fqn = symbols.resolve_before(call.name, stem, order);
  } else {
    const auto* fqns = symbols.symbols_of(call.name);
    if (fqns == nullptr) return std::nullopt;
    const std::string tail = "::" + call.owner + "::" + call.name;
    size_t found = 0;
    for (const RegisteredSymbol& candidate : *fqns) {
      if (!candidate.fqn.ends_with(tail) || candidate.fqn == fqn) continue;
      fqn = candidate.fqn;
      ++found;
    }
    if (found != 1) return std::nullopt;
  }
  const auto returned = symbols.return_type_of(call.name, fqn);
  if (!returned) return std::nullopt;
  std::string_view type = named_type(*returned);
  if (type == "Self") type = call.owner;
  if (type.empty()) return std::nullopt;
  return std::string(type);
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
        if (auto type = returned_type(symbols, e, stem, order)) {
          e.edge.target = FQN(*type + "::" + e.member);
          break;
        }
        if (e.key.empty()) break;  // a call on a call's result keeps the target it was given
        [[fallthrough]];
      case Pending::MemberOfSymbol: {
        // A receiver that names neither a symbol nor a type is a value of unknown type: its call
        // keeps the receiver as written (`worker.join`), which names no symbol's member either.
        // A type is named as a call is: its own file's or package's first (Go: only those).
        const auto* fqns = symbols.symbols_of(e.key);
        if (fqns != nullptr && !fqns->empty()) {
          const RegisteredSymbol* type =
              symbols.resolve_type(e.key, path, /*package_only=*/language == Language::Go);
          if (type == nullptr) continue;
          const RegisteredSymbol* method = symbols.member_of(*type, e.member);
          e.edge.target = FQN(method != nullptr ? method->fqn : type->fqn + "::" + e.member);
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
            (language != Language::Go || symbols.package_function(e.key, path) == nullptr)) {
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
