// Definitions the C, C++ and C# grammars cannot see on their own: declarations written with
// macros, functions after a macro used as a loop header, classes nested in class templates,
// members inside conditional blocks of a class body and members after conditional blocks inside a
// method body. Each is a symbol, and skeletons show it; a declaration that defines nothing is none.
#include "tw/parser/skeleton.h"

#include "languages/c_macros.h"
#include "parse_helpers.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tw {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::node_lines;
using testing::parse_one;

constexpr char kKernel[] =
    R"(static __always_inline __alloc_size(1) void *kmalloc(size_t size, gfp_t flags)
{
	return __kmalloc(size, flags);
}

asmlinkage __printf(4, 0) int vprintk_emit(int facility, const char *fmt, va_list args);

__printf(2, 3)
int add_uevent_var(struct env *env, const char *format, ...)
{
	return 0;
}

static void set_skip_buddy(struct sched_entity *se)
{
	for_each_sched_entity(se)
		cfs_rq_of(se)->skip = se;
}

static void check_preempt_wakeup(struct rq *rq)
{
	return;
}
)";

constexpr char kGtest[] = R"(namespace testing {
class GTEST_API_ UnitTest {
 public:
  int Run() { return 0; }
};
class GTEST_API_ AssertionException
    : public internal::GoogleTestFailureException {
 public:
  explicit AssertionException(const TestPartResult& result)
      : GoogleTestFailureException(result) {}
};
class TestEventListener {
 public:
  virtual ~TestEventListener() {}
};
template <typename T>
class RangeGenerator {
 public:
  class Iterator : public ParamIteratorInterface<T> {
   public:
    void Advance() override { value_ = value_ + step_; }
    Iterator* Clone() const override { return new Iterator(*this); }
  };
  void Begin() {}
};
class Store {
 public:
#ifdef HAVE_THREADS
  void Lock() { mu_.lock(); }
#else
  void Lock() {}
#endif
  void Get() {}
};
bool ExpectationBase::AllPrerequisitesAreSatisfied() const
    GTEST_EXCLUSIVE_LOCK_REQUIRED_(g_gmock_mutex) {
  return true;
}
}  // namespace testing
)";

constexpr char kCSharp[] = R"(namespace Json.Utilities {
public class ThreadSafeStore {
#if HAVE_CONCURRENT
  public void AddValue() { }
#else
  public void AddValue() { lock (this) { } }
#endif
#if NET6
  public int Get() { return 1; }
#elif NET5
  public int Get() { return 2; }
#endif
  public void Put() { }
}
}
)";

// A conditional group between an `if` block and its `else`, twice, then more members.
constexpr char kCSharpElseIf[] = R"(namespace Json {
public class JsonTextReader {
  private object ReadNumber(ReadType t) {
    if (t == ReadType.String) {
      v = 1;
    }
#if HAVE_DATE_TIME_OFFSET
    else if (t == ReadType.DateTimeOffset) {
      v = 2;
    }
#endif
    else {
      v = 3;
    }
    return v;
  }
  private object ReadString(ReadType t) {
    if (t == ReadType.Bytes) {
      v = 1;
    }
#if HAVE_DATE_TIME_OFFSET
    else if (t == ReadType.DateTimeOffset) {
      v = 2;
    }
#endif
    else {
      v = 3;
    }
    return v;
  }
  public bool Read() { return true; }
  public void Close() { }
}
}
)";

// Each branch of a conditional group opens a brace that is closed after the group.
constexpr char kCSharpBraces[] = R"(namespace Json.Linq {
public class JValue {
  public int Compare(object o) {
#if HAVE_BIG_INTEGER
    if (o is BigInteger) {
#else
    if (o is long) {
#endif
      return 1;
    }
    return 0;
  }
  public int Other() { return 2; }
  public void Last() { }
}
}
)";

