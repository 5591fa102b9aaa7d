// What each detail level keeps, by each language's own rules: the public members at the minimal
// level, the package line, the names and summaries of semantic lines, and the declarations inside
// a top-level call of a function written in place.
#include "tw/core/language.h"
#include "tw/core/types.h"
#include "tw/parser/skeleton.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// The four levels in the same order as the golden tests; used here only by the package-line test.
constexpr SkeletonDetail kLevels[] = {SkeletonDetail::Minimal, SkeletonDetail::Standard,
                                      SkeletonDetail::Detailed, SkeletonDetail::Semantic};

// One input file and the exact skeleton expected from it, with no trailing newline.
struct Case {
  Language language;
  const char* source;
  const char* expected;
};

std::string skeleton_of(const Case& c, SkeletonDetail detail) {
  return skeleton::generate_skeleton(c.source, c.language, detail);
}

// Each case lists what the minimal level drops: in Python every name with a leading underscore,
// __init__ included, while @staticmethod stays with raw_decode; Java's package-private isBound and
// C#'s internal Hidden; Rust's b and private. The Java and C# expectations keep the source
// indentation on the line after an annotation or attribute.
TEST(SkeletonMinimal, ShowsTheMembersPublicByTheLanguagesOwnRule) {
  // The Go case keeps the embedded io.Reader and *bufio.Writer because of their capital type
  // names, and drops value and cookies().
  const Case cases[] = {
      // A name without a leading underscore.
      {Language::Python, R"(class JSONDecoder(object):
    """Decodes JSON."""

    default = None
    _cache = {}

    def __init__(self, strict=True):
        self.strict = strict

    def decode(self, s):
        return self.raw_decode(s)

    @staticmethod
    def raw_decode(s, idx=0):
        return s, idx

    def _scan(self):
        pass
)",
       R"(class JSONDecoder(object): {
  default = None
  def decode(self, s): { ... (1 lines) }
  @staticmethod
  def raw_decode(s, idx=0): { ... (1 lines) }
})"},
      // A capital first letter, of a field, a method or an embedded type.
      {Language::Go, R"(type Cookie struct {
	Name  string
	value string
	io.Reader
	*bufio.Writer
}

type Jar interface {
	SetCookies(u *url.URL, cookies []*Cookie)
	cookies() []*Cookie
}
)",
       R"(type Cookie struct {
  Name  string
  io.Reader
  *bufio.Writer
}

type Jar interface {
  SetCookies(u *url.URL, cookies []*Cookie)
})"},
      // `public` after any annotations.
      {Language::Java, R"(public final class Optional<T> {
    private final T value;

    @SuppressWarnings("unchecked")
    public static <T> Optional<T> ofNullable(T value) {
        return value == null ? (Optional<T>) EMPTY : new Optional<>(value);
    }

    @Override public boolean equals(Object obj) {
        return obj == this;
    }

    boolean isBound() {
        return true;
    }

    @Deprecated private void hidden() {}
}
)",
       R"(public final class Optional<T> {
  @SuppressWarnings("unchecked")
    public static <T> Optional<T> ofNullable(T value) { ... (3 lines) }
  @Override public boolean equals(Object obj) { ... (3 lines) }
})"},
      // `public` after any attributes.
      {Language::CSharp, R"(public class Cart
{
    private int count;

    [Obsolete("use Add")]
    public void Put(int item) { count++; }

    [Serializable, Obsolete]
    internal void Hidden() { }

    public int Total { get; set; }
}
)",
       R"(public class Cart {
  [Obsolete("use Add")]
    public void Put(int item) { ... (1 lines) }
  public int Total { get; set; }
})"},
      // An interface's members without `private`; a class nested in it keeps its own rule.
      {Language::Java, R"(public interface List<E> extends Collection<E> {
    int size();
    default void sort(Comparator<? super E> c) { Arrays.sort(this, c); }
    static <E> List<E> of() { return null; }
    private void check() {}
    int MAX = 10;
    class Node {
        void link() {}
        public void unlink() {}
    }
}
)",
       R"(public interface List<E> extends Collection<E> {
  int size();
  default void sort(Comparator<? super E> c) { ... (1 lines) }
  static <E> List<E> of() { ... (1 lines) }
  int MAX = 10;
  class Node {
    public void unlink() { ... (1 lines) }
  }
})"},
      // Any member without `private`, `protected` or a #name; every decorator line goes with
      // the member below it.
      {Language::TypeScript, R"(export class Widget {
  @Input() public name: string;
  @Output() private changed = 1;
  @HostListener('click')
  public onClick() {}
  protected hidden() {}
  plain() {}
  #secret() {}
  static #count = 0;
  @Get('/items')
  @Auth('admin')
  list() {}
  @Get('/admin')
  @Auth('root')
  @Log()
  private audit() {}
  // a note
  abstract draw(): void;
}
)",
       R"(export class Widget {
  @Input() public name: string
  @HostListener('click')
  public onClick() { ... (1 lines) }
  plain() { ... (1 lines) }
  @Get('/items')
  @Auth('admin')
  list() { ... (1 lines) }
  abstract draw(): void
})"},
      {Language::Rust, R"(pub struct S {
    pub a: i32,
    b: i32,
}

