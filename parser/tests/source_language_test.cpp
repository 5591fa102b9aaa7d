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

// A C++ keyword used as a name is C, whatever stands beside the header; a header needs C++ for
// its own code to be C++ without C++ beside it.
TEST(SourceLanguage, HeaderTakesItsLanguageFromWhatItsCodeNeeds) {
  struct Case {
    std::string text;
    bool cpp_beside;
    Language language;
  };
  const Case cases[] = {
      // C++ keywords as names.
      {"extern struct class block_class;\n", false, Language::C},
      {"struct class {\n  const char *name;\n};\n", false, Language::C},
      {"struct device {\n  const struct class *class;\n  void (*namespace)(void);\n};\n", false,
       Language::C},
      {"static struct ops o = { .private = 1, .new = 2 };\n", false, Language::C},
      {"int f(struct dev *d) { return d->template + d->this; }\n", false, Language::C},
      {"int new;\nchar *class, *virtual;\n", false, Language::C},
      {"union template u;\nenum protected p;\n", false, Language::C},
      {"struct class *cls;\n", true, Language::C},
      {"namespace n {}\nstruct class;\n", true, Language::C},
      // A forward declaration alone needs no C++.
      {"class Foo;\nint f(void);\n", false, Language::C},
      {"class Foo;\nint f(void);\n", true, Language::Cpp},
      // What only C++ has; keywords in their C++ places are no names.
      {"class Foo {};\n", false, Language::Cpp},
      {"class API_ Foo : public Bar {};\n", false, Language::Cpp},
      {"class Foo final {};\n", false, Language::Cpp},
      {"template <class T, class = void, typename> struct S;\n", false, Language::Cpp},
      {"enum class Color { Red };\n", false, Language::Cpp},
      {"struct S {\n public:\n  int x;\n};\n", false, Language::Cpp},
      {"void *operator new[](unsigned long n);\nnamespace a {}\n", false, Language::Cpp},
      {"namespace n { int g() { return p->template get<int>(); } }\n", false, Language::Cpp},
      {"auto f() -> typename T::type;\n", false, Language::Cpp},
      {"class A {\n  A(const A&) = delete;\n  A& f() { return *this; }\n};\n", false,
       Language::Cpp},
      {"class A { void f() { g(this); delete p; throw; } };\n", false, Language::Cpp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + (c.cpp_beside ? " beside C++" : ""));
    EXPECT_EQ(languages::source_language("linux/blkdev.h", c.text, c.cpp_beside), c.language);
  }
}

}  // namespace
}  // namespace tw
