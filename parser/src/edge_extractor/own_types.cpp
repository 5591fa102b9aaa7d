#include "edge_extractor/own_types.h"

#include "tw/core/text.h"

#include "languages/adapter_util.h"

namespace tw::edge_extractor {
namespace {

// Enclosing scopes looked through, from a call's scope outwards, for the type around it, the type
// naming its bases, and the functions that may define the called name. A method's nested
// functions and lambdas lie well within it; the bound keeps a file nesting scopes thousands deep
// from making every call walk them all.
constexpr size_t kMostEnclosingTypes = 64;

// The nearest scope with an owner, enclosing `scope` or itself (0 when none does).
size_t enclosing_type_scope(const Walk& w, size_t scope) {
  for (size_t looked = 0; looked < kMostEnclosingTypes; ++looked) {
    if (w.owners[scope] || scope == 0) return scope;
    scope = w.declared.parents[scope];
  }
  return 0;
}

// The scope naming the bases of the type scope `type`: itself, or for a C++ method (whose scope
// names its class as owner) its class's own scope around it.
size_t scope_with_bases(const Walk& w, size_t type) {
  size_t scope = type;
  for (size_t looked = 0; looked < kMostEnclosingTypes && scope != 0; ++looked) {
    if (!w.bases[scope].empty() && w.owners[scope] == w.owners[type]) return scope;
    scope = w.declared.parents[scope];
  }
  return type;
}

// The method `member` of the type enclosing `scope` as the file defines it: the type's own, else
// that of a base the file defines. None when the file defines neither (or no type encloses it).
std::optional<std::string> own_type_method(const Walk& w, size_t scope, std::string_view member) {
  const size_t type = enclosing_type_scope(w, scope);
  const auto& owner = w.owners[type];
  if (!owner) return std::nullopt;
  std::string own = *owner + "::" + std::string(member);
  if (w.own.fqns.count(own) != 0) return own;
  const size_t cut = owner->rfind("::");
  const std::string beside = cut == std::string::npos ? std::string() : owner->substr(0, cut);
  for (const std::string& base : w.bases[scope_with_bases(w, type)]) {
    std::string inherited = beside + "::" + base + "::" + std::string(member);
    if (w.own.fqns.count(inherited) != 0) return inherited;
  }
  return std::nullopt;
}

// Where a call without an owner reaches a method of the enclosing class.
bool class_members_in_scope(Language language) {
  return language == Language::Java || language == Language::CSharp || language == Language::Cpp;
}

// The symbol of the file that a call without an owner names: a function in an enclosing
// function's or namespace's scope, then (Java, C#, C++) a method of the enclosing class or of a
// base the file defines, then a function of the file's top level. A class body is no scope that
// such a call sees in the other languages.
std::optional<std::string> own_function(const Walk& w, size_t scope, std::string_view name) {
  size_t at = scope;
  for (size_t looked = 0; looked < kMostEnclosingTypes && at != 0; ++looked) {
    const auto& text = w.scopes[at];
    const bool type = w.owners[at] && text && *w.owners[at] == *text;
    if (!type && text) {
      std::string nested = *text + "::" + std::string(name);
      if (w.own.fqns.count(nested) != 0) return nested;
    }
    at = w.declared.parents[at];
  }
  if (class_members_in_scope(w.language)) {
    if (auto method = own_type_method(w, scope, name)) return method;
  }
  std::string top = std::string(w.stem) + "::" + std::string(name);
  if (w.own.fqns.count(top) != 0) return top;
  return std::nullopt;
}

}  // namespace

const std::optional<std::string>& enclosing_type(const Walk& w, size_t scope) {
  return w.owners[enclosing_type_scope(w, scope)];
}

bool bind_to_own_type(const Walk& w, size_t scope, PendingEdge& e) {
  if (e.pending != Pending::None || (e.key != "self" && e.key != "this")) return true;
  const size_t type = enclosing_type_scope(w, scope);
  if (const auto& owner = w.owners[type]) {
    std::optional<std::string> own = own_type_method(w, scope, e.member);
    // An object has the members bound to it alone: another object's namesake is none of them.
    if (!own && w.objects[type]) return false;
    e.edge.target = FQN(own.value_or(*owner + "::" + e.member));
  }
  e.key.clear();
  e.member.clear();
  return true;
}

void bind_in_file(const Walk& w, size_t scope, PendingEdge& e) {
  if (e.pending != Pending::PlainName) return;
  auto target = own_function(w, scope, e.key);
  if (!target) return;
  e.edge.target = FQN(std::move(*target));
  e.pending = Pending::None;
  e.key.clear();
}

std::vector<std::string> base_names(TSNode node, std::string_view content, Language language) {
  std::vector<std::string> out;
  const auto add = [&](TSNode name) {
    const auto text = languages::util::node_text(name, content);
    if (!text) return;
    std::string_view bare = text::trim(*text);
    bare = bare.substr(0, bare.find('<'));
    if (const size_t cut = bare.find_last_of(".:"); cut != std::string_view::npos) {
      bare = bare.substr(cut + 1);
    }
    if (!bare.empty()) out.emplace_back(bare);
  };
  TSNode list{};
  if (language == Language::Python) {
    list = ts_node_child_by_field_name(node, "superclasses", 12);
  } else if (language == Language::Java) {
    list = ts_node_child_by_field_name(node, "superclass", 10);
  } else if (language == Language::Cpp) {
    for (const TSNode child : languages::util::children(node)) {
      if (std::string_view(ts_node_type(child)) == "base_class_clause") list = child;
    }
  }
  if (ts_node_is_null(list)) return out;
  for (uint32_t i = 0; i < ts_node_named_child_count(list); ++i) {
    const TSNode child = ts_node_named_child(list, i);
    const std::string_view kind = ts_node_type(child);
    if (kind == "identifier" || kind == "attribute" || kind == "type_identifier" ||
        kind == "qualified_identifier" || kind == "template_type" || kind == "generic_type" ||
        kind == "scoped_type_identifier") {
      add(child);
    }
  }
  return out;
}

bool opens_type(syntax::ScopeRule rule) {
  using syntax::ScopeRule;
  return rule == ScopeRule::ClassLike || rule == ScopeRule::OtherType ||
         rule == ScopeRule::RustType || rule == ScopeRule::RustImpl || rule == ScopeRule::CppClass;
}

}  // namespace tw::edge_extractor
