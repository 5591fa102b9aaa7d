/*
 * Reads parsed toml++ nodes into the configuration records, with Config errors whose texts name
 * the problem and its line and column. Each record is described by a static list of FieldDef
 * entries, and read_record reads a table by key or an array by position in that list; record lists
 * and the nested rules table reuse it. read_config is the lenient top level: each key is read
 * alone, a bad value becomes a warning and leaves its field as it was, and each key read well is
 * recorded in keys_set. Keys no field names add warnings at every level.
 */
#include "toml_reader.h"

#include "tw/core/try.h"

#include <algorithm>
#include <fmt/format.h>
#include <functional>
#include <limits>

namespace tw::toml_reader {

namespace {

// A value that cannot be read: a Config error whose message is the reader's text.
Failure<Error> failure(std::string message) { return fail(Error::config(std::move(message))); }

// Empty when the node carries no source position, so the message then ends without a place.
std::string position(const toml::node& node) {
  const toml::source_position begin = node.source().begin;
  if (!begin) return {};
  return fmt::format(" at line {} column {}", begin.line, begin.column);
}

// What a value is, in the words of the error texts: string "x", integer `5`, sequence, map ...
std::string describe(const toml::node& node) {
  // Tried from string to table; a node that is none of these is one of TOML's date and time kinds.
  if (auto v = node.as_string()) return fmt::format("string \"{}\"", v->get());
  if (auto v = node.as_integer()) return fmt::format("integer `{}`", v->get());
  if (auto v = node.as_floating_point()) return fmt::format("floating point `{}`", v->get());
  if (auto v = node.as_boolean()) return fmt::format("boolean `{}`", v->get());
  if (node.is_array()) return "sequence";
  if (node.is_table()) return "map";
  return "datetime";
}

std::string invalid_type(const toml::node& node, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}{}", describe(node), expected, position(node));
}

Status read_u64(const toml::node& node, uint64_t& out) {
  const auto* value = node.as_integer();
  if (!value) return failure(invalid_type(node, "u64"));
  // A negative integer is the right type with a wrong value, so it gets its own message.
  if (value->get() < 0) {
    return failure(
        fmt::format("invalid value: integer `{}`, expected u64{}", value->get(), position(node)));
  }
  out = static_cast<uint64_t>(value->get());
  return {};
}

Status read_f64(const toml::node& node, double& out) {
  if (const auto* value = node.as_floating_point()) {
    out = value->get();
    return {};
  }
  // Integers are taken as floats too, so 1 reads as 1.0.
  if (const auto* value = node.as_integer()) {
    out = static_cast<double>(value->get());
    return {};
  }
  return failure(invalid_type(node, "f64"));
}

Status read_bool(const toml::node& node, bool& out) {
  const auto* value = node.as_boolean();
  if (!value) return failure(invalid_type(node, "a boolean"));
  out = value->get();
  return {};
}

Status read_string(const toml::node& node, std::string& out) {
  const auto* value = node.as_string();
  if (!value) return failure(invalid_type(node, "a string"));
  out = value->get();
  return {};
}

// Sets `out` only when the node is a string; any other type leaves it as it was.
Status read_optional_string(const toml::node& node, std::optional<std::string>& out) {
  std::string text;
  TW_RETURN_IF_ERROR(read_string(node, text));
  out = std::move(text);
  return {};
}

Status read_string_list(const toml::node& node, std::vector<std::string>& out) {
  const auto* array = node.as_array();
  if (!array) return failure(invalid_type(node, "a sequence"));
  // Elements go to a local list first, so `out` changes only when every element is a string.
  std::vector<std::string> items;
  for (const toml::node& element : *array) {
    std::string text;
    TW_RETURN_IF_ERROR(read_string(element, text));
    items.push_back(std::move(text));
  }
  out = std::move(items);
  return {};
}

Status read_detail(const toml::node& node, SkeletonDetail& out) {
  const auto* value = node.as_string();
  if (!value) return failure(invalid_type(node, "enum SkeletonDetail"));
  const auto detail = parse_skeleton_detail(value->get());
  // An unknown word gets the shared skeleton-detail message plus the node's place.
  if (!detail) return failure(unknown_skeleton_detail_message(value->get()) + position(node));
  out = *detail;
  return {};
}

// One field of a record: its key, whether a table may leave it out, whether a positional array may
// end before it, and how to read it.
template <class Record>
struct FieldDef {
  std::string_view key;
  // A table may omit this key; otherwise its absence fails the record.
  bool optional_in_table;
  // An array may end before this position; otherwise it must reach it.
  bool default_in_array;
  // Stores the value into the record; nested record readers may add warnings.
  std::function<Status(const toml::node&, Record&, Warnings&)> read;
};

std::string unknown_key(const toml::key& key) {
  std::string where;
  if (const toml::source_position begin = key.source().begin) {
    where = fmt::format(" at line {} column {}", begin.line, begin.column);
  }
  return fmt::format("Unknown key `{}` in .tarn-wick.toml{}, ignored", key.str(), where);
}

// A warning for each key of `table` that no field of the record reads: a misspelt key would
// otherwise leave its setting at the default without a word.
template <class Record>
void warn_unknown_keys(const toml::table& table, const std::vector<FieldDef<Record>>& fields,
                       Warnings& warnings) {
  // Each key is found by a linear search over the fields, so the cost grows with keys times
  // fields.
  for (const auto& [key, value] : table) {
    const bool known = std::any_of(fields.begin(), fields.end(),
                                   [&](const FieldDef<Record>& f) { return f.key == key.str(); });
    if (!known) warnings.push_back(unknown_key(key));
  }
}

// The record starts value-initialized, so left-out fields keep the record's defaults. A table is
// read in field order and warns about unknown keys only after every field reads well; an array is
// read by position, extra elements are ignored, and a short one fails at the first position
// without a default: the Layer array ["core"] fails at paths with invalid length 1, expected
// struct Layer with 4 elements.
template <class Record>
Result<Record> read_record(const toml::node& node, std::string_view struct_name,
                           const std::vector<FieldDef<Record>>& fields, Warnings& warnings) {
  Record record{};
  if (const auto* table = node.as_table()) {
    for (const auto& field : fields) {
      const toml::node* value = table->get(field.key);
      if (value == nullptr) {
        if (!field.optional_in_table) {
          return failure(fmt::format("missing field `{}`{}", field.key, position(node)));
        }
        continue;
      }
      TW_RETURN_IF_ERROR(field.read(*value, record, warnings));
    }
    warn_unknown_keys(*table, fields, warnings);
    return record;
  }
  if (const auto* array = node.as_array()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i < array->size()) {
        TW_RETURN_IF_ERROR(fields[i].read(*array->get(i), record, warnings));
      } else if (!fields[i].default_in_array) {
        return failure(fmt::format("invalid length {}, expected struct {} with {} elements{}", i,
                                   struct_name, fields.size(), position(node)));
      }
    }
    return record;
  }
  return failure(invalid_type(node, fmt::format("struct {}", struct_name)));
}

