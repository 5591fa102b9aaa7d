#include "syntax/kind_table.h"

#include "tw/core/check.h"
#include "tw/parser/languages.h"

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace tw::syntax {
namespace {

using Kinds = std::vector<std::string_view>;

struct LanguageRows {
  Kinds functions;
  Kinds methods;
  Kinds classes;
  Kinds imports;
  Kinds bodies;
  Kinds calls;
  Kinds collect_imports;
  Kinds member_wrappers;
  Kinds constructors;
  Kinds type_specs = {};
};

LanguageRows rows_of(Language language) {
  switch (language) {
    case Language::TypeScript:
    case Language::JavaScript:
      return {{"function_declaration", "arrow_function", "generator_function_declaration"},
              {"method_definition"},
              {"class_declaration"},
              {"import_statement", "export_statement"},
              {"statement_block"},
              {"call_expression"},
              {"import_statement"},
              {},
              {}};
    case Language::Python:
      return {{"function_definition"},
              {"function_definition"},
              {"class_definition"},
              {"import_statement", "import_from_statement"},
              {"block"},
              {"call"},
              {"import_statement", "import_from_statement"},
              {"decorated_definition"},
              {}};
    case Language::Rust:
      return {{"function_item"},
              {"function_item"},
              {"struct_item", "enum_item", "trait_item"},
              {"use_declaration"},
              {"block"},
              {"call_expression"},
              {"use_declaration"},
              {},
              {}};
    case Language::Go:
      return {{"function_declaration"},
              {"method_declaration"},
              {"type_declaration"},
              {"import_declaration"},
              {"block"},
              {"call_expression"},
              {"import_declaration"},
              {},
              {},
              {"type_spec", "type_alias"}};
    case Language::Java:
      return {
          {"method_declaration", "constructor_declaration"},
          {"method_declaration"},
          {"class_declaration", "interface_declaration", "enum_declaration", "record_declaration"},
          {"import_declaration"},
          {"block"},
          {"method_invocation"},
          {"import_declaration"},
          {},
          {"constructor_declaration"}};
    case Language::C:
      return {{"function_definition"},
              {},
              {},
              {"preproc_include"},
              {"compound_statement"},
              {"call_expression"},
              {"preproc_include"},
              {},
              {}};
    case Language::Cpp:
      return {{"function_definition"},
              {"function_definition"},
              {"class_specifier", "struct_specifier"},
              {"preproc_include", "using_declaration"},
              {"compound_statement", "field_declaration_list"},
              {"call_expression"},
              {"preproc_include", "using_declaration"},
              {},
              {}};
    case Language::CSharp:
      return {{"method_declaration", "local_function_statement"},
              {"method_declaration"},
              {"class_declaration", "struct_declaration", "interface_declaration",
               "record_declaration", "enum_declaration"},
              {"using_directive"},
              {"block"},
              {"invocation_expression"},
              {"using_directive"},
              {},
              {}};
  }
  return {};
}

constexpr std::string_view kMemberBodies[] = {"class_body",       "object_type",
                                              "enum_body",        "block",
                                              "declaration_list", "field_declaration_list"};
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

bool in(std::string_view kind, std::span<const std::string_view> kinds) {
  for (std::string_view k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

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
  };
  for (const Row& row : kRows) {
    if (row.kind == kind) return row.rule;
  }
  return ScopeRule::None;
}

uint32_t flags_of(std::string_view kind, const LanguageRows& rows) {
  uint32_t f = 0;
  auto set = [&](bool on, uint32_t flag) {
    if (on) f |= flag;
  };
  set(in(kind, rows.functions), kFunctionKind);
  set(in(kind, rows.methods), kMethodKind);
  set(in(kind, rows.classes), kClassKind);
  set(in(kind, rows.imports), kImportKind);
  set(kind == "enum_item" || kind == "enum_declaration", kEnumKind);
  set(kind == "interface_declaration", kInterfaceKind);
  set(kind == "type_alias_declaration", kTypeAliasKind);
  set(kind == "lexical_declaration" || kind == "variable_declaration", kVariableKind);
  set(in(kind, kMemberBodies), kMemberBody);
  set(in(kind, kPassThroughs), kPassThrough);
  set(in(kind, rows.bodies) || kind == "class_body", kBodyKind);
  set(in(kind, kControlFlows), kControlFlow);
  set(kind == "binary_expression", kBinaryExpression);
  set(in(kind, rows.calls), kCallKind);
  set(in(kind, kHeritages), kHeritageKind);
  set(in(kind, kEdgeImports), kEdgeImportKind);
  set(in(kind, rows.collect_imports), kCollectImport);
  set(kind == "export_statement", kExportStatement);
  set(kind == "comment", kComment);
  set(in(kind, rows.member_wrappers), kMemberWrapper);
  set(in(kind, rows.constructors), kConstructorKind);
  set(in(kind, rows.type_specs), kTypeSpec);
  return f;
}

TSFieldId field(const TSLanguage* grammar, std::string_view name) {
  return ts_language_field_id_for_name(grammar, name.data(), static_cast<uint32_t>(name.size()));
}

KindTable build(Language language, const TSLanguage* grammar) {
  KindTable table;
  table.language = language;
  const LanguageRows rows = rows_of(language);
  const uint32_t count = ts_language_symbol_count(grammar);
  table.flags.resize(count);
  table.scopes.resize(count);
  for (uint32_t symbol = 0; symbol < count; ++symbol) {
    const char* name = ts_language_symbol_name(grammar, static_cast<TSSymbol>(symbol));
    if (name == nullptr) continue;
    table.flags[symbol] = flags_of(name, rows);
    table.scopes[symbol] =
        (table.flags[symbol] & kConstructorKind) != 0 ? ScopeRule::Constructor : scope_rule(name);
  }
  if (language == Language::Java) table.callee = CalleeRule::ObjectAndName;
  table.operator_field = field(grammar, "operator");
  table.object_field = field(grammar, "object");
  table.name_field = field(grammar, "name");
  table.pattern_field = field(grammar, "pattern");
  return table;
}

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
  all.typescript_jsx = build(Language::TypeScript, languages::tsx_language());
  all.javascript_jsx = build(Language::JavaScript, languages::tsx_language());
  return all;
}

}  // namespace

const KindTable& kind_table(Language language, const TSLanguage* grammar) {
  static const AllTables kTables = build_all();
  if (grammar == languages::tsx_language()) {
    if (language == Language::TypeScript) return kTables.typescript_jsx;
    if (language == Language::JavaScript) return kTables.javascript_jsx;
  }
  const KindTable& table = kTables.plain[static_cast<size_t>(language)];
  TW_CHECK(grammar == *languages::get_language(language), "grammar does not belong to language");
  return table;
}

}  // namespace tw::syntax
