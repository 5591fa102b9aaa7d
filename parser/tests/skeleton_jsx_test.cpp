/*
 * Checks that a standard-level JavaScript skeleton still holds both an exported and a plain
 * function declaration when their bodies return JSX markup, by searching the output for each
 * signature.
 */
#include "tw/parser/skeleton.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(SkeletonJsx, JavaScriptComponentsKeepTheirDeclarations) {
  const std::string source =
      "import React from 'react';\n"
      "export function App({ items }) {\n"
      "  return <ul>{items.map((i) => <li key={i}>{i}</li>)}</ul>;\n"
      "}\n"
      "function helper() {\n  return <div />;\n}\n";
  const std::string skeleton =
      skeleton::generate_skeleton(source, Language::JavaScript, SkeletonDetail::Standard);
  EXPECT_NE(skeleton.find("function App("), std::string::npos) << skeleton;
  EXPECT_NE(skeleton.find("function helper()"), std::string::npos) << skeleton;
}

}  // namespace
}  // namespace tw
