// One row per source language: its grammar, the node kinds each extraction step looks for, the
// extra kinds skeletons render, and the adapter functions that read a node. Adding or fixing a
// language means editing its row and its adapter (names and file extensions are in
// core/src/language.cpp, the grammar build in cmake/third_party.cmake; the adapter tests need a
// sample of every row). A constant table; any thread may read it.
#pragma once

#include "tw/core/language.h"
#include "tw/core/types.h"

#include "edge_extractor/pending.h"
#include "syntax/kind_table.h"
#include <tree_sitter/api.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::languages {

/// A short, fixed list of grammar kinds, written as a braced list in the table.
class KindList {
 public:
  constexpr KindList() = default;
  constexpr KindList(std::initializer_list<std::string_view> kinds) {
    for (std::string_view k : kinds) items_[size_++] = k;  // too many kinds fails to compile
  }
  constexpr const std::string_view* begin() const { return items_.data(); }
  constexpr const std::string_view* end() const { return items_.data() + size_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr bool contains(std::string_view kind) const {
    for (std::string_view k : *this) {
      if (k == kind) return true;
    }
    return false;
  }

 private:
  std::array<std::string_view, 16> items_{};
  size_t size_ = 0;
};

using TextReader = std::optional<std::string> (*)(TSNode node, std::string_view content);

struct LanguageRow {
  Language language = Language::TypeScript;
  /// The grammar (TypeScript's without JSX for TypeScript and JavaScript).
  const TSLanguage* (*grammar)() = nullptr;
  /// A script language (TypeScript, JavaScript): its functions are values, named by the bindings,
  /// properties and arguments that hold them.
  bool script = false;
  /// The files of one folder make one package (Go): a name any of them defines is the package's,
  /// and a type written with a package's name (`b.Config`) is that package's, never the caller's
  /// namesake.
  bool folder_is_package = false;
  /// Callee texts that call the language's own functions, macros and conversions, compared with
  /// the whole callee: their calls make no edge, unless the caller's file or package defines
  /// (or imports) a function of that bare name.
  std::span<const std::string_view> builtins;

  // Kinds of symbol and edge extraction.
  KindList functions;
  KindList methods;  // at most one kind
  KindList classes;
  KindList imports;  // symbols made by import statements
  KindList bodies;   // the body whose text is hashed
  KindList calls;
  KindList collect_imports;  // read into the file's import map
  KindList member_bodies;    // bodies whose children are class members, besides the shared ones
  KindList member_wrappers;  // walked through inside a class (decorators)
  KindList constructors;     // constructors that become methods of their class
  KindList type_specs;       // one type of a grouped type declaration
  syntax::CalleeRule callee = syntax::CalleeRule::FirstChild;

  // Kinds skeletons render besides the ones above: function, class and body kinds that symbol
  // extraction leaves to their enclosing declaration. Skeleton classes also take `type_specs`.
  KindList skeleton_functions;
  KindList skeleton_classes;
  KindList skeleton_bodies;

  // The adapter.
  TextReader name = nullptr;        // of a function, method or other named declaration
  TextReader class_name = nullptr;  // of a class kind
  bool (*is_exported)(TSNode node, std::string_view content) = nullptr;
  TextReader docstring = nullptr;
  std::string (*signature)(TSNode node, std::string_view content) = nullptr;
  std::vector<Parameter> (*parameters)(TSNode node, std::string_view content) = nullptr;
  TextReader return_type = nullptr;
  /// Adds the entries of one import node to the map; false when the walk must not look for
  /// imports below the node.
  bool (*read_import)(TSNode node, std::string_view content,
                      edge_extractor::ImportMap& imports) = nullptr;
};

/// The row of a language.
const LanguageRow& row_of(Language language);

/// Whether the language is a script language (the row's `script`).
inline bool is_script(Language language) { return row_of(language).script; }
inline bool folder_is_package(Language language) { return row_of(language).folder_is_package; }

}  // namespace tw::languages