// Adapts a reader of one member type into a field reader by binding the pointer to member; the
// warnings argument is ignored.
template <class Record, class Field>
std::function<Status(const toml::node&, Record&, Warnings&)> into(
    Field Record::*member, Status (*reader)(const toml::node&, Field&)) {
  return [member, reader](const toml::node& node, Record& record, Warnings&) {
    return reader(node, record.*member);
  };
}

// Reads a list of records; the whole list fails on its first bad element.
template <class Record>
Status read_record_list(const toml::node& node, std::vector<Record>& out, Warnings& warnings,
                        Result<Record> (*reader)(const toml::node&, Warnings&)) {
  // Replaces `out` only when all elements read; warnings added by elements before a failure stay.
  const auto* array = node.as_array();
  if (!array) return failure(invalid_type(node, "a sequence"));
  std::vector<Record> items;
  for (const toml::node& element : *array) {
    TW_TRY(record, reader(element, warnings));
    items.push_back(std::move(record));
  }
  out = std::move(items);
  return {};
}

Result<Layer> read_layer(const toml::node& node, Warnings& warnings) {
  // Built once on first use; this order is also the order of an array's positions, so reordering
  // entries changes what a positional Layer means.
  static const std::vector<FieldDef<Layer>> kFields = {
      {"name", false, false, into(&Layer::name, read_string)},
      {"paths", false, false, into(&Layer::paths, read_string_list)},
      {"languages", true, true, into(&Layer::languages, read_string_list)},
      {"description", true, false, into(&Layer::description, read_optional_string)},
  };
  return read_record(node, "Layer", kFields, warnings);
}

Result<CrossLayerBinding> read_binding(const toml::node& node, Warnings& warnings) {
  static const std::vector<FieldDef<CrossLayerBinding>> kFields = {
      {"name", false, false, into(&CrossLayerBinding::name, read_string)},
      {"source_layer", false, false, into(&CrossLayerBinding::source_layer, read_string)},
      {"target_layer", false, false, into(&CrossLayerBinding::target_layer, read_string)},
      {"pattern", false, false, into(&CrossLayerBinding::pattern, read_string)},
      {"target_fqn", false, false, into(&CrossLayerBinding::target_fqn, read_string)},
      {"edge_kind", true, true, into(&CrossLayerBinding::edge_kind, read_string)},
      {"description", true, false, into(&CrossLayerBinding::description, read_optional_string)},
  };
  return read_record(node, "CrossLayerBinding", kFields, warnings);
}

