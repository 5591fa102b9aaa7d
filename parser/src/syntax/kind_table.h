// Per-language tables of syntax-node kinds: which kinds make symbols, bodies, calls, imports,
// heritage clauses and scopes. Built once per (language, grammar) from the grammar's symbol
// names, so a lookup is one array access instead of a run of text comparisons. Immutable after
// construction; any thread may read them.
#pragma once

#include "tw/core/language.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <vector>

namespace tw::syntax {

/// Roles a node kind can play; several may hold at once.
enum KindFlag : uint32_t {
  kFunctionKind = 1u << 0,   // a function kind of the language
  kMethodKind = 1u << 1,     // the method kind of the language
  kClassKind = 1u << 2,      // a class kind of the language
  kImportKind = 1u << 3,     // an import kind of node extraction
  kEnumKind = 1u << 4,       // "enum_item", "enum_declaration"
  kInterfaceKind = 1u << 5,  // "interface_declaration"
  kTypeAliasKind = 1u << 6,  // "type_alias_declaration"
  kVariableKind = 1u << 7,   // "lexical_declaration", "variable_declaration"
  kMemberBody = 1u << 8,     // bodies whose children are class members
  kPassThrough = 1u << 9,    // walked through in place of being visited
  kBodyKind = 1u << 10,      // the body whose text is hashed
  kControlFlow = 1u << 11,   // counts towards complexity
  kBinaryExpression = 1u << 12,
  kCallKind = 1u << 13,        // makes a call edge
  kHeritageKind = 1u << 14,    // makes inherits/implements edges
  kEdgeImportKind = 1u << 15,  // makes import edges
  kCollectImport = 1u << 16,   // read into the file's import map
  kExportStatement = 1u << 17,
  kComment = 1u << 18,
  kMemberWrapper = 1u << 19,    // a member wrapper walked through inside a class (decorators)
  kConstructorKind = 1u << 20,  // a constructor that becomes a method of its class
  kTypeSpec = 1u << 21,         // one type of a grouped type declaration (Go)
  kTypedName = 1u << 22,  // declares variables, parameters or fields whose type calls may name
  // TypeScript and JavaScript:
  kFunctionValue = 1u << 23,     // an arrow function or function expression, named by its binding
  kScriptNamespace = 1u << 24,   // a namespace or module block, a scope of the names inside it
  kDeclaredFunction = 1u << 25,  // a function or method signature: a symbol where declared
                                 // (an abstract method's, everywhere)
  // A conditional block (#if, #ifdef and their branches) walked through inside a class; a member
  // that another branch already defines is left out.
  kMemberBranch = 1u << 26,
};

/// How a node names the scope it opens for its children (none for kinds that open no scope).
enum class ScopeRule : uint8_t {
  None,
  Function,  // function_declaration, function_definition, generator_function_declaration
  Arrow,     // arrow_function assigned to a variable
  MethodDefinition,
  MethodDeclaration,
  Constructor,      // a Java constructor
  ClassLike,        // class_declaration, class_definition
  OtherType,        // interface, enum, struct and record declarations
  GoType,           // type_declaration
  RustFunction,     // function_item
  RustType,         // struct_item, enum_item, trait_item
  RustImpl,         // impl_item
  CppClass,         // class_specifier, struct_specifier
  CppNamespace,     // namespace_definition
  FunctionValue,    // a TypeScript or JavaScript function expression bound to a name
  ScriptNamespace,  // a TypeScript namespace or module block
};

/// How the called name is read from a call node.
enum class CalleeRule : uint8_t {
  FirstChild,     // the text of the node's first child
  ObjectAndName,  // the "object" field, ".", the "name" field (Java method_invocation)
};

struct KindTable {
  Language language = Language::TypeScript;
  std::vector<uint32_t> flags;
  std::vector<ScopeRule> scopes;
  CalleeRule callee = CalleeRule::FirstChild;
  TSFieldId operator_field = 0;
  TSFieldId object_field = 0;
  TSFieldId name_field = 0;
  TSFieldId pattern_field = 0;

  uint32_t of(TSNode node) const {
    TSSymbol symbol = ts_node_symbol(node);
    return symbol < flags.size() ? flags[symbol] : 0;
  }
  bool has(TSNode node, uint32_t flag) const { return (of(node) & flag) != 0; }
  ScopeRule scope_of(TSNode node) const {
    TSSymbol symbol = ts_node_symbol(node);
    return symbol < scopes.size() ? scopes[symbol] : ScopeRule::None;
  }
};

/// The table of a language read with a grammar (TypeScript and JavaScript share their rows with
/// either the plain or the JSX grammar).
const KindTable& kind_table(Language language, const TSLanguage* grammar);

}  // namespace tw::syntax
