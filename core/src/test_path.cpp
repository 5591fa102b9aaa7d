/*
 * Two guesses at whether a path holds tests. is_test_path is a broad, case-sensitive substring
 * check. is_test_code_path lowercases the path and looks for test folders and suffixes, then
 * checks per-language file-name patterns on the last component.
 */
#include "tw/core/test_path.h"

#include "tw/core/text.h"

#include <string>

namespace tw::test_path {

namespace {

// Go's "x_test.go", Java's "XTest.java" and "XTests.java", Python's "test_x.py" and "x_test.py".
bool is_test_file_name(std::string_view path) {
  const std::string_view name = text::last_path_component(path);
  return name.ends_with("_test.go") || name.ends_with("Test.java") ||
         name.ends_with("Tests.java") ||
         (name.ends_with(".py") && (name.starts_with("test_") || name.ends_with("_test.py")));
}

}  // namespace

bool is_test_path(std::string_view path) {
  // Any occurrence counts, so "src/latest.rs" and "inspect.c" both match.
  return path.find("test") != std::string_view::npos || path.find("spec") != std::string_view::npos;
}

bool is_test_code_path(std::string_view path) {
  const std::string lower = text::to_ascii_lower(path);
  return lower.find("/tests/") != std::string::npos || lower.find("/test/") != std::string::npos ||
         lower.find("__tests__") != std::string::npos || lower.ends_with("_test.rs") ||
         lower.ends_with(".test.ts") || lower.ends_with(".spec.ts") || is_test_file_name(path);
}

}  // namespace tw::test_path