Result<NamingConvention> read_convention(const toml::node& node, Warnings& warnings) {
  static const std::vector<FieldDef<NamingConvention>> kFields = {
      {"pattern", false, false, into(&NamingConvention::pattern, read_string)},
      {"implements", true, false, into(&NamingConvention::implements, read_optional_string)},
      {"extends", true, false, into(&NamingConvention::extends, read_optional_string)},
      {"layer", true, false, into(&NamingConvention::layer, read_optional_string)},
      {"description", true, false, into(&NamingConvention::description, read_optional_string)},
  };
  return read_record(node, "NamingConvention", kFields, warnings);
}

Result<EntryPoint> read_entry_point(const toml::node& node, Warnings& warnings) {
  static const std::vector<FieldDef<EntryPoint>> kFields = {
      {"symbol", false, false, into(&EntryPoint::symbol, read_string)},
      {"layer", true, false, into(&EntryPoint::layer, read_optional_string)},
      {"description", true, false, into(&EntryPoint::description, read_optional_string)},
  };
  return read_record(node, "EntryPoint", kFields, warnings);
}

}  // namespace

Result<ProjectRules> read_project_rules(const toml::node& node, Warnings& warnings) {
  // Every section may be left out of a table or off the end of an array; each list section is read
  // by read_record_list with its element reader.
  static const std::vector<FieldDef<ProjectRules>> kFields = {
      {"description", true, false, into(&ProjectRules::description, read_optional_string)},
      {"layers", true, true,
       [](const toml::node& n, ProjectRules& r, Warnings& w) {
         return read_record_list(n, r.layers, w, read_layer);
       }},
      {"bindings", true, true,
       [](const toml::node& n, ProjectRules& r, Warnings& w) {
         return read_record_list(n, r.bindings, w, read_binding);
       }},
      {"conventions", true, true,
       [](const toml::node& n, ProjectRules& r, Warnings& w) {
         return read_record_list(n, r.conventions, w, read_convention);
       }},
      {"entry_points", true, true,
       [](const toml::node& n, ProjectRules& r, Warnings& w) {
         return read_record_list(n, r.entry_points, w, read_entry_point);
       }},
  };
  return read_record(node, "ProjectRules", kFields, warnings);
}

void read_config(const toml::table& document, Config& config, Warnings& warnings) {
  // Every key may be left out; each reader changes its field only when the value is good.
  const auto key = [](std::string_view name, auto read) {
    // read_config looks each key up in the document itself and skips absent ones, so every entry
    // here is optional.
    return FieldDef<Config>{name, true, true, std::move(read)};
  };
  // Static, so the readers are built once; keys_set follows this order, not the document's.
  static const std::vector<FieldDef<Config>> kKeys = {
      key("max_context_tokens", into(&Config::max_context_tokens, read_u64)),
      key("skeleton_detail", into(&Config::skeleton_detail, read_detail)),
      key("ignore_patterns", into(&Config::ignore_patterns, read_string_list)),
      key("data_dir", into(&Config::data_dir, read_string)),
      key("transport", into(&Config::transport, read_string)),
      key("auto_index", into(&Config::auto_index, read_bool)),
      key("watch", into(&Config::watch, read_bool)),
      key("watch_debounce_ms", into(&Config::watch_debounce_ms, read_u64)),
      key("rules",
          [](const toml::node& n, Config& c, Warnings& w) -> Status {
            // A failing rules table counts as one bad key: its message becomes a single warning
            // and c.rules keeps its value, though warnings raised inside it before the failure
            // stay.
            TW_TRY(rules, read_project_rules(n, w));
            c.rules = std::move(rules);
            return {};
          }),
      key("max_files", into(&Config::max_files, read_u64)),
      key("max_file_size", into(&Config::max_file_size, read_u64)),
      key("filter_secrets", into(&Config::filter_secrets, read_bool)),
      key("priority_paths", into(&Config::priority_paths, read_string_list)),
      key("depriority_paths", into(&Config::depriority_paths, read_string_list)),
      key("pagerank_damping", into(&Config::pagerank_damping, read_f64)),
      key("pagerank_iterations", into(&Config::pagerank_iterations, read_u64)),
      key("pivot_budget_ratio", into(&Config::pivot_budget_ratio, read_f64)),
      key("adjacent_budget_ratio", into(&Config::adjacent_budget_ratio, read_f64)),
      key("max_pivots", into(&Config::max_pivots, read_u64)),
  };
  for (const FieldDef<Config>& field : kKeys) {
    const toml::node* value = document.get(field.key);
    if (value == nullptr) continue;
    if (auto status = field.read(*value, config, warnings); !status) {
      warnings.push_back(
          fmt::format("Invalid value for `{}` in .tarn-wick.toml, using its default: {}", field.key,
                      status.error().message));
      continue;
    }
    config.keys_set.emplace_back(field.key);
  }
  // Only top-level keys are checked here; keys inside rules were checked as each record was read.
  warn_unknown_keys(document, kKeys, warnings);
}

}  // namespace tw::toml_reader
