// Reads TOML values into the configuration records with the reader's own error texts
// ("missing field `paths`", "invalid type: string \"x\", expected u64", ...). Private to core.
#pragma once

#include "tw/core/config.h"
#include "tw/core/result.h"

#include <string>
#include <string_view>
#include <toml++/toml.h>
#include <vector>

namespace tw::toml_reader {

/// What a reading passed over, one text each, in the order met.
using Warnings = std::vector<std::string>;

/// Fills `config` from the document's keys. A key whose value cannot be read keeps its field as it
/// was and adds a warning naming the key and what was wrong (a bad `[rules]` table counts as one
/// bad key); a key, at any level, that the records do not define adds a warning naming it.
void read_config(const toml::table& document, Config& config, Warnings& warnings);

/// The rules table (or positional array) alone; the Config error names what failed and where.
Result<ProjectRules> read_project_rules(const toml::node& node, Warnings& warnings);

}  // namespace tw::toml_reader