impl S {
    #[inline]
    pub fn new() -> S { S { a: 1, b: 2 } }
    fn private(&self) {}
    pub(crate) fn krate(&self) {}
}
)",
       R"(pub struct S {
  pub a: i32
}

impl S {
  pub fn new() -> S { ... (1 lines) }
  pub(crate) fn krate(&self) { ... (1 lines) }
})"},
      // The functions an extern block declares.
      {Language::Rust, R"(extern "rust-intrinsic" {
    pub fn transmute<T, U>(e: T) -> U;
    fn hidden(x: i32) -> i32;
}
)",
       R"(extern "rust-intrinsic" {
  pub fn transmute<T, U>(e: T) -> U;
})"},
      // A `public:` section, or a struct's members before any access specifier.
      {Language::Cpp, R"(class Shape {
  int secret;
 public:
  Shape();
  double area() const;
 private:
  void helper();
};

struct Point {
  int x;
 protected:
  int y;
};
)",
       R"(class Shape {
  Shape();
  double area() const;
}

struct Point {
  int x;
})"},
  };
  // The trace names only the language, so a failure in one of the two Java or the two Rust cases
  // is told apart by the diff alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.language));
    EXPECT_EQ(skeleton_of(c, SkeletonDetail::Minimal), c.expected);
  }
}

// Each case puts a doc comment, line or block, above its declaration; the minimal output must
// match with that doc gone.
TEST(SkeletonMinimal, ShowsNoDocInAnyLanguage) {
  // The Go const group has exported names yet its minimal output is empty, so that case also needs
  // a non-empty standard output to pass the size check below.
  const Case cases[] = {
      {Language::C, R"(/**
 * sort - sort an array of elements
 * @base: pointer to data to sort
 */
void sort(void *base) {
	do_sort(base);
}

/* Swaps two words. */
static void swap_words(void *a, void *b) {
	swap(a, b);
}
)",
       "void sort(void *base) { ... (3 lines) }\n\n"
       "static void swap_words(void *a, void *b) { ... (3 lines) }"},
      {Language::Go, "// Server answers requests.\ntype Server struct {\n\tAddr string\n}\n",
       "type Server struct {\n  Addr string\n}"},
      {Language::Go, "// Modes.\nconst (\n\tRead = 1\n\tWrite = 2\n)\n", ""},
      {Language::Python, "# A repository.\nclass Repo:\n    def get(self):\n        pass\n",
       "class Repo: {\n  def get(self): { ... (1 lines) }\n}"},
      {Language::TypeScript, "/** Loads it. */\nfunction load() {\n  return 1;\n}\n",
       "function load() { ... (3 lines) }"},
      {Language::Cpp, "// Largest of two.\nint largest(int a, int b) {\n  return a;\n}\n",
       "int largest(int a, int b) { ... (3 lines) }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.language));
    EXPECT_EQ(skeleton_of(c, SkeletonDetail::Minimal), c.expected);
    // Strictly shorter: the standard level must keep something the minimal level drops, the doc at
    // the least, for every case.
    EXPECT_LT(skeleton_of(c, SkeletonDetail::Minimal).size(),
              skeleton_of(c, SkeletonDetail::Standard).size());
  }
}

