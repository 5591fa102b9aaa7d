/*
 * Works out the qualified name a syntax node opens as a scope for the nodes below it.
 * `determine_scope` is the entry point: a method declaration goes to `method_declaration_scope`,
 * and every other rule goes through `rule_name`, which picks a language adapter's name reader and
 * falls back to the generic child lookups via `either`. The bare name is then joined to the
 * enclosing scope or the file stem by `make_fqn`. `context.scope` must point to a live optional,
 * since it is dereferenced on every named path.
 */
#include "edge_extractor/scopes.h"

#include "tw/parser/edge_extractor.h"

#include "languages/adapter_util.h"
#include "languages/c_lang.h"
#include "languages/cpp_lang.h"
#include "languages/csharp.h"
#include "languages/go_lang.h"
#include "languages/java.h"
#include "languages/python.h"
#include "languages/rust_lang.h"
#include "languages/typescript.h"

namespace tw::edge_extractor {
namespace {

namespace lang = languages;
using syntax::ScopeRule;

using NameFn = std::optional<std::string> (*)(TSNode, std::string_view);

// Falls back to `second` only when `first` gives no name, so an adapter's answer always wins over
// the generic lookup.
std::optional<std::string> either(NameFn first, NameFn second, TSNode node,
                                  std::string_view content) {
  if (auto name = first(node, content)) return name;
  return second(node, content);
}

// Python, Go, C and C++ read the name through their adapters; every other language takes the first
// direct identifier or property_identifier child.
std::optional<std::string> function_scope_name(TSNode node, const ScopeContext& c) {
  switch (c.language) {
    case Language::Python:
      return lang::python::function_name(node, c.content);
    case Language::Go:
      return lang::go_lang::function_name(node, c.content);
    case Language::C:
      return lang::c_lang::function_name(node, c.content);
    case Language::Cpp:
      return lang::cpp_lang::function_name(node, c.content);
    default:
      return find_identifier(node, c.content);
  }
}

// `class_like` matters only for Python: an OtherType node there skips the Python adapter and uses
// the generic lookup. Java and C# use their adapters for either rule.
std::optional<std::string> class_scope_name(TSNode node, const ScopeContext& c, bool class_like) {
  switch (c.language) {
    case Language::Python:
      if (class_like) return lang::python::class_name(node, c.content);
      break;
    case Language::Java:
      return lang::java::class_name(node, c.content);
    case Language::CSharp:
      return lang::csharp::class_name(node, c.content);
    default:
      break;
  }
  return either(find_type_name, find_identifier, node, c.content);
}

// The scope of a method declaration. A Go method is named under its receiver's type, like the
// method node it makes.
std::optional<std::string> method_declaration_scope(TSNode node, const ScopeContext& c) {
  // A Go method with a receiver ignores the enclosing scope: stem "pkg", receiver type "Server"
  // and name "Run" give "pkg::Server::Run". Without a receiver type it nests under the scope like
  // any other method.
  if (c.language == Language::Go) {
    auto name = lang::go_lang::method_name(node, c.content);
    if (!name) return std::nullopt;
    if (auto receiver = lang::go_lang::receiver_type_name(node, c.content)) {
      return std::string(c.stem) + "::" + *receiver + "::" + *name;
    }
    return make_fqn(c.stem, *c.scope, *name);
  }
  // C# tries its function-name reader first; every other language tries Java's method-name reader,
  // and both fall back to the first identifier child.
  std::optional<std::string> name =
      c.language == Language::CSharp
          ? either(lang::csharp::function_name, find_identifier, node, c.content)
          : either(lang::java::method_name, find_identifier, node, c.content);
  if (!name) return std::nullopt;
  return make_fqn(c.stem, *c.scope, *name);
}

std::optional<std::string> rule_name(ScopeRule rule, TSNode node, const ScopeContext& c) {
  switch (rule) {
    case ScopeRule::None:
      return std::nullopt;
    case ScopeRule::Function:
      return function_scope_name(node, c);
    case ScopeRule::Arrow:
      // An arrow function is named only by the declarator it is bound to: `const f = () => 1`
      // gives "f", while an arrow passed as an argument opens no named scope.
      if (ts_node_is_null(c.parent) ||
          std::string_view(ts_node_type(c.parent)) != "variable_declarator") {
        return std::nullopt;
      }
      return find_identifier(c.parent, c.content);
    case ScopeRule::MethodDefinition:
      return find_identifier(node, c.content);
    case ScopeRule::MethodDeclaration:
      // Unreachable through `determine_scope`, which routes this rule to
      // `method_declaration_scope` before calling here.
      return std::nullopt;  // handled by the caller
    case ScopeRule::Constructor:
      return either(lang::java::method_name, find_identifier, node, c.content);
    case ScopeRule::ClassLike:
      return class_scope_name(node, c, /*class_like=*/true);
    case ScopeRule::OtherType:
      return class_scope_name(node, c, /*class_like=*/false);
    case ScopeRule::GoType:
      return either(lang::go_lang::type_name, find_type_name, node, c.content);
    case ScopeRule::RustFunction:
      return either(lang::rust_lang::function_name, find_identifier, node, c.content);
    case ScopeRule::RustType:
      return either(lang::rust_lang::type_name, find_type_name, node, c.content);
    case ScopeRule::RustImpl:
      return lang::rust_lang::impl_owner_name(node, c.content);
    case ScopeRule::CppClass:
      return either(lang::cpp_lang::class_name, find_type_name, node, c.content);
    case ScopeRule::CppNamespace:
      return lang::cpp_lang::namespace_name(node, c.content);
    case ScopeRule::FunctionValue:
      return std::nullopt;  // named by the symbol its binding made
    case ScopeRule::ScriptNamespace:
      return lang::typescript::namespace_name(node, c.content);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_type_name(TSNode node, std::string_view content) {
  return lang::util::first_child_text(node, content, {"identifier", "type_identifier"});
}

std::optional<std::string> find_identifier(TSNode node, std::string_view content) {
  return lang::util::first_child_text(node, content, {"identifier", "property_identifier"});
}

std::optional<std::string> determine_scope(ScopeRule rule, TSNode node,
                                           const ScopeContext& context) {
  // This check must come before `rule_name`, which gives no name for this rule.
  if (rule == ScopeRule::MethodDeclaration) return method_declaration_scope(node, context);
  auto name = rule_name(rule, node, context);
  if (!name) return std::nullopt;
  // An impl block names its type at the top of the file, as the methods it holds are named.
  if (rule == ScopeRule::RustImpl) return make_fqn(context.stem, std::nullopt, *name);
  // With scope "a::B" and name "run" this gives "a::B::run"; at file level it gives "stem::run".
  return make_fqn(context.stem, *context.scope, *name);
}

}  // namespace tw::edge_extractor
