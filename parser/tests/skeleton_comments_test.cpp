// Where skeletons put comments: a comment at the end of a line stays on that line, a doc comment
// comes out once, and comments on adjacent lines make one entry.
#include "tw/core/language.h"
#include "tw/core/types.h"
#include "tw/parser/skeleton.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// These short aliases keep each case row of the tables below on as few lines as possible.
constexpr SkeletonDetail kMinimal = SkeletonDetail::Minimal;
constexpr SkeletonDetail kStandard = SkeletonDetail::Standard;
constexpr SkeletonDetail kDetailed = SkeletonDetail::Detailed;
constexpr SkeletonDetail kSemantic = SkeletonDetail::Semantic;

// One expected skeleton. `name` labels the row; `source` is a whole file and `expected` the whole
// output, compared exactly.
struct Case {
  const char* name;
  Language language;
  SkeletonDetail detail;
  const char* source;
  const char* expected;
};

// Several rows share a name such as "fields", so the trace also names the language and level to
// tell them apart.
void check(const Case& c) {
  SCOPED_TRACE(std::string(c.name) + " (" + std::string(to_string(c.language)) + ", " +
               std::string(to_string(c.detail)) + ")");
  // The whole output is compared, so comments, separators and indents all have to match, not only
  // the lines under test.
  EXPECT_EQ(skeleton::generate_skeleton(c.source, c.language, c.detail), c.expected);
}

TEST(SkeletonComments, LineEndCommentStaysOnItsLine) {
  // Trailing semicolons of TypeScript and JavaScript fields and enum members are dropped before
  // the comment; C, C++ and C# keep them. Go's tab indents come out as two spaces.
  const Case cases[] = {
      {"fields", Language::TypeScript, kStandard,
       "class Box {\n  width: number; // in pixels\n  height: number; // in pixels\n}\n",
       "class Box {\n  width: number // in pixels\n  height: number // in pixels\n}"},
      {"enum members", Language::TypeScript, kStandard,
       "enum Unit {\n  Px = 1, // pixels\n  Em = 2, // font size\n}\n",
       "enum Unit {\n  Px = 1 // pixels\n  Em = 2 // font size\n}"},
      // The comment of the declaration before is no doc of the function after it.
      {"top level", Language::TypeScript, kStandard,
       "const limit = 10; // per page\nfunction page() {\n  return limit;\n}\n",
       "const limit = 10; // per page\n\nfunction page() { ... (3 lines) }"},
      {"top level", Language::TypeScript, kSemantic,
       "const limit = 10; // per page\nfunction page() {\n  return limit;\n}\n",
       "// const limit\n// page: Page (3L)"},
      {"fields", Language::JavaScript, kStandard,
       "class Box {\n  width = 1; // in pixels\n  height = 2; // in pixels\n}\n",
       "class Box {\n  width = 1 // in pixels\n  height = 2 // in pixels\n}"},
      {"fields", Language::Python, kStandard,
       "class Box:\n    width = 1  # in pixels\n    height = 2  # in pixels\n",
       "class Box: {\n  width = 1  # in pixels\n  height = 2  # in pixels\n}"},
      // The alignment of the comments is kept as written.
      {"fields", Language::Go, kStandard,
       "type Cookie struct {\n\tPath   string // optional\n\tDomain string // optional\n}\n",
       "type Cookie struct {\n  Path   string // optional\n  Domain string // optional\n}"},
      {"fields", Language::C, kStandard,
       "struct box {\n  int width; // in pixels\n  int height; // in pixels\n};\n",
       "struct box {\n  int width; // in pixels\n  int height; // in pixels\n}"},
      {"fields", Language::Cpp, kStandard,
       "class Box {\n  int width; // in pixels\n  int height; // in pixels\n};\n",
       "class Box {\n  int width; // in pixels\n  int height; // in pixels\n}"},
      // The comment after a namespace's closing brace goes with the brace, which is not shown.
      {"namespace end", Language::Cpp, kStandard,
       "namespace app {\nint one() { return 1; }\n}  // namespace app\nint two() { return 2; }\n",
       "int one() { ... (1 lines) }\n\nint two() { ... (1 lines) }"},
      {"fields", Language::CSharp, kStandard,
       "class Box {\n  int width; // in pixels\n  int height; // in pixels\n}\n",
       "class Box {\n  int width; // in pixels\n  int height; // in pixels\n}"},
      // Grammars whose comments are named "line_comment" show none of them, nor take one ending
      // the line before as the doc of what follows.
      {"not shown", Language::Rust, kStandard,
       "/// A box.\npub struct Box {\n    width: u32, // in pixels\n}\n\nconst MAX: u32 = 5; // "
       "most\n",
       "pub struct Box {\n  width: u32\n}\n\nconst MAX: u32 = 5;"},
      {"top level", Language::Rust, kSemantic, "const MAX: u32 = 5; // most\nfn page() {}\n",
       "// const MAX\n// page: Page (1L)"},
  };
  // Each row is checked on its own; a failure names the row through check's trace.
  for (const Case& c : cases) check(c);
}

