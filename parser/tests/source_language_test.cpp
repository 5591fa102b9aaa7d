// A ".h" file's language by the names of the files beside it: C++ with a C++ source and no C
// source there; its own text may still make it C++.
#include "tw/parser/source_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

TEST(SourceLanguage, HeaderTakesCppFromItsNeighboursNames) {
  struct Case {
    std::vector<std::string> beside;
    bool cpp;
  };
  const Case cases[] = {
      {{"shape.cpp"}, true},
      {{"shape.cc", "util.hpp"}, true},
      {{"detail.hxx"}, true},
      {{"shape.cpp", "legacy.c"}, false},  // a C source beside keeps headers C
      {{"other.h", "README.md"}, false},   // headers and other files decide nothing
      {{"main.rs", "lib.py"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.beside));
    languages::Neighbours seen;
    for (const std::string& name : c.beside) languages::note_neighbour("src/" + name, seen);
    EXPECT_EQ(languages::headers_cpp(seen), c.cpp);
  }
}

TEST(SourceLanguage, NeighboursTurnOnlyHeadersToCpp) {
  struct Case {
    std::string path;
    std::string text;
    bool cpp_beside;
    Language language;
  };
  const std::string plain = "struct point { int x; };\nint sum(struct point p);\n";
  const Case cases[] = {
      {"geo/point.h", plain, false, Language::C},
      {"geo/point.h", plain, true, Language::Cpp},
      {"geo/point.c", plain, true, Language::C},
      {"geo/shape.h", "class Shape {};\n", false, Language::Cpp},
      {"geo/main.rs", "fn main() {}\n", true, Language::Rust},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.cpp_beside ? " beside C++" : ""));
    EXPECT_EQ(languages::source_language(c.path, c.text, c.cpp_beside), c.language);
  }
}

// Only code makes a header C++: the same words in a comment, a string, a character literal or a
// directive (with its continuation lines) leave it C.
TEST(SourceLanguage, HeaderWithCppWordsOutsideItsCodeStaysC) {
  struct Case {
    std::string text;
    Language language;
  };
  const Case cases[] = {
      {"// std::vector, class Foo, namespace bar\nint f(void);\n", Language::C},
      {"/* namespace x {\n   class Y { }; */\nint f(void);\n", Language::C},
      {"const char *s = \"a::b class X namespace y {\";\n", Language::C},
      {"char c = ':'; char d = ':';\n", Language::C},
      {"#define CAT(a, b) a::b\n#define OPEN namespace x {\nint f(void);\n", Language::C},
      {"#define LONG(x) \\\n  class X {\nint f(void);\n", Language::C},
      // The same words in code.
      {"int f(void) { return a::b; }\n", Language::Cpp},
      {"namespace x {}\n", Language::Cpp},
      {"// a comment\nclass X {};\n", Language::Cpp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(languages::source_language("geo/point.h", c.text, false), c.language);
  }
}

}  // namespace
}  // namespace tw
