// Whether a stored file path belongs to tests. One rule for every filter and count of test files
// (dead code, the statistics tool, the console report), and the narrower test-code rule that only
// lowers a search hit's rank. Pure functions over text; any thread.
#pragma once

#include <string_view>

namespace tw::test_path {

/// Whether `path` is a test file's: its text holds "test" or "spec" anywhere, case-sensitively
/// ("src/contest.rs" and "src/inspector.ts" are; "src/Test.rs" is not). "__tests__" holds "test".
bool is_test_path(std::string_view path);

/// Whether search ranks the file as test code: its ASCII-lowercased path holds "/tests/", "/test/"
/// or "__tests__", or ends with "_test.rs", ".test.ts" or ".spec.ts"; or its last component is a
/// Go "x_test.go", a Java "XTest.java" or "XTests.java", or a Python "test_x.py" or "x_test.py".
/// A file directly under "tests/" at the root is not test code by this rule.
bool is_test_code_path(std::string_view path);

}  // namespace tw::test_path
