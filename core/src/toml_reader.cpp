#include "toml_reader.h"

#include "tw/core/try.h"

#include <fmt/format.h>
#include <functional>
#include <limits>

namespace tw::toml_reader {

namespace {

using Status = Result<void, std::string>;

Status failure(std::string message) { return fail(std::move(message)); }

std::string position(const toml::node& node) {
  const toml::source_position begin = node.source().begin;
  if (!begin) return {};
  return fmt::format(" at line {} column {}", begin.line, begin.column);
}

// What a value is, in the words of the error texts: string "x", integer `5`, sequence, map ...
std::string describe(const toml::node& node) {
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

Status read_optional_string(const toml::node& node, std::optional<std::string>& out) {
  std::string text;
  TW_RETURN_IF_ERROR(read_string(node, text));
  out = std::move(text);
  return {};
}

Status read_string_list(const toml::node& node, std::vector<std::string>& out) {
  const auto* array = node.as_array();
  if (!array) return failure(invalid_type(node, "a sequence"));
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
  if (!detail) return failure(unknown_skeleton_detail_message(value->get()) + position(node));
  out = *detail;
  return {};
}

// One field of a record: its key, whether a table may leave it out, whether a positional array may
// end before it, and how to read it.
template <class Record>
struct FieldDef {
  std::string_view key;
  bool optional_in_table;
  bool default_in_array;
  std::function<Status(const toml::node&, Record&)> read;
};

template <class Record>
Result<Record, std::string> read_record(const toml::node& node, std::string_view struct_name,
                                        const std::vector<FieldDef<Record>>& fields) {
  Record record{};
  if (const auto* table = node.as_table()) {
    for (const auto& field : fields) {
      const toml::node* value = table->get(field.key);
      if (value == nullptr) {
        if (!field.optional_in_table) {
          return fail(fmt::format("missing field `{}`{}", field.key, position(node)));
        }
        continue;
      }
      if (auto status = field.read(*value, record); !status) return fail(status.error());
    }
    return record;
  }
  if (const auto* array = node.as_array()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i < array->size()) {
        if (auto status = fields[i].read(*array->get(i), record); !status) {
          return fail(status.error());
        }
      } else if (!fields[i].default_in_array) {
        return fail(fmt::format("invalid length {}, expected struct {} with {} elements{}", i,
                                struct_name, fields.size(), position(node)));
      }
    }
    return record;
  }
  return fail(invalid_type(node, fmt::format("struct {}", struct_name)));
}

template <class Record, class Field>
std::function<Status(const toml::node&, Record&)> into(Field Record::*member,
                                                       Status (*reader)(const toml::node&,
                                                                        Field&)) {
  return [member, reader](const toml::node& node, Record& record) {
    return reader(node, record.*member);
  };
}

// Reads a list of records; the whole list fails on its first bad element.
template <class Record>
Status read_record_list(const toml::node& node, std::vector<Record>& out,
                        Result<Record, std::string> (*reader)(const toml::node&)) {
  const auto* array = node.as_array();
  if (!array) return failure(invalid_type(node, "a sequence"));
  std::vector<Record> items;
  for (const toml::node& element : *array) {
    auto record = reader(element);
    if (!record) return failure(record.error());
    items.push_back(std::move(*record));
  }
  out = std::move(items);
  return {};
}

Result<Layer, std::string> read_layer(const toml::node& node) {
  static const std::vector<FieldDef<Layer>> kFields = {
      {"name", false, false, into(&Layer::name, read_string)},
      {"paths", false, false, into(&Layer::paths, read_string_list)},
      {"languages", true, true, into(&Layer::languages, read_string_list)},
      {"description", true, false, into(&Layer::description, read_optional_string)},
  };
  return read_record(node, "Layer", kFields);
}

Result<CrossLayerBinding, std::string> read_binding(const toml::node& node) {
  static const std::vector<FieldDef<CrossLayerBinding>> kFields = {
      {"name", false, false, into(&CrossLayerBinding::name, read_string)},
      {"source_layer", false, false, into(&CrossLayerBinding::source_layer, read_string)},
      {"target_layer", false, false, into(&CrossLayerBinding::target_layer, read_string)},
      {"pattern", false, false, into(&CrossLayerBinding::pattern, read_string)},
      {"target_fqn", false, false, into(&CrossLayerBinding::target_fqn, read_string)},
      {"edge_kind", true, true, into(&CrossLayerBinding::edge_kind, read_string)},
      {"description", true, false, into(&CrossLayerBinding::description, read_optional_string)},
  };
  return read_record(node, "CrossLayerBinding", kFields);
}

Result<NamingConvention, std::string> read_convention(const toml::node& node) {
  static const std::vector<FieldDef<NamingConvention>> kFields = {
      {"pattern", false, false, into(&NamingConvention::pattern, read_string)},
      {"implements", true, false, into(&NamingConvention::implements, read_optional_string)},
      {"extends", true, false, into(&NamingConvention::extends, read_optional_string)},
      {"layer", true, false, into(&NamingConvention::layer, read_optional_string)},
      {"description", true, false, into(&NamingConvention::description, read_optional_string)},
  };
  return read_record(node, "NamingConvention", kFields);
}

Result<EntryPoint, std::string> read_entry_point(const toml::node& node) {
  static const std::vector<FieldDef<EntryPoint>> kFields = {
      {"symbol", false, false, into(&EntryPoint::symbol, read_string)},
      {"layer", true, false, into(&EntryPoint::layer, read_optional_string)},
      {"description", true, false, into(&EntryPoint::description, read_optional_string)},
  };
  return read_record(node, "EntryPoint", kFields);
}

}  // namespace