TEST(SkeletonComments, DocCommentComesOutOnce) {
  // A run of comment lines directly above a declaration is printed once, above its signature. At
  // Detailed the Go function's body is copied as written, with the doc still above it.
  const Case cases[] = {
      {"function", Language::TypeScript, kStandard,
       "// Area of a box.\n// Never negative.\nfunction area(w: number, h: number): number {\n"
       "  return w * h;\n}\n",
       "// Area of a box.\n// Never negative.\nfunction area(w: number, h: number): number { ... "
       "(3 lines) }"},
      {"class", Language::TypeScript, kStandard,
       "/** Holds the cache. Thread-safe. */\nclass Cache {}\n",
       "/** Holds the cache.\nclass Cache { }"},
      {"function", Language::JavaScript, kStandard,
       "// Area of a box.\n// Never negative.\nfunction area(w, h) {\n  return w * h;\n}\n",
       "// Area of a box.\n// Never negative.\nfunction area(w, h) { ... (3 lines) }"},
      {"function", Language::Python, kStandard,
       "# Area of a box.\n# Never negative.\ndef area(w, h):\n    return w * h\n",
       "# Area of a box.\n# Never negative.\ndef area(w, h): { ... (1 lines) }"},
      {"function", Language::Go, kStandard,
       "// Area of a box.\n// Never negative.\nfunc Area(w, h int) int {\n\treturn w * h\n}\n",
       "// Area of a box.\n// Never negative.\nfunc Area(w, h int) int { ... (3 lines) }"},
      {"function", Language::Go, kDetailed,
       "// Area of a box.\n// Never negative.\nfunc Area(w, h int) int {\n\treturn w * h\n}\n",
       "// Area of a box.\n// Never negative.\nfunc Area(w, h int) int {\n\treturn w * h\n}"},
      // At the standard level the doc is cut after its first sentence.
      {"type", Language::Go, kStandard,
       "// Cookie is one cookie. It has fields.\n// See the RFC.\ntype Cookie struct {\n"
       "\tName string\n}\n",
       "// Cookie is one cookie.\ntype Cookie struct {\n  Name string\n}"},
      {"function", Language::C, kStandard,
       "// Area of a box.\n// Never negative.\nint area(int w, int h) {\n  return w * h;\n}\n",
       "// Area of a box.\n// Never negative.\nint area(int w, int h) { ... (3 lines) }"},
      {"method", Language::Cpp, kStandard,
       "class Shapes {\n  // Area of a box.\n  // Never negative.\n  int area(int w, int h) {\n"
       "    return w * h;\n  }\n};\n",
       "class Shapes {\n  // Area of a box.\n  // Never negative.\n  int area(int w, int h) { ... "
       "(3 lines) }\n}"},
      {"method", Language::CSharp, kStandard,
       "class Shapes {\n  // Area of a box.\n  // Never negative.\n  int Area(int w, int h) {\n"
       "    return w * h;\n  }\n}\n",
       "class Shapes {\n  // Area of a box.\n  // Never negative.\n  int Area(int w, int h) { ... "
       "(3 lines) }\n}"},
  };
  // Each row is checked on its own through check's trace.
  for (const Case& c : cases) check(c);
}

TEST(SkeletonComments, AdjacentLineCommentsAreOneEntry) {
  // Comment runs with no declaration after them still come out, with their lines joined by
  // newlines as written. In C, a block comment and a line comment on adjacent lines form one run.
  const Case cases[] = {
      {"file end", Language::TypeScript, kStandard, "// first note\n// second note\n",
       "// first note\n// second note"},
      {"file end", Language::JavaScript, kStandard, "// first note\n// second note\n",
       "// first note\n// second note"},
      {"file end", Language::Python, kStandard, "# first note\n# second note\n",
       "# first note\n# second note"},
      // A blank line ends a run.
      {"two runs", Language::Go, kMinimal, "// a\n// b\n\n// c\n// d\n",
       "// a\n// b\n\n// c\n// d"},
      {"file end", Language::C, kStandard, "/* first note */\n// second note\n",
       "/* first note */\n// second note"},
      {"file end", Language::Cpp, kStandard, "// first note\n// second note\n",
       "// first note\n// second note"},
      {"file end", Language::CSharp, kStandard, "// first note\n// second note\n",
       "// first note\n// second note"},
  };
  // Each row is checked on its own through check's trace.
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace tw