TEST(SkeletonPackage, OneLineAtEveryLevelButSemantic) {
  // line is the package declaration as it must appear, compared as a substring rather than as the
  // whole output.
  struct PackageCase {
    Language language;
    const char* source;
    const char* line;
  };
  const PackageCase cases[] = {
      {Language::Go, "// Package http talks HTTP.\npackage http\n\nfunc Get() {}\n",
       "package http"},
      {Language::Java, "package java.util;\n\npublic class Optional {}\n", "package java.util;"},
      // Written over several lines, it still comes out as one.
      {Language::Java, "package java\n    .util;\n\npublic class Optional {}\n",
       "package java .util;"},
  };
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.source);
    for (SkeletonDetail level : kLevels) {
      SCOPED_TRACE(to_string(level));
      const std::string out = skeleton::generate_skeleton(c.source, c.language, level);
      // At the semantic level "package" may not appear anywhere in the output, not only as a line.
      if (level == SkeletonDetail::Semantic) {
        EXPECT_EQ(out.find("package"), std::string::npos) << out;
        continue;
      }
      // Requiring "\n\n" after the line makes it a paragraph of its own, followed by a blank line.
      const size_t at = out.find(std::string(c.line) + "\n\n");
      EXPECT_NE(at, std::string::npos) << out;
      // The line must start the output or follow a blank line; in the Go case the doc "// Package
      // http talks HTTP." therefore cannot sit directly above it.
      EXPECT_TRUE(at == 0 || out.compare(at - 2, 2, "\n\n") == 0) << out;
    }
  }
}

