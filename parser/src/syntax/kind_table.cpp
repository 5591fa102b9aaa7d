/*
 * Precomputes, for each language, a table indexed by grammar symbol id that holds kind flags and a
 * scope rule for each symbol, so a node's kinds can be found from its symbol id. build walks every
 * symbol name of a grammar, combines the language's row of kind sets with the fixed kind lists
 * here, and looks up the field ids it needs. All tables, including TypeScript and JavaScript on
 * the TSX grammar, are built together on the first call to kind_table and then shared.
 */
#include "syntax/kind_table.h"

#include "tw/core/check.h"
#include "tw/parser/languages.h"

#include "languages/table.h"

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace tw::syntax {
namespace {

using languages::LanguageRow;

// These lists mix kind names from several grammars; a name a grammar lacks never matches any of
// its symbols, so one list serves every language.
constexpr std::string_view kMemberBodies[] = {"class_body",       "object_type",
                                              "enum_body",        "block",
                                              "declaration_list", "field_declaration_list"};
constexpr std::string_view kMemberBranches[] = {"preproc_if", "preproc_ifdef", "preproc_elif",
                                                "preproc_elifdef", "preproc_else"};
constexpr std::string_view kPassThroughs[] = {"export_statement", "program"};
constexpr std::string_view kControlFlows[] = {"if_statement",
                                              "elif_clause",
                                              "else_clause",
                                              "for_statement",
                                              "for_in_statement",
                                              "while_statement",
                                              "switch_statement",
                                              "case_clause",
                                              "catch_clause",
                                              "except_clause",
                                              "rescue",
                                              "match_arm",
                                              "match_expression",
                                              "if_expression",
                                              "for_expression",
                                              "while_expression",
                                              "loop_expression",
                                              "try_expression",
                                              "switch_expression",
                                              "ternary_expression",
                                              "conditional_expression"};
constexpr std::string_view kHeritages[] = {"base_list",         "superclass",
                                           "class_heritage",    "extends_clause",
                                           "implements_clause", "base_class_clause"};
constexpr std::string_view kEdgeImports[] = {
    "import_statement", "import_from_statement", "import_declaration", "use_declaration",
    "using_directive",  "using_declaration",     "preproc_include"};

// A linear search, which is enough for lists of a few dozen names that are read once per symbol at
// build time.
bool in(std::string_view kind, std::span<const std::string_view> kinds) {
  for (std::string_view k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

// The declarations whose names a call's receiver may be, per language.
bool declares_typed_name(Language language, std::string_view kind) {
  // Each language has its own list because grammars name the same construct differently, for
  // example "parameter" in C# and Rust against "formal_parameter" in Java.
  static constexpr std::string_view kCSharp[] = {"variable_declaration", "parameter",
                                                 "foreach_statement", "catch_declaration"};
  static constexpr std::string_view kJava[] = {"local_variable_declaration", "field_declaration",
                                               "formal_parameter", "enhanced_for_statement",
                                               "catch_formal_parameter"};
  static constexpr std::string_view kScript[] = {"variable_declarator", "required_parameter",
                                                 "optional_parameter", "for_in_statement"};
  static constexpr std::string_view kRust[] = {"let_declaration", "parameter", "field_declaration"};
  static constexpr std::string_view kGo[] = {"short_var_declaration", "var_spec",
                                             "parameter_declaration", "field_declaration"};
  static constexpr std::string_view kCpp[] = {"field_declaration", "declaration",
                                              "parameter_declaration"};
  switch (language) {
    case Language::CSharp:
      return in(kind, kCSharp);
    case Language::Java:
      return in(kind, kJava);
    case Language::TypeScript:
    case Language::JavaScript:
      return in(kind, kScript);
    case Language::Rust:
      return in(kind, kRust);
    case Language::Go:
      return in(kind, kGo);
    case Language::Cpp:
      return in(kind, kCpp);
    // Python, C and any other language get no kTypedName at all.
    default:
      return false;
  }
}

// Chooses the rule from the kind name alone, whatever the language; build later overrides it for
// constructors, script namespaces and function values.
ScopeRule scope_rule(std::string_view kind) {
  struct Row {
    std::string_view kind;
    ScopeRule rule;
  };
  static constexpr Row kRows[] = {
      {"function_declaration", ScopeRule::Function},
      {"function_definition", ScopeRule::Function},
      {"generator_function_declaration", ScopeRule::Function},
      {"arrow_function", ScopeRule::Arrow},
      {"method_definition", ScopeRule::MethodDefinition},
      {"method_declaration", ScopeRule::MethodDeclaration},
      {"class_declaration", ScopeRule::ClassLike},
      {"class_definition", ScopeRule::ClassLike},
      {"abstract_class_declaration", ScopeRule::ClassLike},
      {"interface_declaration", ScopeRule::OtherType},
      {"enum_declaration", ScopeRule::OtherType},
      {"struct_declaration", ScopeRule::OtherType},
      {"record_declaration", ScopeRule::OtherType},
      {"type_declaration", ScopeRule::GoType},
      {"function_item", ScopeRule::RustFunction},
      {"struct_item", ScopeRule::RustType},
      {"enum_item", ScopeRule::RustType},
      {"trait_item", ScopeRule::RustType},
      {"impl_item", ScopeRule::RustImpl},
      {"class_specifier", ScopeRule::CppClass},
      {"struct_specifier", ScopeRule::CppClass},
      {"namespace_definition", ScopeRule::CppNamespace},
  };
  for (const Row& row : kRows) {
    if (row.kind == kind) return row.rule;
  }
  return ScopeRule::None;
}

// Each flag is set on its own, so one kind can carry several: "class_body" gets both kMemberBody
// and kBodyKind.
uint32_t flags_of(std::string_view kind, const LanguageRow& row) {
  uint32_t f = 0;
  auto set = [&](bool on, uint32_t flag) {
    if (on) f |= flag;
  };
  set(row.functions.contains(kind), kFunctionKind);
  set(row.methods.contains(kind), kMethodKind);
  set(row.classes.contains(kind), kClassKind);
  set(row.imports.contains(kind), kImportKind);
  set(kind == "enum_item" || kind == "enum_declaration", kEnumKind);
  set(kind == "interface_declaration", kInterfaceKind);
  set(kind == "type_alias_declaration", kTypeAliasKind);
  set(kind == "lexical_declaration" || kind == "variable_declaration", kVariableKind);
  set(in(kind, kMemberBodies) || row.member_bodies.contains(kind), kMemberBody);
  set(in(kind, kPassThroughs), kPassThrough);
  set(row.bodies.contains(kind) || kind == "class_body", kBodyKind);
  set(in(kind, kControlFlows), kControlFlow);
  set(kind == "binary_expression", kBinaryExpression);
  set(row.calls.contains(kind), kCallKind);
  set(in(kind, kHeritages), kHeritageKind);
  set(in(kind, kEdgeImports), kEdgeImportKind);
  set(row.collect_imports.contains(kind), kCollectImport);
  set(kind == "export_statement", kExportStatement);
  set(kind == "comment", kComment);
  set(row.member_wrappers.contains(kind), kMemberWrapper);
  set(in(kind, kMemberBranches), kMemberBranch);
  set(row.constructors.contains(kind), kConstructorKind);
  set(row.type_specs.contains(kind), kTypeSpec);
  // These three flags apply only to rows marked as scripts, so the same kind names in other
  // grammars stay unflagged.
  const bool script = row.script;
  set(script && (kind == "arrow_function" || kind == "function_expression" ||
                 kind == "generator_function"),
      kFunctionValue);
  set(script && (kind == "internal_module" || kind == "module"), kScriptNamespace);
  set(script && (kind == "function_signature" || kind == "method_signature" ||
                 kind == "abstract_method_signature"),
      kDeclaredFunction);
  return f;
}

// Gives 0 when the grammar has no field of that name.
TSFieldId field(const TSLanguage* grammar, std::string_view name) {
  return ts_language_field_id_for_name(grammar, name.data(), static_cast<uint32_t>(name.size()));
}

KindTable build(Language language, const TSLanguage* grammar) {
  KindTable table;
  table.language = language;
  const LanguageRow& row = languages::row_of(language);
  // Sizing both vectors to the symbol count lets any symbol id index them directly.
  const uint32_t count = ts_language_symbol_count(grammar);
  table.flags.resize(count);
  table.scopes.resize(count);
  for (uint32_t symbol = 0; symbol < count; ++symbol) {
    const char* name = ts_language_symbol_name(grammar, static_cast<TSSymbol>(symbol));
    // A symbol without a name keeps no flags and a value-initialized scope rule.
    if (name == nullptr) continue;
    table.flags[symbol] = flags_of(name, row);
    if (declares_typed_name(language, name)) table.flags[symbol] |= kTypedName;
    // A constructor kind takes the Constructor rule before any name-based rule.
    table.scopes[symbol] =
        (table.flags[symbol] & kConstructorKind) != 0 ? ScopeRule::Constructor : scope_rule(name);
    // A script namespace always wins, while a function value only fills an empty rule:
    // "arrow_function" keeps Arrow from scope_rule, but "function_expression" has none and becomes
    // FunctionValue.
    if ((table.flags[symbol] & kScriptNamespace) != 0) {
      table.scopes[symbol] = ScopeRule::ScriptNamespace;
    } else if ((table.flags[symbol] & kFunctionValue) != 0 &&
               table.scopes[symbol] == ScopeRule::None) {
      table.scopes[symbol] = ScopeRule::FunctionValue;
    }
  }
  // Field ids are looked up once here; each is 0 where the grammar lacks that field.
  table.callee = row.callee;
  table.operator_field = field(grammar, "operator");
  table.object_field = field(grammar, "object");
  table.name_field = field(grammar, "name");
  table.pattern_field = field(grammar, "pattern");
  return table;
}

// Position i of plain holds the table of kAllLanguages[i], but kind_table reads it at the enum's
// numeric value, so both orders must agree.
struct AllTables {
  std::array<KindTable, kAllLanguages.size()> plain;
  KindTable typescript_jsx;
  KindTable javascript_jsx;
};

AllTables build_all() {
  AllTables all;
  for (size_t i = 0; i < kAllLanguages.size(); ++i) {
    auto grammar = languages::get_language(kAllLanguages[i]);
    TW_CHECK(grammar.has_value(), "every language has a grammar");
    all.plain[i] = build(kAllLanguages[i], *grammar);
  }
  // Both tables use the TSX grammar's symbols, each with its own language row, so JSX files in
  // either language get their own flags.
  all.typescript_jsx = build(Language::TypeScript, languages::tsx_language());
  all.javascript_jsx = build(Language::JavaScript, languages::tsx_language());
  return all;
}

}  // namespace

const KindTable& kind_table(Language language, const TSLanguage* grammar) {
  // A function-local static, built once on the first call; C++ makes that first initialization
  // thread-safe.
  static const AllTables kTables = build_all();
  // The TSX grammar is tested first because it is no language's plain grammar; with any other
  // language it falls through to the check below.
  if (grammar == languages::tsx_language()) {
    if (language == Language::TypeScript) return kTables.typescript_jsx;
    if (language == Language::JavaScript) return kTables.javascript_jsx;
  }
  const KindTable& table = kTables.plain[static_cast<size_t>(language)];
  // The dereference is sound because build_all has already required every language to have a
  // grammar.
  TW_CHECK(grammar == *languages::get_language(language), "grammar does not belong to language");
  return table;
}

}  // namespace tw::syntax
