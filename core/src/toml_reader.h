// Reads TOML values into the configuration records with the reader's own error texts
// ("missing field `paths`", "invalid type: string \"x\", expected u64", ...). Private to core.
#pragma once

#include "tw/core/config.h"

#include <string>
#include <string_view>
#include <toml++/toml.h>

namespace tw::toml_reader {

/// Fills `config` from the document's keys; the error names what failed and where.
Result<void, std::string> read_config(const toml::table& document, Config& config);

/// The rules table (or positional array) alone.
Result<ProjectRules, std::string> read_project_rules(const toml::node& node);

}  // namespace tw::toml_reader
