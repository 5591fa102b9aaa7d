// Configuration text of any bytes: reading and validating never crashes or hangs.
#include "tw/core/config.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tw::ParsedConfig parsed = tw::Config::parse_toml(text);
  parsed.config.validate();
  (void)parsed.config.rules.compile_bindings();
  (void)parsed.config.rules.compile_layers().layer_for_path("src/a.ts");
  return 0;
}
