/*
 * Checks refers_to against a table of targets: a target refers when one of its "::" segments
 * equals an affected name, or when it equals an affected qualified name or starts with one
 * followed by "::".
 */
#include "incremental.h"

#include <gtest/gtest.h>

namespace tw::index::incremental {
namespace {

TEST(Incremental, EdgeTargetRefersToAnAffectedNameOrQualifiedName) {
  Affected affected;
  affected.names = {"helper", "Shape"};
  affected.fqns = {"lib::shapes::Square", "main"};
  struct Case {
    std::string_view target;
    bool refers;
  };
  constexpr Case kCases[] = {
      {"helper", true},
      {"src::helpers::helper", true},
      {"helper::inner", true},
      {"helpers", false},
      {"lib::shapes::Square", true},
      {"lib::shapes::Square::area", true},
      {"lib::shapes::SquareX", false},
      {"lib::shapes", false},
      {"main", true},
      {"main::x", true},
      {"x::main", false},
      {"", false},
      {"::", false},
      {"a::Shape::b", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(refers_to(c.target, affected), c.refers);
  }
  // An empty Affected matches no target, not even one that matched above.
  EXPECT_FALSE(refers_to("helper", Affected{}));
}

}  // namespace
}  // namespace tw::index::incremental
