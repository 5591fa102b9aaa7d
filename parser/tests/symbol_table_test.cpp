/*
 * Tests how ParseSymbolTable turns a bare name into a qualified one, given the caller's file stem.
 * Registered symbols come first, and the one led by the stem and "::" is chosen. Imports qualify
 * the name by their module's last path piece. Ordered imports are seen only by later lookups, and
 * an unknown name comes back unchanged.
 */
#include "tw/parser/symbol_table.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(ParseSymbolTable, ResolvePrefersTheCallersOwnFile) {
  ParseSymbolTable table;
  table.register_symbol("parse", "utils::parse");
  table.register_symbol("parse", "util::parse");
  table.register_symbol("f", "other::f");
  struct Case {
    const char* name;
    const char* stem;
    const char* expected;
  };
  // With no stem match, "parse" resolves to "utils::parse", the first one registered.
  const Case cases[] = {
      // The stem must be followed by "::": util does not pick utils::parse.
      {"parse", "util", "util::parse"},  {"parse", "utils", "utils::parse"},
      {"parse", "main", "utils::parse"}, {"f", "main", "other::f"},
      {"missing", "main", "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.stem);
    EXPECT_EQ(table.resolve(c.name, c.stem), c.expected);
  }
}

TEST(ParseSymbolTable, ImportsResolveThroughTheModulesLastPiece) {
  ParseSymbolTable table;
  table.register_import("trim", "./lib/strings");
  table.register_import("dot", ".");
  // Paths with no named piece, "." and "../..", are kept whole as the prefix.
  table.register_import("up", "../..");
  EXPECT_EQ(table.resolve("trim", "main"), "strings::trim");
  EXPECT_EQ(table.resolve("dot", "main"), ".::dot");
  EXPECT_EQ(table.resolve("up", "main"), "../..::up");
  table.register_symbol("trim", "text::trim");
  EXPECT_EQ(table.resolve("trim", "main"), "text::trim");  // symbols come first
}

TEST(ParseSymbolTable, ImportsAreSeenOnlyAfterTheirOrder) {
  ParseSymbolTable table;
  table.register_import_at("x", "first", 3);
  table.register_import_at("x", "second", 7);
  // An import at order 3 is hidden at 3 and seen from 4, so the bound is strict.
  EXPECT_EQ(table.resolve_before("x", "s", 3), "x");
  EXPECT_EQ(table.resolve_before("x", "s", 4), "first::x");
  EXPECT_EQ(table.resolve_before("x", "s", 8), "second::x");
  EXPECT_EQ(table.resolve("x", "s"), "second::x");
  // 8 is one past the highest order registered, 7.
  EXPECT_EQ(table.next_order(), 8u);
  table.register_import("x", "third");
  EXPECT_EQ(table.import_of("x"), "third");
}

}  // namespace
}  // namespace tw