const CodeNode* find_node(const std::vector<CodeNode>& nodes, std::string_view fqn) {
  for (const CodeNode& n : nodes) {
    if (n.fqn.text == fqn) return &n;
  }
  return nullptr;
}

TEST(CFamilyDefinitions, TakeTheDeclaredNameAndEveryMemberIsASymbol) {
  struct Case {
    const char* path;
    const char* source;
    std::vector<std::string> expected;  // "kind fqn"
  };
  const Case cases[] = {
      // No symbol is named after an attribute macro; a declaration without a body makes none.
      {"fair.c",
       kKernel,
       {"function fair::kmalloc", "function fair::add_uevent_var", "function fair::set_skip_buddy",
        "function fair::check_preempt_wakeup"}},
      // An export macro in a class head, an annotation after the declarator, a class nested in a
      // class template, one symbol for a member that two branches of a conditional define.
      {"gtest.h",
       kGtest,
       {"class gtest::testing::UnitTest", "method gtest::testing::UnitTest::Run",
        "class gtest::testing::AssertionException",
        "method gtest::testing::AssertionException::AssertionException",
        "class gtest::testing::TestEventListener",
        "method gtest::testing::TestEventListener::~TestEventListener",
        "class gtest::testing::RangeGenerator", "class gtest::testing::RangeGenerator::Iterator",
        "method gtest::testing::RangeGenerator::Iterator::Advance",
        "method gtest::testing::RangeGenerator::Iterator::Clone",
        "method gtest::testing::RangeGenerator::Begin", "class gtest::testing::Store",
        "method gtest::testing::Store::Lock", "method gtest::testing::Store::Get",
        "method gtest::testing::ExpectationBase::AllPrerequisitesAreSatisfied"}},
      {"ThreadSafeStore.cs",
       kCSharp,
       {"class ThreadSafeStore::ThreadSafeStore",
        "method ThreadSafeStore::ThreadSafeStore::AddValue",
        "method ThreadSafeStore::ThreadSafeStore::Get",
        "method ThreadSafeStore::ThreadSafeStore::Put"}},
      // Conditional compilation inside a body never ends the class.
      {"JsonTextReader.cs",
       kCSharpElseIf,
       {"class JsonTextReader::JsonTextReader", "method JsonTextReader::JsonTextReader::ReadNumber",
        "method JsonTextReader::JsonTextReader::ReadString",
        "method JsonTextReader::JsonTextReader::Read",
        "method JsonTextReader::JsonTextReader::Close"}},
      {"JValue.cs",
       kCSharpBraces,
       {"class JValue::JValue", "method JValue::JValue::Compare", "method JValue::JValue::Other",
        "method JValue::JValue::Last"}},
      // A forward declaration and a deleted function declare no symbol: the class and the
      // constructor with a body are the definitions.
      {"widget.cpp",
       "class Widget;\nclass Widget {\n public:\n  Widget(const Widget& o) { copy(o); }\n"
       "  Widget(const Widget&) = delete;\n  Widget& operator=(const Widget&) = delete;\n"
       "  struct Node* next;\n  void Draw() {}\n};\nstruct stat* lookup(const char* path);\n",
       {"class widget::Widget", "method widget::Widget::Widget", "method widget::Widget::Draw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ParsedFile parsed = parse_one(c.path, c.source);
    EXPECT_THAT(node_lines(parsed.nodes), ElementsAreArray(c.expected));
  }
}

// A definition ends at the brace that closes its body, whatever macro stands inside it; the
// first branch of a conditional is the one kept.
TEST(CFamilyDefinitions, ExtentsEndAtTheMatchingBrace) {
  struct Case {
    const char* path;
    const char* source;
    const char* fqn;
    uint32_t first_line;  // from 1
    uint32_t last_line;
  };
  const Case cases[] = {
      {"fair.c", kKernel, "fair::kmalloc", 1, 4},
      {"fair.c", kKernel, "fair::set_skip_buddy", 14, 18},
      {"fair.c", kKernel, "fair::check_preempt_wakeup", 20, 23},
      {"gtest.h", kGtest, "gtest::testing::AssertionException", 6, 11},
      {"gtest.h", kGtest, "gtest::testing::UnitTest", 2, 5},
      {"gtest.h", kGtest, "gtest::testing::Store::Lock", 29, 29},
      {"gtest.h", kGtest, "gtest::testing::ExpectationBase::AllPrerequisitesAreSatisfied", 35, 38},
      {"ThreadSafeStore.cs", kCSharp, "ThreadSafeStore::ThreadSafeStore::AddValue", 4, 4},
      {"JsonTextReader.cs", kCSharpElseIf, "JsonTextReader::JsonTextReader", 2, 33},
      {"JsonTextReader.cs", kCSharpElseIf, "JsonTextReader::JsonTextReader::ReadString", 17, 30},
      {"JValue.cs", kCSharpBraces, "JValue::JValue::Compare", 3, 12},
      {"JValue.cs", kCSharpBraces, "JValue::JValue", 2, 15},
      {"widget.cpp",
       "class Widget;\nclass Widget {\n  Widget(const Widget& o) { copy(o); }\n"
       "  Widget(const Widget&) = delete;\n};\n",
       "widget::Widget::Widget", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fqn);
    const ParsedFile parsed = parse_one(c.path, c.source);
    const CodeNode* node = find_node(parsed.nodes, c.fqn);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->span.start_row + 1, c.first_line);
    EXPECT_EQ(node->span.end_row + 1, c.last_line);
  }
}

// The declared names keep what the file writes: the signature shows the macros, the access of a
// member in a conditional block follows the class body's sections.
TEST(CFamilyDefinitions, SignaturesAndAccessKeepTheWrittenText) {
  const ParsedFile c = parse_one("fair.c", kKernel);
  const CodeNode* kmalloc = find_node(c.nodes, "fair::kmalloc");
  ASSERT_NE(kmalloc, nullptr);
  EXPECT_EQ(kmalloc->signature,
            "static __always_inline __alloc_size(1) void *kmalloc(size_t size, gfp_t flags)");
  const ParsedFile cpp = parse_one("gtest.h", kGtest);
  const CodeNode* lock = find_node(cpp.nodes, "gtest::testing::Store::Lock");
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->is_exported);
  const CodeNode* unit_test = find_node(cpp.nodes, "gtest::testing::UnitTest");
  ASSERT_NE(unit_test, nullptr);
  EXPECT_EQ(unit_test->signature, "class GTEST_API_ UnitTest");
}

