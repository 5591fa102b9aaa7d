#include "edge_extractor/typed_receivers.h"

#include "edge_extractor/own_types.h"

#include <memory>

namespace tw::edge_extractor {
namespace {

// A receiver written through the object itself (`this->packer`) is looked up by its bare name.
std::string_view bare_receiver(std::string_view receiver) {
  constexpr std::string_view kThrough = "this->";
  return receiver.starts_with(kThrough) ? receiver.substr(kThrough.size()) : receiver;
}

// TypeScript's types that say nothing of a value's members: a call on such a value is a call on
// the value itself.
bool names_no_type(std::string_view type) {
  return type == "any" || type == "unknown" || type == "object";
}

}  // namespace

bool await_returned_type(const Walk& w, size_t scope, std::string_view callee, PendingEdge& e) {
  std::string_view owner;
  std::string_view name = callee;
  if (const size_t dot = callee.rfind('.'); dot != std::string_view::npos) {
    const std::string_view receiver = callee.substr(0, dot);
    if (receiver.find_first_of(".:") != std::string_view::npos) return false;
    if (receiver == "self" || receiver == "this") {
      const auto& type = enclosing_type(w, scope);
      if (!type) return false;
      owner = *type;
      if (const size_t colons = owner.rfind("::"); colons != std::string_view::npos) {
        owner = owner.substr(colons + 2);
      }
    } else {
      const auto declared = declared_type(w.declared, scope, receiver);
      if (!declared || declared->type.empty()) return false;
      owner = declared->type;
    }
    name = callee.substr(dot + 1);
  } else if (const size_t colons = callee.rfind("::"); colons != std::string_view::npos) {
    owner = named_type(callee.substr(0, colons));
    if (owner.empty()) return false;
    name = callee.substr(colons + 2);
  }
  if (name.empty() || name.find(':') != std::string_view::npos) return false;
  e.pending = Pending::ReturnedMember;
  e.returned =
      std::make_shared<const ReturnedCall>(ReturnedCall{std::string(name), std::string(owner)});
  return true;
}

void name_receiver_types(Walk& w) {
  for (const auto& [at, scope] : w.receiver_calls) {
    PendingEdge& e = w.out[at];
    const auto declared = declared_type(w.declared, scope, bare_receiver(e.key));
    if (!declared || names_no_type(declared->type)) continue;
    if (!declared->type.empty()) {
      e.key = std::string(declared->type);
      e.typed_receiver = true;
    } else if (await_returned_type(w, scope, declared->call, e)) {
      e.key = std::string(bare_receiver(e.key));
    }
  }
}

}  // namespace tw::edge_extractor
