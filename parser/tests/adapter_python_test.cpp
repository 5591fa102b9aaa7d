/*
 * Checks the Python adapter's free functions on nodes parsed from short modules: export decisions
 * from leading underscores and __all__, docstrings, parameter lists, signatures, return types and
 * imports. Each row's module is parsed as given with the fixture's parse, with no wrapper. find
 * picks the nth node of a grammar kind, and that node with the source text goes to the adapter
 * call whose result is compared with the row.
 */
#include "adapter_fixture.h"
#include "languages/python.h"
#include <gtest/gtest.h>

namespace tw {
namespace {

using testing_adapters::parse;
namespace py = languages::python;
using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// With no __all__, a leading underscore hides a name, and a dunder such as __init__ is hidden too.
// With a non-empty __all__, only listed names are exported: a is, c is not. In the last row the
// later, non-empty list decides, so c is not exported.
TEST(PythonAdapter, ExportFollowsUnderscoreAndAllList) {
  struct Case {
    const char* source;
    const char* kind;
    int nth;
    bool exported;
  };
  const Case kCases[] = {
      {"def run(): pass\n", "function_definition", 0, true},
      {"def _private(): pass\n", "function_definition", 0, false},
      {"class A:\n    def __init__(self): pass\n", "function_definition", 0, false},
      {"__all__ = [\"a\", 'b']\ndef a(): pass\ndef c(): pass\n", "function_definition", 0, true},
      {"__all__ = [\"a\", 'b']\ndef a(): pass\ndef c(): pass\n", "function_definition", 1, false},
      {"__all__ = ('b',)\nclass b: pass\n", "class_definition", 0, true},
      // A member is exported when its class is and its own name is public.
      {"__all__ = ['A']\nclass A:\n    def m(self): pass\n", "function_definition", 0, true},
      {"__all__ = ['A']\nclass A:\n    @property\n    def m(self): pass\n", "function_definition",
       0, true},
      {"__all__ = ['A']\nclass A:\n    def _m(self): pass\n", "function_definition", 0, false},
      {"__all__ = ['B']\nclass A:\n    def m(self): pass\n", "function_definition", 0, false},
      {"class _A:\n    def m(self): pass\n", "function_definition", 0, false},
      {"__all__ = ['A']\nclass A:\n    class B:\n        def m(self): pass\n",
       "function_definition", 0, true},
      {"__all__ = ['A']\nclass A:\n    class _B:\n        def m(self): pass\n",
       "function_definition", 0, false},
      // A function defined inside a function is not a member: its own name decides.
      {"__all__ = ['f']\ndef f():\n    def g(): pass\n", "function_definition", 1, false},
      // An empty list is passed over; annotated and augmented assignments are not export lists.
      {"__all__ = []\ndef c(): pass\n", "function_definition", 0, true},
      {"__all__: list = ['a']\ndef c(): pass\n", "function_definition", 0, true},
      {"__all__ += ['a']\ndef c(): pass\n", "function_definition", 0, true},
      {"__all__ = []\n__all__ = ['a']\ndef c(): pass\n", "function_definition", 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Python, c.source);
    TSNode node = parsed.find(c.kind, c.nth);
    ASSERT_FALSE(ts_node_is_null(node));
    EXPECT_EQ(py::is_exported(node, parsed.source), c.exported);
  }
}

// A string that is the first statement counts as the docstring. Triple quotes and outer whitespace
// are stripped, but inner indentation stays ("Multi\n    line."). A single-quoted string is kept
// with its quotes, and a raw-prefixed string is kept as written. An empty triple-quoted string
// gives "" rather than nullopt, and a string after another statement gives nullopt.
TEST(PythonAdapter, Docstrings) {
  struct Case {
    const char* source;
    std::optional<std::string> docstring;
  };
  const Case kCases[] = {
      {"def f():\n    \"\"\"Summary.\"\"\"\n", "Summary."},
      {"def f():\n    '''  Multi\n    line.  '''\n", "Multi\n    line."},
      {"def f():\n    \"quoted\"\n", "\"quoted\""},
      {"def f():\n    r\"\"\"raw\"\"\"\n", "r\"\"\"raw\"\"\""},
      {"def f():\n    \"\"\"\"\"\"\n", ""},
      {"def f():\n    # lead\n    \"\"\"Doc.\"\"\"\n", "Doc."},
      {"def f():\n    x = 1\n    \"\"\"Late.\"\"\"\n", std::nullopt},
      {"# Cache lookup\ndef f():\n    pass\n", "# Cache lookup"},
      {"# Above\n@dec\ndef f():\n    pass\n", "# Above"},
      {"# one\n# two\ndef f():\n    pass\n", "# two"},
      {"def f():\n    pass\n", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Python, c.source);
    TSNode node = parsed.find("function_definition");
    EXPECT_EQ(py::extract_docstring(node, parsed.source), c.docstring);
  }
}

// self is left out of the parameters. A default value does not enter the type, star prefixes stay
// on the names, and the signature is the header without its trailing colon.
TEST(PythonAdapter, HeaderGivesParametersReturnTypeAndSignature) {
  auto parsed =
      parse(Language::Python, "def f(self, x: int = 1, *args, y, **kw) -> str:\n    return ''\n");
  TSNode node = parsed.find("function_definition");
  EXPECT_EQ(py::function_name(node, parsed.source), "f");
  EXPECT_EQ(
      py::extract_parameters(node, parsed.source),
      (Pairs{{"x", "int"}, {"*args", std::nullopt}, {"y", std::nullopt}, {"**kw", std::nullopt}}));
  EXPECT_EQ(py::extract_return_type(node, parsed.source), "str");
  EXPECT_EQ(py::extract_signature(node, parsed.source),
            "def f(self, x: int = 1, *args, y, **kw) -> str");
}

// cls is left out like self, and the bare "*" and "/" separators produce no entry.
TEST(PythonAdapter, ParameterForms) {
  struct Case {
    const char* source;
    Pairs params;
  };
  const Case kCases[] = {
      {"def f(cls, a, b=2, *, c: int = 3, d: str, **k): pass\n",
       {{"a", std::nullopt},
        {"b", std::nullopt},
        {"c", "int"},
        {"d", "str"},
        {"**k", std::nullopt}}},
      {"def f(a, /, b): pass\n", {{"a", std::nullopt}, {"b", std::nullopt}}},
      {"def f(*args: int, **kw: str): pass\n", {{"*args", "int"}, {"**kw", "str"}}},
      {"def f(): pass\n", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Python, c.source);
    EXPECT_EQ(py::extract_parameters(parsed.find("function_definition"), parsed.source), c.params);
  }
}

// Each decorator is kept on its own line above the def. A class keeps its base list, a one-line
// body is cut at the colon, and an import statement reads whole.
TEST(PythonAdapter, Signatures) {
  struct Case {
    const char* source;
    const char* kind;
    const char* signature;
  };
  const Case kCases[] = {
      {"@a\n@b.c(1)\ndef f(x):\n    pass\n", "function_definition", "@a\n@b.c(1)\ndef f(x)"},
      {"class A(Base, metaclass=M):\n    pass\n", "class_definition", "class A(Base, metaclass=M)"},
      {"def f(x) -> int: return x\n", "function_definition", "def f(x) -> int"},
      {"import os\n", "import_statement", "import os"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Python, c.source);
    EXPECT_EQ(py::extract_signature(parsed.find(c.kind), parsed.source), c.signature);
  }
}

// With no "->" there is no return type, and a class never has one.
TEST(PythonAdapter, ReturnTypeNeedsArrow) {
  auto parsed = parse(Language::Python, "def f(x): pass\nclass C: pass\n");
  EXPECT_EQ(py::extract_return_type(parsed.find("function_definition"), parsed.source),
            std::nullopt);
  EXPECT_EQ(py::extract_return_type(parsed.find("class_definition"), parsed.source), std::nullopt);
  EXPECT_EQ(py::class_name(parsed.find("class_definition"), parsed.source), "C");
}

// For a plain import, the module is the first imported name. For a from-import, it is the text
// after "from", leading dots included. Each imported name is paired with its alias, and a star
// import lists no names.
TEST(PythonAdapter, Imports) {
  struct Case {
    const char* source;
    const char* kind;
    std::optional<std::string> module;
    Pairs names;
  };
  const Case kCases[] = {
      {"import os.path as p, sys\n",
       "import_statement",
       "os.path",
       {{"os.path", "p"}, {"sys", std::nullopt}}},
      {"import a, b\n", "import_statement", "a", {{"a", std::nullopt}, {"b", std::nullopt}}},
      {"from . import x\n", "import_from_statement", ".", {{"x", std::nullopt}}},
      {"from .models import User, Post\n",
       "import_from_statement",
       ".models",
       {{"User", std::nullopt}, {"Post", std::nullopt}}},
      {"from x import *\n", "import_from_statement", "x", {}},
      {"from x import (a, b)\n",
       "import_from_statement",
       "x",
       {{"(a", std::nullopt}, {"b)", std::nullopt}}},
      {"import numpy as np\n", "import_statement", "numpy", {{"numpy", "np"}}},
      // "import" inside a module or imported name is no keyword.
      {"from importlib import reload\n",
       "import_from_statement",
       "importlib",
       {{"reload", std::nullopt}}},
      {"import a, importlib\n",
       "import_statement",
       "a",
       {{"a", std::nullopt}, {"importlib", std::nullopt}}},
      {"from .reimport import x as y\n", "import_from_statement", ".reimport", {{"x", "y"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Python, c.source);
    TSNode node = parsed.find(c.kind);
    EXPECT_EQ(py::extract_import_module(node, parsed.source), c.module);
    EXPECT_EQ(py::extract_imported_names(node, parsed.source), c.names);
  }
}

// An __all__ list with an entry the adapter cannot read counts as no list at all, so the unlisted
// c is still exported.
TEST(PythonAdapter, UnreadableExportListCountsAsAbsent) {
  auto parsed = parse(Language::Python, "__all__ = ['a', '\xff']\ndef c(): pass\n");
  EXPECT_TRUE(py::is_exported(parsed.find("function_definition"), parsed.source));
}

}  // namespace
}  // namespace tw
