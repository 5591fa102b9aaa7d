#include "edge_extractor/typed_receivers.h"

#include "edge_extractor/own_types.h"
#include "languages/table.h"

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

// The import path of the Go package that `name` stands for in the file, or empty.
std::string_view imported_package(const Walk& w, std::string_view name) {
  if (!languages::folder_is_package(w.language) || name.empty()) return {};
  const auto it = w.imports.find(std::string(name));
  return it == w.imports.end() ? std::string_view() : std::string_view(it->second);
}

// Names the declared type as the owner of the call `e` of `member`; the type may still be one the
// file imports. A Go type written with its package (`b.Config`) is looked up in that package
// only, never taken for the caller's own type of that name.
void name_owner(Walk& w, const Declared& type, std::string member, PendingEdge& e) {
  e.pending = Pending::ImportedMember;
  e.key = std::string(type.type);
  e.member = std::move(member);
  e.typed_receiver = true;
  if (!languages::folder_is_package(w.language) || type.qualifier.empty()) return;
  const std::string_view package = imported_package(w, type.qualifier);
  if (package.empty()) {  // a package the file does not name: its type is none of the table's
    e.edge.target = FQN(foreign_member(type.qualifier, e.key, e.member));
    e.pending = Pending::None;
    e.key.clear();
    e.member.clear();
    return;
  }
  auto& shared = w.packages[package];
  if (!shared)
    shared = std::make_shared<const ReturnedCall>(ReturnedCall{{}, {}, std::string(package)});
  e.returned = shared;
}

// The receiver and the fields of a field call's receiver text (`self.buf`, `this->pool`), split
// at "." and "->"; empty when a part is not a plain name.
std::vector<std::string_view> receiver_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool dot = i < text.size() && text[i] == '.';
    const bool arrow = i + 1 < text.size() && text[i] == '-' && text[i + 1] == '>';
    if (i < text.size() && !dot && !arrow) continue;
    parts.push_back(text.substr(start, i - start));
    start = i + (arrow ? 2 : 1);
    if (arrow) ++i;
  }
  for (const std::string_view part : parts) {
    if (part.empty()) return {};
    for (const char c : part) {
      if (!is_name_byte(c)) return {};
    }
  }
  return parts;
}

// The type of a field call's receiver: the receiver's declared type (the enclosing type for
// `self` and `this`), then each field's declared type in the file's types in turn.
std::optional<Declared> field_receiver_type(const Walk& w, size_t scope,
                                            const std::vector<std::string_view>& parts) {
  if (parts.empty()) return std::nullopt;
  Declared type;
  if (parts[0] == "self" || parts[0] == "this") {
    const auto& owner = enclosing_type(w, scope);
    if (!owner) return std::nullopt;
    type.type = fqn_last_segment(*owner);
  } else {
    const auto declared = declared_type(w.declared, scope, parts[0]);
    if (!declared || declared->type.empty() || names_no_type(declared->type)) return std::nullopt;
    type = *declared;
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    // A type written with its package or namespace is not the file's own: its fields are unknown.
    if (!type.qualifier.empty()) return std::nullopt;
    const auto field = field_type(w.declared, type.type, parts[i]);
    if (!field || field->type.empty() || names_no_type(field->type)) return std::nullopt;
    type = *field;
  }
  return type;
}

}  // namespace

bool await_returned_type(const Walk& w, size_t scope, std::string_view callee, PendingEdge& e) {
  std::string_view owner;
  std::string_view package;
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
    } else if (const auto declared = declared_type(w.declared, scope, receiver)) {
      if (declared->type.empty()) return false;
      owner = declared->type;
    } else {
      // A Go package's function (`strings.NewReader`) is looked up in that package.
      package = imported_package(w, receiver);
      if (package.empty()) return false;
    }
    name = callee.substr(dot + 1);
  } else if (const size_t colons = callee.rfind("::"); colons != std::string_view::npos) {
    owner = named_type(callee.substr(0, colons));
    if (owner.empty()) return false;
    name = callee.substr(colons + 2);
  }
  if (name.empty() || name.find(':') != std::string_view::npos) return false;
  e.pending = Pending::ReturnedMember;
  e.returned = std::make_shared<const ReturnedCall>(
      ReturnedCall{std::string(name), std::string(owner), std::string(package)});
  return true;
}

void name_receiver_types(Walk& w) {
  for (const auto& [at, scope] : w.receiver_calls) {
    PendingEdge& e = w.out[at];
    const auto declared = declared_type(w.declared, scope, bare_receiver(e.key));
    if (!declared || names_no_type(declared->type)) continue;
    if (!declared->type.empty()) {
      name_owner(w, *declared, std::move(e.member), e);
    } else if (await_returned_type(w, scope, declared->call, e)) {
      e.key = std::string(bare_receiver(e.key));
    }
  }
}

void note_field_call(Walk& w, size_t at, size_t scope, std::string_view callee) {
  // Read from the end and no further than a field call's receiver reaches, a few plain names: in
  // a chain (x.f().f()...) the callee holds every call before it.
  size_t cut = std::string_view::npos;
  size_t after = 0;
  bool dot = false;
  size_t separators = 0;
  for (size_t i = callee.size(); i > 0;) {
    const char c = callee[i - 1];
    if (is_name_byte(c)) {
      --i;
      continue;
    }
    const bool arrow = c == '>' && i >= 2 && callee[i - 2] == '-';
    if (c != '.' && !arrow) return;
    const size_t at_separator = arrow ? i - 2 : i - 1;
    // Each part, the member's too, is a name.
    if (i == callee.size() || at_separator == 0 || !is_name_byte(callee[at_separator - 1])) return;
    if (++separators > kMostFields + 1) return;
    if (cut == std::string_view::npos) {
      cut = at_separator;
      after = i;
      dot = !arrow;
    }
    i = at_separator;
  }
  if (cut == std::string_view::npos) return;
  const std::string_view receiver = callee.substr(0, cut);
  const std::vector<std::string_view> parts = receiver_parts(receiver);
  // A call on the object itself names its own type's method already; a call on one name with "."
  // is a receiver call, typed by `name_receiver_types`.
  if (parts.size() == 1 && (dot || parts[0] == "this" || parts[0] == "self")) return;
  w.field_calls.push_back({at, scope, std::string(receiver), std::string(callee.substr(after))});
}

void name_field_types(Walk& w) {
  for (Walk::Chained& call : w.field_calls) {
    const std::vector<std::string_view> parts = receiver_parts(call.inner);
    if (parts.empty() || receiver_parts(call.member).size() != 1) continue;
    const auto type = field_receiver_type(w, call.scope, parts);
    if (!type) continue;
    PendingEdge& e = w.out[call.at];
    name_owner(w, *type, std::move(call.member), e);
    // A field's type is looked up among the table's types, not as the file imports its name (a
    // Rust `use` path is no symbol's name).
    if (e.pending == Pending::ImportedMember) e.pending = Pending::MemberOfSymbol;
  }
}

}  // namespace tw::edge_extractor