// Lines read "// name: summary (NL)", where the summary comes from the name when there is no doc:
// add gives "Adds", name_of "Name of". Variables and constants get "// name (1L)" with no summary,
// even ModeRead, whose doc is ignored. Go's methods are declared outside the struct, so Cookie
// shows "0 methods".
TEST(SkeletonSemantic, LinesAreNamedByTheDeclarationsOwnName) {
  // From a list such as "limit, depth int" only the first name, limit, gets a line; the #ifdef
  // around cpus does not hide it.
  const Case cases[] = {
      // The method's and the type spec's names, not the result type or the keyword.
      {Language::Go, R"(package http

type Cookie struct {
	Name string
}

func (c *Cookie) String() string {
	return c.Name
}

func (c *Cookie) Valid() error {
	return nil
}
)",
       "// class Cookie: 0 methods (3L)\n// String: String (3L)\n// Valid: Valid (3L)"},
      // The function declarator's identifier, through storage classes and pointers.
      {Language::C, R"(int add(int a, int b) {
    return a + b;
}

static int twice(int x) {
    return 2 * x;
}

char *name_of(int id) {
    return 0;
}

static const int limit = 10;

#ifdef CONFIG_SMP
int cpus;
#endif
)",
       "// add: Adds (3L)\n// twice: Twice (3L)\n// name_of: Name of (3L)\n// limit (1L)\n"
       "// cpus (1L)"},
      {Language::Cpp, "int Shape::area() const {\n  return 1;\n}\n", "// area: Area (3L)"},
      // Each spec of a group of constants or variables by its own name.
      {Language::Go, R"(package http

// Modes.
const (
	// ModeRead reads.
	ModeRead Mode = iota
	ModeWrite
)

var (
	ErrBad = errors.New("bad")
	limit, depth int
)

const Single = 1
)",
       "// ModeRead (1L)\n// ModeWrite (1L)\n// ErrBad (1L)\n// limit (1L)\n// Single (1L)"},
      // Statements get no line; a run of capitals is one word.
      {Language::Python, R"("""Implementation of JSONDecoder
"""
try:
    import c_scanner
except ImportError:
    c_scanner = None

if __name__ == "__main__":
    main()

FLAGS = 1

def JSONObject(s_and_end):
    return s_and_end
)",
       "// FLAGS (1L)\n// JSONObject: Json object (2L)"},
      {Language::JavaScript, "module.exports = add;\nfunction add(a, b) {\n  return a + b;\n}\n",
       "// add: Adds (3L)"},
      {Language::CSharp, "static void Main(string[] args)\n{\n    Run();\n}\n",
       "// Main: Main (4L)"},
  };
  // Whole semantic output is compared, so order, newlines and the line counts in parentheses all
  // matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.language));
    EXPECT_EQ(skeleton_of(c, SkeletonDetail::Semantic), c.expected);
  }
}

// The semantic expectations are checked only on the source with directives; the three other levels
// must equal the output of the plain source.
TEST(SkeletonPreprocessor, DeclarationsInsideConditionalsShowAsWithoutThem) {
  struct ConditionalCase {
    Language language;
    const char* source;
    /// The same source without its directive lines.
    const char* plain;
    const char* standard;
    const char* semantic;
  };
  // In the C case plain drops the include guard's #define, while the C++ plain keeps "#define
  // SHAPE_H 1", which then shows only at the semantic level as SHAPE_H.
  const ConditionalCase cases[] = {
      // An include guard, and every branch of a conditional.
      {Language::C, R"(#ifndef POINT_H
#define POINT_H

#include <stddef.h>

struct point {
    int x;
};

#ifdef _WIN32
int win_only(void) { return 1; }
#elif defined(__linux__)
int linux_only(void) { return 2; }
#else
int other(void) { return 3; }
#endif

#endif /* POINT_H */
)",
       R"(#include <stddef.h>

struct point {
    int x;
};

int win_only(void) { return 1; }
int linux_only(void) { return 2; }
int other(void) { return 3; }
)",
       "#include <stddef.h>\n\nstruct point {\n  int x;\n}\n\nint win_only(void) { ... (1 lines) "
       "}\n\nint linux_only(void) { ... (1 lines) }\n\nint other(void) { ... (1 lines) }",
       "// class point: 0 methods (3L)\n// win_only: Win only (1L)\n// linux_only: Linux only "
       "(1L)\n// other: Other (1L)"},
      // Members under a conditional, and a macro the file defines for itself.
      {Language::Cpp, R"(#if !defined(SHAPE_H)
#define SHAPE_H 1
class Shape {
 public:
#ifdef HAS_AREA
  double area() const;
#endif
  int sides() const { return 0; }
};
#endif
)",
       R"(#define SHAPE_H 1
class Shape {
 public:
  double area() const;
  int sides() const { return 0; }
};
)",
       "class Shape {\n  double area() const;\n  int sides() const { ... (1 lines) }\n}",
       "// SHAPE_H (2L)\n// class Shape: 2 methods (7L)"},
      // C# is read with the first branch of each conditional, as a compiler sees it.
      {Language::CSharp, R"(namespace App
{
#if DEBUG
    public class Probe { }
#else
    public class Quiet { }
#endif
}
)",
       R"(namespace App
{
    public class Probe { }
}
)",
       "public class Probe { }", "// class Probe: 0 methods (1L)"},
  };
  for (const ConditionalCase& c : cases) {
    SCOPED_TRACE(to_string(c.language));
    // The C struct field comes out re-indented to two spaces although the plain source indents it
    // by four.
    EXPECT_EQ(skeleton::generate_skeleton(c.source, c.language, SkeletonDetail::Standard),
              c.standard);
    // The C++ semantic count "2 methods" includes area, which sits under #ifdef HAS_AREA, and the
    // C# output never names Quiet from the #else branch.
    EXPECT_EQ(skeleton::generate_skeleton(c.source, c.language, SkeletonDetail::Semantic),
              c.semantic);
    // Semantic is left out here: the C++ expectation names SHAPE_H, and the line counts in
    // parentheses can differ between the two sources.
    for (SkeletonDetail level :
         {SkeletonDetail::Minimal, SkeletonDetail::Standard, SkeletonDetail::Detailed}) {
      SCOPED_TRACE(to_string(level));
      EXPECT_EQ(skeleton::generate_skeleton(c.source, c.language, level),
                skeleton::generate_skeleton(c.plain, c.language, level));
    }
  }
}

// A Python class body defines methods under if/else, try/except, with and the like as it does
// directly: every level shows them as it shows the same class written without the statements.
TEST(SkeletonPython, MethodsUnderABranchOfAClassBodyShowAsWithoutIt) {
  // Declarations reach the class under if/else, try/except/finally, with and for; the import in
  // try and the del in finally are statements and do not appear.
  const char* branched = R"(class Runner:
    """Runs a child."""
    if _mswindows:
        def kill(self): pass
    else:
        # Sends SIGKILL.
        def kill(self): pass
        def _execute_child(self): pass
    try:
        from os import waitpid
    except ImportError:
        @staticmethod
        def waitpid(pid): pass
    finally:
        del sys
    with lock:
        class Handle:
            if True:
                def close(self): pass
    for _name in ("a", "b"):
        def _looped(self): pass
    def run(self): pass
)";
  // The same methods in the same order, with the comment still above the second kill and the
  // decorator still above waitpid.
  const char* plain = R"(class Runner:
    """Runs a child."""
    def kill(self): pass
    # Sends SIGKILL.
    def kill(self): pass
    def _execute_child(self): pass
    @staticmethod
    def waitpid(pid): pass
    class Handle:
        def close(self): pass
    def _looped(self): pass
    def run(self): pass
)";
  // At the standard level the docstring, the "# Sends SIGKILL." comment and names with a leading
  // underscore all stay, and Handle's close is nested one step deeper.
  EXPECT_EQ(skeleton::generate_skeleton(branched, Language::Python, SkeletonDetail::Standard),
            "class Runner: {\n  \"\"\"Runs a child.\"\"\"\n  def kill(self): { ... (1 lines) }\n"
            "  # Sends SIGKILL.\n"
            "  def kill(self): { ... (1 lines) }\n  def _execute_child(self): { ... (1 lines) }\n"
            "  @staticmethod\n  def waitpid(pid): { ... (1 lines) }\n  class Handle: {\n"
            "    def close(self): { ... (1 lines) }\n  }\n"
            "  def _looped(self): { ... (1 lines) }\n  def run(self): { ... (1 lines) }\n}");
  EXPECT_EQ(skeleton::generate_skeleton(branched, Language::Python, SkeletonDetail::Semantic),
            "// class Runner: 6 methods (22L)");
  // Semantic is excluded because plain spans 12 lines, so its count would read 12L instead of 22L.
  for (SkeletonDetail level :
       {SkeletonDetail::Minimal, SkeletonDetail::Standard, SkeletonDetail::Detailed}) {
    SCOPED_TRACE(to_string(level));
    EXPECT_EQ(skeleton::generate_skeleton(branched, Language::Python, level),
              skeleton::generate_skeleton(plain, Language::Python, level));
  }
}

// The summary joins the doc's lines before taking the first sentence: "Loads the user" and "from
// the store. Cached." give "Loads the user from the store." A TypeScript return type follows as
// "-> User", and Rust attributes between a doc and its function do not separate them.
TEST(SkeletonSemantic, SummaryIsTheFirstSentenceOfTheWholeDoc) {
  const Case cases[] = {
      {Language::Go,
       R"(// SetCookie adds a Set-Cookie header to the provided ResponseWriter's headers.
// The provided cookie must have a valid Name. Invalid cookies may be
// silently dropped.
func SetCookie(w ResponseWriter, cookie *Cookie) {
	w.Header().Add("Set-Cookie", cookie.String())
}
)",
       "// SetCookie: SetCookie adds a Set-Cookie header to the provided ResponseWriter's headers. "
       "(3L)"},
      {Language::Python, R"(def py_scanstring(s, end):
    """Scan the string s for a JSON string. End is the index of the
    character in s after the quote that started the JSON string.
    """
    return s, end
)",
       "// py_scanstring: Scan the string s for a JSON string. (5L)"},
      {Language::Python, "def short(s):\n    'Returns s'\n    return s\n",
       "// short: Returns s (3L)"},
      {Language::TypeScript, R"(// Loads the user
// from the store. Cached.
function getUser(id: string): User {
  return db.find(id);
}
)",
       "// getUser: Loads the user from the store. -> User (3L)"},
      {Language::C,
       "// Adds two\n// numbers. Never fails.\nint add(int a, int b) {\n  return a;\n}\n",
       "// add: Adds two numbers. (3L)"},
      // A block comment whose opening marker stands on a line of its own.
      {Language::C,
       "/*\n * Adds two numbers. Never fails.\n */\nint add(int a, int b) { return a; }\n",
       "// add: Adds two numbers. (1L)"},
      // Grammars that name their comments "line_comment" and "block_comment".
      {Language::Rust, R"(/// Parses the config at `path`.
/// Fails on bad input.
pub fn parse_config(path: &str) -> Config {
    todo!()
}

/** Builds a widget. Fast. */
fn make() {}

/// Returns the length.
#[inline]
#[must_use]
pub fn len(&self) -> usize { 0 }
)",
       "// parse_config: Parses the config at `path`. (3L)\n"
       "// make: Builds a widget. (1L)\n"
       "// len: Returns the length. (1L)"},
      {Language::Java, R"(/**
 * Finds the user by id. Cached.
 */
public User find(String id) {
    return users.get(id);
}

// Clears the users
// of the store.
void reset() {}
)",
       "// find: Finds the user by id. (3L)\n// reset: Clears the users of the store. (1L)"},
  };
  // Compared whole, so the "(NL)" counts must match: the block-comment C case puts its function on
  // one line and gives 1L.
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.language));
    EXPECT_EQ(skeleton_of(c, SkeletonDetail::Semantic), c.expected);
  }
}

// Only a function written in place and called at the top level has its body read as top-level
// code, one level deep; a function passed as an argument to such a call, as in the factory case,
// is read the same way.
TEST(SkeletonCalls, DeclarationsInsideATopLevelCallShowOneLevelIn) {
  struct CallCase {
    // Label for SCOPED_TRACE, since several cases share a language.
    const char* name;
    Language language;
    const char* source;
    const char* standard;
    const char* semantic;
  };
  const CallCase cases[] = {
      {"call(this)", Language::JavaScript, R"(;(function() {
  var VERSION = '4.17.21';

  function apply(func, thisArg, args) {
    return func.apply(thisArg, args);
  }
}.call(this));
)",
       "var VERSION = '4.17.21';\n\nfunction apply(func, thisArg, args) { ... (3 lines) }",
       "// const VERSION\n// apply: Apply (3L)"},
      {"arrow bundle", Language::JavaScript, R"(var ts = {}; ((module) => {
"use strict";
function createProgram(options) {
  return options;
}
})(ts);
)",
       "var ts = {};\n\nfunction createProgram(options) { ... (3 lines) }",
       "// const ts\n// createProgram: Creates program (3L)"},
      {"called at once", Language::TypeScript,
       "(function () {\n  function a(): void {\n    run();\n  }\n})();\n",
       "function a(): void { ... (3 lines) }", "// a: A -> void (3L)"},
      {"negated", Language::JavaScript, "!function () {\n  function a() {\n    run();\n  }\n}();\n",
       "function a() { ... (3 lines) }", "// a: A (3L)"},
      // A module wrapper: the factory it is given holds the declarations.
      {"factory", Language::JavaScript, R"((function (root, factory) {
  root.lib = factory();
})(this, function () {
  function lib() {
    return 1;
  }
  return lib;
});
)",
       "function lib() { ... (3 lines) }", "// lib: Lib (3L)"},
      // One level only: a call inside the call stays a statement.
      {"nested", Language::JavaScript,
       "(function () {\n  (function () {\n    function deep() {}\n  })();\n  function top() "
       "{}\n})();\n",
       "function top() { ... (1 lines) }", "// top: Top (1L)"},
      // A call of a function that is not written in place is a statement as before.
      {"callback", Language::JavaScript,
       "describe('cart', function () {\n  function helper() {}\n});\n", "", ""},
  };
  // Standard and semantic are both compared whole for each case.
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skeleton::generate_skeleton(c.source, c.language, SkeletonDetail::Standard),
              c.standard);
    EXPECT_EQ(skeleton::generate_skeleton(c.source, c.language, SkeletonDetail::Semantic),
              c.semantic);
  }
}

// A variable whose value is a function with a long body is cut like a function, "{ ... (N lines)
// }"; short bodies, values without a body and lists of variables stay as written.
TEST(SkeletonVariables, AVariableHoldingALongFunctionShowsAsAFunction) {
  struct VariableCase {
    const char* name;
    Language language;
    const char* source;
    const char* standard;
  };
  // Nine one-line statements: with the header and the closing line the value spans 11 lines, which
  // is the "(11 lines)" in the expected text.
  const std::string body =
      "  a();\n  b();\n  c();\n  d();\n  e();\n  f();\n  g();\n  h();\n  i();\n";
  const std::string factory =
      "var runInContext = (function runInContext(context) {\n" + body + "});\n";
  const std::string arrow =
      "export const f = async (x: number): Promise<void> => {\n" + body + "};\n";
  // A function followed by ", b = 1" makes a list of two variables, which must come out unchanged.
  const std::string two = "var a = function () {\n" + body + "}, b = 1;\n";
  // The c_str pointers stay valid because factory, arrow and two outlive the cases array.
  const VariableCase cases[] = {
      {"parenthesised function", Language::JavaScript, factory.c_str(),
       "var runInContext = (function runInContext(context) { ... (11 lines) }"},
      {"arrow", Language::TypeScript, arrow.c_str(),
       "export const f = async (x: number): Promise<void> => { ... (11 lines) }"},
      // A short body and a value without a body stay whole, and so does a list of variables.
      {"short body", Language::JavaScript, "const twice = (x) => {\n  return x * 2;\n};\n",
       "const twice = (x) => {\n  return x * 2;\n};"},
      {"expression", Language::JavaScript, "const double = x => x * 2;\n",
       "const double = x => x * 2;"},
      {"two variables", Language::JavaScript, two.c_str(), nullptr},
  };
  for (const VariableCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A null standard means "unchanged": the expected text is the source minus its last byte,
    // which in these cases is the trailing newline.
    const std::string expected = c.standard != nullptr
                                     ? c.standard
                                     : std::string(c.source, std::string(c.source).size() - 1);
    EXPECT_EQ(skeleton::generate_skeleton(c.source, c.language, SkeletonDetail::Standard),
              expected);
    // Detailed must give the same text as standard for every case.
    EXPECT_EQ(skeleton::generate_skeleton(c.source, c.language, SkeletonDetail::Detailed),
              expected);
  }
}

}  // namespace
}  // namespace tw