Result<ProjectRules, std::string> read_project_rules(const toml::node& node) {
  static const std::vector<FieldDef<ProjectRules>> kFields = {
      {"description", true, false, into(&ProjectRules::description, read_optional_string)},
      {"layers", true, true,
       [](const toml::node& n, ProjectRules& r) {
         return read_record_list(n, r.layers, read_layer);
       }},
      {"bindings", true, true,
       [](const toml::node& n, ProjectRules& r) {
         return read_record_list(n, r.bindings, read_binding);
       }},
      {"conventions", true, true,
       [](const toml::node& n, ProjectRules& r) {
         return read_record_list(n, r.conventions, read_convention);
       }},
      {"entry_points", true, true,
       [](const toml::node& n, ProjectRules& r) {
         return read_record_list(n, r.entry_points, read_entry_point);
       }},
  };
  return read_record(node, "ProjectRules", kFields);
}

Result<void, std::string> read_config(const toml::table& document, Config& config) {
  using Reader = std::function<Status(const toml::node&, Config&)>;
  static const std::vector<std::pair<std::string_view, Reader>> kKeys = {
      {"max_context_tokens", into(&Config::max_context_tokens, read_u64)},
      {"skeleton_detail", into(&Config::skeleton_detail, read_detail)},
      {"ignore_patterns", into(&Config::ignore_patterns, read_string_list)},
      {"data_dir", into(&Config::data_dir, read_string)},
      {"transport", into(&Config::transport, read_string)},
      {"auto_index", into(&Config::auto_index, read_bool)},
      {"watch", into(&Config::watch, read_bool)},
      {"watch_debounce_ms", into(&Config::watch_debounce_ms, read_u64)},
      {"rules",
       [](const toml::node& n, Config& c) -> Status {
         auto rules = read_project_rules(n);
         if (!rules) return failure(rules.error());
         c.rules = std::move(*rules);
         return {};
       }},
      {"max_files", into(&Config::max_files, read_u64)},
      {"max_file_size", into(&Config::max_file_size, read_u64)},
      {"filter_secrets", into(&Config::filter_secrets, read_bool)},
      {"priority_paths", into(&Config::priority_paths, read_string_list)},
      {"depriority_paths", into(&Config::depriority_paths, read_string_list)},
      {"pagerank_damping", into(&Config::pagerank_damping, read_f64)},
      {"pagerank_iterations", into(&Config::pagerank_iterations, read_u64)},
      {"pivot_budget_ratio", into(&Config::pivot_budget_ratio, read_f64)},
      {"adjacent_budget_ratio", into(&Config::adjacent_budget_ratio, read_f64)},
      {"max_pivots", into(&Config::max_pivots, read_u64)},
  };
  for (const auto& [key, reader] : kKeys) {
    const toml::node* value = document.get(key);
    if (value == nullptr) continue;
    TW_RETURN_IF_ERROR(reader(*value, config));
    config.keys_set.emplace_back(key);
  }
  return {};
}

}  // namespace tw::toml_reader
