// Rust adapter: reads names, export status, doc comments, signatures, parameters, return types,
// impl targets and use declarations from nodes of the Rust grammar. Free functions over a node and
// the file's whole content; no state, never fail, never log.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::languages::rust_lang {

/// The text of the first "identifier" child.
std::optional<std::string> function_name(TSNode node, std::string_view content);
/// The text of the first "type_identifier" or "identifier" child.
std::optional<std::string> type_name(TSNode node, std::string_view content);

/// The implemented type of an "impl_item" without generic arguments: the type after "for" in a
/// trait impl, else the impl's own type.
std::optional<std::string> impl_target_name(TSNode node, std::string_view content);
/// The type an "impl_item" gives its functions as their owner: the bare name of its "type" field
/// (`impl<T> fmt::Display for &mut a::Foo<T>` gives Foo); none when that is no plain name.
std::optional<std::string> impl_owner_name(TSNode node, std::string_view content);
/// The text before its first "<", trimmed ("fmt::Formatter<'a>" gives "fmt::Formatter").
std::string extract_base_type_name(std::string_view type_text);

/// True exactly for a plain "pub" visibility.
bool is_exported(TSNode node, std::string_view content);

/// The "///" or "//!" comment lines above the item (attributes in between are skipped), joined
/// with a line feed; each line keeps its marker and its own line feed.
std::optional<std::string> extract_docstring(TSNode node, std::string_view content);
/// Trimmed texts of the attribute items directly above the item, source order.
std::vector<std::string> extract_attributes(TSNode node, std::string_view content);

/// Attribute lines, then the header up to the body.
std::string extract_signature(TSNode node, std::string_view content);

/// The attribute line of an item compiled for tests only.
inline constexpr std::string_view kTestOnlyAttribute = "#[cfg(test)]";
/// Whether the item carries `kTestOnlyAttribute` (blanks inside it aside) among the attributes
/// directly above it: a "mod_item" whose items are all test code.
bool is_test_only(TSNode node, std::string_view content);

/// (name, type) pairs of the "parameter" children; self parameters never appear.
std::vector<std::pair<std::string, std::optional<std::string>>> extract_parameters(
    TSNode node, std::string_view content);

/// The type after "->", without a where clause.
std::optional<std::string> extract_return_type(TSNode node, std::string_view content);

/// The (path, alias) pairs of a "use_declaration", lists expanded.
std::vector<std::pair<std::string, std::optional<std::string>>> extract_use_names(
    TSNode node, std::string_view content);
/// Appends the (path, alias) pairs of a "scoped_use_list" under `prefix`.
void collect_use_list(TSNode node, std::string_view content, std::string_view prefix,
                      std::vector<std::pair<std::string, std::optional<std::string>>>& out);

}  // namespace tw::languages::rust_lang
