/*
 * Checks what collect_imports records in an ImportMap for each language: every imported or aliased
 * name, mapped to the module text it comes from. Each case parses one file and compares the whole
 * map. A second test checks that extract_imported_names returns both the original and the alias
 * names of one TypeScript import statement.
 */
#include "edge_extractor/pending.h"
#include "parse_helpers.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace tw {
namespace {

using testing::parse_tree;

// An empty expected map means the file yields no entries at all.
struct Case {
  const char* path;
  const char* source;
  std::map<std::string, std::string> expected;  // name -> module
};

// Copying into a std::map orders the entries by name, so EXPECT_EQ compares them whatever order
// the ImportMap holds.
std::map<std::string, std::string> imports_of(const char* path, const char* source) {
  auto tree = parse_tree(path, source);
  edge_extractor::ImportMap map;
  // The language is dereferenced without a check, so each case's path must carry a known
  // extension.
  edge_extractor::collect_imports(tree.root(), tree.content, map,
                                  *language_from_path(std::string_view(path)));
  return {map.begin(), map.end()};
}

TEST(ImportCollection, EntriesPerLanguage) {
  // For relative TypeScript paths the module is the last segment ('./services/api' gives "api",
  // '../..' gives ""). An alias adds entries for both names. A later import of the same name
  // replaces the earlier one. Python's parenthesised list keeps its parentheses in the names. C
  // includes key by stem, except for .hh and .H.
  const Case cases[] = {
      {"a.ts", "import { useState } from 'react';", {{"useState", "react"}}},
      {"a.ts", "import { api } from './services/api';", {{"api", "api"}}},
      {"a.ts", "import './polyfill';", {}},
      {"a.ts", "import x from '../..';", {{"x", ""}}},
      {"a.ts", "import { a as b } from './m';", {{"a", "m"}, {"b", "m"}}},
      {"a.ts", "import * as fs from 'fs';", {{"fs", "fs"}}},
      {"a.ts",
       "function f() { import('x'); }\nimport { late } from './later';",
       {{"late", "later"}}},
      {"a.ts", "import { x } from './one';\nimport { x } from './two';", {{"x", "two"}}},
      {"a.py", "from .models import User, Post", {{"User", ".models"}, {"Post", ".models"}}},
      {"a.py", "import os.path", {{"os.path", "os.path"}, {"path", "os.path"}}},
      {"a.py", "from x import *", {}},
      {"a.py", "import numpy as np", {{"np", "numpy"}, {"numpy", "numpy"}}},
      {"a.py", "import a, b", {{"a", "a"}, {"b", "a"}}},
      {"a.py", "from importlib import reload", {{"reload", "importlib"}}},
      {"a.py", "from x import (a, b)", {{"(a", "x"}, {"b)", "x"}}},
      {"a.py", "from reimport import a as b", {{"a", "reimport"}, {"b", "reimport"}}},
      {"a.rs",
       "use std::collections::{HashMap, HashSet};",
       {{"HashMap", "std::collections"}, {"HashSet", "std::collections"}}},
      {"a.rs", "use std::io::Result as IoResult;", {{"IoResult", "std::io"}}},
      {"a.rs", "use super::*;", {{"*", "super"}}},
      {"a.rs", "use foo;", {{"foo", "foo"}}},
      {"a.rs",
       "use a::{b::{c, d}, e as f, self};",
       {{"c", "a::b"}, {"d", "a::b"}, {"f", "a"}, {"self", "a"}}},
      {"a.go",
       "package p\nimport m \"math/rand\"\nimport \"fmt\"",
       {{"m", "math/rand"}, {"fmt", "fmt"}}},
      {"a.go",
       "package p\nimport (\n_ \"net/pprof\"\n. \"fmt\"\n)",
       {{"_", "net/pprof"}, {".", "fmt"}}},
      {"A.java", "import java.util.List;", {{"List", "java.util.List"}}},
      {"A.java", "import static java.lang.Math.max;", {{"max", "java.lang.Math.max"}}},
      {"A.java", "import java.util.*;", {{"*", "java.util.*"}}},
      {"a.c", "#include \"util/str.h\"", {{"str", "util/str.h"}}},
      {"a.c", "#include <sys/types.h>", {{"types", "sys/types.h"}}},
      {"a.c", "#include \"a.h.h\"", {{"a", "a.h.h"}}},
      {"a.cpp", "#include <vector>\nusing std::vector;", {{"vector", "std::vector"}}},
      {"a.cpp",
       "#include \"foo.hpp\"\n#include \"foo.hh\"\n#include \"Foo.H\"",
       {{"foo", "foo.hpp"}, {"foo.hh", "foo.hh"}, {"Foo.H", "Foo.H"}}},
      {"a.cpp", "using namespace std;", {{"std", "std"}}},
      {"A.cs", "using System.Text;", {{"Text", "System.Text"}}},
      {"A.cs", "using static System.Math;", {{"Math", "System.Math"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ": " + c.source);
    EXPECT_EQ(imports_of(c.path, c.source), c.expected);
  }
}

TEST(ImportCollection, ImportedNamesOfAStatement) {
  auto tree = parse_tree("a.ts", "import React, { useState as useS } from 'react';");
  // The root's first named child is the whole import statement.
  TSNode statement = ts_node_named_child(tree.root(), 0);
  // Names come in source order: the default import first, then each specifier's original name
  // followed by its alias.
  EXPECT_THAT(edge_extractor::extract_imported_names(statement, tree.content),
              ::testing::ElementsAre("React", "useState", "useS"));
}

}  // namespace
}  // namespace tw