// What is blanked, and what is left as written: calls, declarators, keywords followed by
// parentheses, initializers, test macro blocks, directives and comments.
TEST(CFamilyDefinitions, OnlyMacrosTheGrammarCannotReadAreBlanked) {
  struct Case {
    const char* source;
    std::vector<std::string> macros;  // the texts blanked (each its first occurrence)
  };
  const Case cases[] = {
      {"static __alloc_size(1) void *f(int n) {}", {"__alloc_size(1)"}},
      {"asmlinkage __printf(4, 0) int f(const char *fmt);", {"__printf(4, 0)"}},
      {"__printf(1,\n 2)\nint f(void);", {"__printf(1,\n 2)"}},
      {"void f(int x) __releases(x) {}", {"__releases(x)"}},
      {"bool A::f() const LOCKS(mu) {}", {"LOCKS(mu)"}},
      {"static int f(struct a *k)\n\t__acquires(&m) __releases(&n)\n{ }",
       {"__acquires(&m)", "__releases(&n)"}},
      {"__foo(1) __bar(2) void f(void) { }", {"__foo(1)", "__bar(2)"}},
      {"void panic(const char *fmt, ...) __cold;", {}},
      {"struct __packed header { int n; };", {"__packed"}},
      {"class API_ Widget {};", {"API_"}},
      {"class API_ Widget : public Base {};", {"API_"}},
      {"struct DEPRECATED(old) Point {};", {"DEPRECATED(old)"}},
      {"void f() {\n  for_each(x)\n    g(x)->y = 1;\n}", {"for_each(x)"}},
      {"void f() { if (a) g(x); else h(y); }", {}},
      {"int __attribute__((cold)) f(void) {}", {}},
      {"decltype(auto) get() { return x; }", {}},
      {"A::A(int x) : a_(x), b_(f(x)) {}", {}},
      {"TEST(Suite, Name) { EXPECT_EQ(a, b) << \"m\"; }", {}},
      {"struct point p;\nstruct point { int x; };", {}},
      {"void f(void) { list_for_each(p, h) { g(p); } }", {}},
      // A loop header in a block nested in a body: a branch, a loop, a try or a bare block.
      {"void f(void) { if (a) g(); else { for_each_node(pos, head) g(pos); } }",
       {"for_each_node(pos, head)"}},
      {"void f(void) { do { for_each_node(pos, head) g(pos); } while (0); }",
       {"for_each_node(pos, head)"}},
      {"void f() { try { for_each_node(pos, head) g(pos); } catch (...) {} }",
       {"for_each_node(pos, head)"}},
      {"void f(void) { { for_each_node(pos, head) g(pos); } }", {"for_each_node(pos, head)"}},
      {"void f(int x) const override { g(x); }", {}},
      {"#define WRAP(x) int x\nint f(void) { return 0; }", {}},
      {"/* __printf(1, 2) int f(void); */", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::optional<std::string> expected;
    for (const std::string& macro : c.macros) {
      if (!expected) expected = c.source;
      const size_t at = expected->find(macro);
      ASSERT_NE(at, std::string::npos) << macro;
      for (size_t i = at; i < at + macro.size(); ++i) {
        if ((*expected)[i] != '\n') (*expected)[i] = ' ';
      }
    }
    EXPECT_EQ(languages::c_macros::blank_macros(c.source), expected);
  }
}

TEST(CFamilyDefinitions, SkeletonsShowTheDefinitionsAtEveryLevel) {
  struct Case {
    Language language;
    const char* source;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {Language::C,
       kKernel,
       {"static void set_skip_buddy(struct sched_entity *se) { ... (4 lines) }",
        "static void check_preempt_wakeup(struct rq *rq) { ... (3 lines) }"}},
      {Language::Cpp,
       "class API_ Widget {\n public:\n  void Draw() { paint(); }\n};\n",
       {"class API_ Widget {\n  void Draw() { ... (1 lines) }\n}"}},
      {Language::Cpp,
       kGtest,
       {"class RangeGenerator {\n  class Iterator : public ParamIteratorInterface<T> {\n    void "
        "Advance() override",
        "class GTEST_API_ UnitTest {\n  int Run()"}},
      {Language::CSharp,
       kCSharpElseIf,
       {"public class JsonTextReader {\n",
        "\n  public bool Read() { ... (1 lines) }\n  public void Close() { ... (1 lines) }\n}"}},
      {Language::CSharp,
       kCSharpBraces,
       {"public class JValue {\n  public int Compare(object o) { ... (10 lines) }\n  public int "
        "Other() { ... (1 lines) }\n  public void Last() { ... (1 lines) }\n}"}},
  };
  for (const Case& c : cases) {
    for (SkeletonDetail detail : {SkeletonDetail::Minimal, SkeletonDetail::Standard}) {
      SCOPED_TRACE(std::string(c.source) + " at " + std::string(to_string(detail)));
      const std::string skeleton = skeleton::generate_skeleton(c.source, c.language, detail);
      for (const std::string& shown : c.shown) EXPECT_THAT(skeleton, HasSubstr(shown));
    }
  }
}

}  // namespace
}  // namespace tw
