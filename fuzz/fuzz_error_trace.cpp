// Any text read as a pasted error report: its file:line references resolved against a few
// symbols, and the full-text query built from it.
#include "tw/core/types.h"
#include "tw/graph/symbol_table.h"
#include "tw/search/error_trace.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

tw::CodeNode node(std::string fqn, std::string name, std::string file, uint32_t first,
                  uint32_t last) {
  tw::CodeNode n;
  n.fqn = tw::FQN(std::move(fqn));
  n.name = std::move(name);
  n.file_path = std::move(file);
  n.span.start_row = first;
  n.span.end_row = last;
  return n;
}

const tw::SymbolTable& symbols() {
  static const tw::SymbolTable table = tw::SymbolTable::from_records({
      node("app::main", "main", "src/app.py", 0, 20),
      node("app::Server::run", "run", "src/app.py", 4, 9),
      node("Foo::Foo::bar", "bar", "com/acme/Foo.java", 10, 30),
      node("main::main", "main", "cmd/main.go", 2, 40),
  });
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tw::error_trace::resolve_locations(text, symbols());
  (void)tw::error_trace::full_text_query(text);
  return 0;
}
