/*
 * Binds each language to its grammar, to the node kinds that mark its functions, methods, classes,
 * imports, bodies and calls, to its builtin callees, and to the adapter functions that read names,
 * export status, docstrings, signatures, parameters, return types and imports. The rows sit in one
 * constexpr array ordered by the Language enumeration, which a static_assert checks at compile
 * time, so row_of is a plain index. Small templates bend each adapter to the row's uniform shapes:
 * they try two name readers in turn, turn an access modifier into an export test, and turn (name,
 * type) or (type, name) pairs into Parameter values.
 */
#include "languages/table.h"

#include "edge_extractor/import_readers.h"
#include "languages/c_lang.h"
#include "languages/cpp_lang.h"
#include "languages/csharp.h"
#include "languages/go_lang.h"
#include "languages/java.h"
#include "languages/python.h"
#include "languages/rust_lang.h"
#include "languages/typescript.h"

#include <iterator>
#include <utility>

extern "C" {
// These are the entry points of the linked tree-sitter grammars, declared with C linkage; a row
// holds the function itself rather than the language it returns.
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_c_sharp();
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_cpp();
}

namespace tw::languages {
namespace {

namespace imports = edge_extractor::import_readers;

// The first reader's text, else the second's.
template <auto First, auto Second>
std::optional<std::string> either(TSNode node, std::string_view content) {
  // The second reader runs only when the first gives none. Rust's function reader looks for an
  // "identifier" child, but a struct_item is named by a type_identifier, so rs::type_name supplies
  // its name.
  if (auto text = First(node, content)) return text;
  return Second(node, content);
}

// This is the reader for what a language does not provide: TypeScript and JavaScript docstrings
// and the C row's class names all read as none.
std::optional<std::string> no_text(TSNode, std::string_view) { return std::nullopt; }
// Every node reads as not exported through this test, which the two script rows use.
bool never_exported(TSNode, std::string_view) { return false; }

template <auto Access>
bool public_access(TSNode node, std::string_view content) {
  // A node counts as exported exactly when the language's access reader gives Public; any other
  // value counts as not exported.
  return Access(node, content) == AccessModifier::Public;
}

// Parameters read as (name, type) pairs.
template <auto Read>
std::vector<Parameter> name_type(TSNode node, std::string_view content) {
  // Adapts readers of (name, type) pairs, which the TypeScript, Python, Rust, Go, C and C++ rows
  // use; the pairs are moved into Parameter values whose third member is left empty.
  auto pairs = Read(node, content);
  std::vector<Parameter> out;
  out.reserve(pairs.size());
  for (auto& [name, type] : pairs) out.push_back({std::move(name), std::move(type), std::nullopt});
  return out;
}

// Parameters read as (type, name) pairs: the type becomes the annotation.
template <auto Read>
std::vector<Parameter> type_name(TSNode node, std::string_view content) {
  // Java and C# readers give the type first, as their source writes it: a pair ("int", "count")
  // becomes a Parameter named count with type int.
  auto pairs = Read(node, content);
  std::vector<Parameter> out;
  out.reserve(pairs.size());
  for (auto& [type, name] : pairs) out.push_back({std::move(name), std::move(type), std::nullopt});
  return out;
}

namespace ts = typescript;
namespace py = python;
namespace rs = rust_lang;
namespace go = go_lang;
namespace cs = csharp;
namespace c = c_lang;
namespace cpp = cpp_lang;

// The callees each language calls its own: builtin functions, macros and conversions.
constexpr std::string_view kScriptBuiltins[] = {"console.log",
                                                "console.error",
                                                "console.warn",
                                                "console.info",
                                                "console.debug",
                                                "console.trace",
                                                "console.dir",
                                                "require",
                                                "parseInt",
                                                "parseFloat",
                                                "isNaN",
                                                "isFinite",
                                                "JSON.parse",
                                                "JSON.stringify",
                                                "Object.keys",
                                                "Object.values",
                                                "Object.entries",
                                                "Object.assign",
                                                "Object.freeze",
                                                "Object.create",
                                                "Array.isArray",
                                                "Array.from",
                                                "Array.of",
                                                "Promise.all",
                                                "Promise.resolve",
                                                "Promise.reject",
                                                "Promise.allSettled",
                                                "setTimeout",
                                                "setInterval",
                                                "clearTimeout",
                                                "clearInterval",
                                                "requestAnimationFrame",
                                                "cancelAnimationFrame",
                                                "String",
                                                "Number",
                                                "Boolean",
                                                "Symbol",
                                                "BigInt",
                                                "Math.floor",
                                                "Math.ceil",
                                                "Math.round",
                                                "Math.max",
                                                "Math.min",
                                                "Math.random",
                                                "Math.abs",
                                                "Math.pow",
                                                "Math.sqrt",
                                                "super"};
// Type names such as int, str, list and dict are included, since calling them builds or converts a
// value.
constexpr std::string_view kPythonBuiltins[] = {
    "print",   "len",      "range",   "enumerate", "zip",        "map",         "filter",
    "sorted",  "reversed", "list",    "dict",      "set",        "tuple",       "str",
    "int",     "float",    "bool",    "type",      "isinstance", "issubclass",  "hasattr",
    "getattr", "setattr",  "delattr", "super",     "property",   "classmethod", "staticmethod",
    "open",    "input",    "repr",    "hash",      "id",         "dir",         "vars"};
// Macros are listed with their "!", as written at a call.
constexpr std::string_view kRustBuiltins[] = {
    "println!",   "eprintln!",  "format!",       "vec!",  "panic!",         "assert!",
    "assert_eq!", "assert_ne!", "debug_assert!", "todo!", "unimplemented!", "unreachable!"};
// Go's builtin functions, and its predeclared types, whose "call" is a conversion.
constexpr std::string_view kGoBuiltins[] = {
    "fmt.Println", "fmt.Printf", "fmt.Sprintf", "fmt.Errorf", "make",    "append", "copy",
    "delete",      "close",      "cap",         "new",        "recover", "panic",  "len",
    "print",       "println",    "complex",     "real",       "imag",    "bool",   "byte",
    "rune",        "string",     "error",       "int",        "int8",    "int16",  "int32",
    "int64",       "uint",       "uint8",       "uint16",     "uint32",  "uint64", "uintptr",
    "float32",     "float64",    "complex64",   "complex128", "any"};

// A row leaves out the kind lists a language does not use; g++ warns about designated
// initializers that skip members even when those members have defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

constexpr LanguageRow typescript_row(Language language) {
  // TypeScript and JavaScript share this row, so JavaScript files are parsed with the TypeScript
  // grammar and read by the TypeScript adapter. export_statement counts among the import kinds,
  // but only import_statement is collected. A name comes from the function reader first, then the
  // class reader.
  return {
      .language = language,
      .grammar = tree_sitter_typescript,
      .script = true,
      .builtins = kScriptBuiltins,
      .functions = {"function_declaration", "arrow_function", "generator_function_declaration"},
      .methods = {"method_definition"},
      .classes = {"class_declaration", "abstract_class_declaration"},
      .imports = {"import_statement", "export_statement"},
      .bodies = {"statement_block"},
      .calls = {"call_expression"},
      .collect_imports = {"import_statement"},
      // An interface declares its methods as signatures.
      .member_bodies = {"interface_body"},
      .name = either<ts::function_name, ts::class_name>,
      .class_name = ts::class_name,
      // Export tests and doc comments of these languages are node extraction's own rules.
      .is_exported = never_exported,
      .docstring = no_text,
      .signature = ts::extract_signature,
      .parameters = name_type<ts::extract_parameters>,
      .return_type = ts::extract_return_type,
      .read_import = imports::typescript,
  };
}

// Rows must stand in enumeration order, since row_of indexes by the enum value. A member a row
// leaves out keeps its default: only the script rows set script, only Go sets folder_is_package,
// only Java sets callee, and Java, C, C++ and C# list no builtins. Python and Rust give functions
// and methods the same kind, so nesting decides which a definition is. C names no classes, only
// struct and union skeletons. Java counts constructor_declaration as both function and
// constructor, while C# lists it only as a skeleton function.
constexpr LanguageRow kRows[] = {
    typescript_row(Language::TypeScript),
    typescript_row(Language::JavaScript),
    {
        .language = Language::Python,
        .grammar = tree_sitter_python,
        .builtins = kPythonBuiltins,
        .functions = {"function_definition"},
        .methods = {"function_definition"},
        .classes = {"class_definition"},
        .imports = {"import_statement", "import_from_statement"},
        .bodies = {"block"},
        .calls = {"call"},
        .collect_imports = {"import_statement", "import_from_statement"},
        // A definition anywhere in a class body outside a function is a member: under a
        // decorator, or in a branch of a compound statement (if/else, try/except, with, ...).
        .member_wrappers = {"decorated_definition", "if_statement", "elif_clause", "else_clause",
                            "try_statement", "except_clause", "except_group_clause",
                            "finally_clause", "with_statement", "for_statement", "while_statement",
                            "match_statement", "case_clause", "block"},
        .name = py::function_name,
        .class_name = py::class_name,
        .is_exported = py::is_exported,
        .docstring = py::extract_docstring,
        .signature = py::extract_signature,
        .parameters = name_type<py::extract_parameters>,
        .return_type = py::extract_return_type,
        .read_import = imports::python,
    },
    {
        .language = Language::Rust,
        .grammar = tree_sitter_rust,
        .builtins = kRustBuiltins,
        .functions = {"function_item"},
        .methods = {"function_item"},
        .classes = {"struct_item", "enum_item", "trait_item"},
        .imports = {"use_declaration"},
        .bodies = {"block"},
        .calls = {"call_expression"},
        .collect_imports = {"use_declaration"},
        .skeleton_classes = {"union_item", "foreign_mod_item"},
        .name = either<rs::function_name, rs::type_name>,
        .class_name = rs::type_name,
        .is_exported = rs::is_exported,
        .docstring = rs::extract_docstring,
        .signature = rs::extract_signature,
        .parameters = name_type<rs::extract_parameters>,
        .return_type = rs::extract_return_type,
        .read_import = imports::rust,
    },
    {
        .language = Language::Go,
        .grammar = tree_sitter_go,
        .folder_is_package = true,
        .builtins = kGoBuiltins,
        .functions = {"function_declaration"},
        .methods = {"method_declaration"},
        .classes = {"type_declaration"},
        .imports = {"import_declaration"},
        .bodies = {"block"},
        .calls = {"call_expression"},
        .collect_imports = {"import_declaration"},
        // The specs of a grouped type declaration are symbols and skeleton items one by one.
        .type_specs = {"type_spec", "type_alias"},
        .name = go::declaration_name,
        .class_name = go::type_name,
        .is_exported = go::is_exported,
        .docstring = go::extract_docstring,
        .signature = go::extract_signature,
        .parameters = name_type<go::extract_parameters>,
        .return_type = go::extract_return_type,
        .read_import = imports::go,
    },
    {
        .language = Language::Java,
        .grammar = tree_sitter_java,
        .functions = {"method_declaration", "constructor_declaration"},
        .methods = {"method_declaration"},
        .classes = {"class_declaration", "interface_declaration", "enum_declaration",
                    "record_declaration"},
        .imports = {"import_declaration"},
        .bodies = {"block"},
        .calls = {"method_invocation"},
        .collect_imports = {"import_declaration"},
        // An interface declares members as a class does; an enum's follow its constants.
        .member_bodies = {"interface_body"},
        .member_wrappers = {"enum_body_declarations"},
        .constructors = {"constructor_declaration"},
        .callee = syntax::CalleeRule::ObjectAndName,
        .skeleton_functions = {"compact_constructor_declaration"},
        .skeleton_bodies = {"constructor_body"},
        .name = either<java::method_name, java::class_name>,
        .class_name = java::class_name,
        .is_exported = public_access<java::extract_access_modifier>,
        .docstring = java::extract_docstring,
        .signature = java::extract_signature,
        .parameters = type_name<java::extract_parameters>,
        .return_type = java::extract_return_type,
        .read_import = imports::java,
    },
    {
        .language = Language::C,
        .grammar = tree_sitter_c,
        .functions = {"function_definition"},
        .imports = {"preproc_include"},
        .bodies = {"compound_statement"},
        .calls = {"call_expression"},
        .collect_imports = {"preproc_include"},
        .skeleton_classes = {"struct_specifier", "union_specifier"},
        .name = c::function_name,
        .class_name = no_text,
        .is_exported = c::is_exported,
        .docstring = c::extract_docstring,
        .signature = c::extract_signature,
        .parameters = name_type<c::extract_parameters>,
        .return_type = c::extract_return_type,
        .read_import = imports::c,
    },
    {
        .language = Language::Cpp,
        .grammar = tree_sitter_cpp,
        .functions = {"function_definition"},
        .methods = {"function_definition"},
        .classes = {"class_specifier", "struct_specifier"},
        .imports = {"preproc_include", "using_declaration"},
        .bodies = {"compound_statement", "field_declaration_list"},
        .calls = {"call_expression"},
        .collect_imports = {"preproc_include", "using_declaration"},
        // A member template is a member like any other; a nested class is the type of a field
        // declaration.
        .member_wrappers = {"template_declaration", "field_declaration"},
        .skeleton_classes = {"union_specifier"},
        .name = cpp::function_name,
        .class_name = cpp::class_name,
        .is_exported = cpp::is_exported,
        .docstring = cpp::extract_docstring,
        .signature = cpp::extract_signature,
        .parameters = name_type<cpp::extract_parameters>,
        .return_type = cpp::extract_return_type,
        .read_import = imports::cpp,
    },
    {
        .language = Language::CSharp,
        .grammar = tree_sitter_c_sharp,
        .functions = {"method_declaration", "local_function_statement"},
        .methods = {"method_declaration"},
        .classes = {"class_declaration", "struct_declaration", "interface_declaration",
                    "record_declaration", "enum_declaration"},
        .imports = {"using_directive"},
        .bodies = {"block"},
        .calls = {"invocation_expression"},
        .collect_imports = {"using_directive"},
        .skeleton_functions = {"constructor_declaration"},
        .name = either<cs::function_name, cs::class_name>,
        .class_name = cs::class_name,
        .is_exported = public_access<cs::extract_access_modifier>,
        .docstring = cs::extract_docstring,
        .signature = cs::extract_signature,
        .parameters = type_name<cs::extract_parameters>,
        .return_type = cs::extract_return_type,
        .read_import = imports::csharp,
    },
};

#pragma GCC diagnostic pop

// Checks three things: the table has one row per enumerated language, row i is for
// kAllLanguages[i], and that language's underlying value is i. Together they make the cast in
// row_of land on the language's own row. Swapping the Python and Rust rows, or adding a language
// without a row, fails this check.
constexpr bool rows_follow_the_enumeration() {
  if (std::size(kRows) != kAllLanguages.size()) return false;
  for (size_t i = 0; i < kAllLanguages.size(); ++i) {
    if (kRows[i].language != kAllLanguages[i]) return false;
    if (static_cast<size_t>(kAllLanguages[i]) != i) return false;
  }
  return true;
}
// The check runs during compilation, so a mismatch stops the build with this message.
static_assert(rows_follow_the_enumeration(), "one row per language, in enumeration order");

}  // namespace

// The caller must pass one of kAllLanguages. Its underlying value is used as the row index with no
// bounds test, which the static_assert makes correct for every enumerated value.
const LanguageRow& row_of(Language language) { return kRows[static_cast<size_t>(language)]; }

}  // namespace tw::languages
