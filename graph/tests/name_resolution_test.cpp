#include "tw/graph/name_resolution.h"

#include "tw/graph/ranked_graph.h"

#include "graph_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw {
namespace {

using graph_testing::edge;
using graph_testing::node;
using ::testing::ElementsAreArray;

// Python modules in src/ (hello calls greet), a Go package folder beside a stub file of the same
// name, a package's module written out with its folders, a Java method that a caller makes the
// most central of a shared name, and Python functions whose names are file extensions.
SymbolTable table() {
  return SymbolTable::from_records(
      {
          node("app::hello", "", "src/app.py"),
          node("app::greet", "", "src/app.py"),
          node("util::greet_all", "", "src/util.py"),
          node("util::helper", "", "src/util.py"),
          node("print::printstring", "", "runtime/print.go"),
          node("runtime::printstring", "", "runtime.go"),
          node("text::MIMEText", "", "email/mime/text.py", NodeKind::Class),
          node("Applet::Applet::resize", "", "applet/Applet.java", NodeKind::Method),
          node("HashMap::HashMap::resize", "", "util/HashMap.java", NodeKind::Method),
          node("HashMap::HashMap::put", "", "util/HashMap.java", NodeKind::Method),
          node("report::html", "", "tools/report.py"),
          node("report::render", "", "tools/report.py"),
          node("main::go", "", "tools/main.py"),
      },
      {edge("app::hello", "app::greet", "src/app.py"),
       edge("HashMap::HashMap::put", "HashMap::HashMap::resize", "util/HashMap.java")});
}

TEST(ResolveName, ExactQualifiedAndContained) {
  const SymbolTable symbols = table();
  const CodeGraph graph = load_ranked_graph(symbols, Config{});
  struct Case {
    std::string_view name;
    std::string_view expected;  // empty: not found
  };
  for (const Case& c : std::initializer_list<Case>{
           {"util::greet_all", "util::greet_all"},
           // Several contain it: the one ending in "::greet" wins over util::greet_all.
           {"greet", "app::greet"},
           // app::hello and util::helper contain "hel", neither ends with it: the first in byte
           // order, every time.
           {"hel", "app::hello"},
           {"all", "util::greet_all"},
           {"", ""},
           {"Greet", ""},
           {"nothing", ""},
           // A text written with "." tries the package's folder first: the function at the top of
           // runtime/print.go, not the stub runtime.go whose FQN the text spells.
           {"runtime.printstring", "print::printstring"},
           {"runtime::printstring", "runtime::printstring"},
           // The leading parts name the module's folder; the rest is its file's whole FQN.
           {"email.mime.text.MIMEText", "text::MIMEText"},
           // Among those ending with the name, the one with a caller.
           {"resize", "HashMap::HashMap::resize"},
           // Typed as a symbol, a name that looks like a file still names one.
           {"report.html", "report::html"},
       }) {
    SCOPED_TRACE(c.name);
    const Result<std::string> resolved = name_resolution::resolve_symbol(graph, symbols, c.name);
    if (c.expected.empty()) {
      ASSERT_FALSE(resolved) << *resolved;
      EXPECT_EQ(resolved.error().message,
                "Symbol '" + std::string(c.name) + "' not found. Try a more specific name.");
      EXPECT_EQ(resolved.error().kind, ErrorKind::NodeNotFound);
    } else {
      ASSERT_TRUE(resolved) << resolved.error();
      EXPECT_EQ(*resolved, c.expected);
    }
  }
}

TEST(NamedSymbols, QualifiedWordsOfAText) {
  const SymbolTable symbols = table();
  const CodeGraph graph = load_ranked_graph(symbols, Config{});
  struct Case {
    std::string_view text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"call report.render, then runtime.printstring()", {"report::render", "print::printstring"}},
      // A bare word is no qualified name, and names nothing here.
      {"greet the user", {}},
      // File names are written with a dot as qualified names are: an extension of a text file or
      // of a source language makes the word a file name, though a symbol is spelled that way.
      {"open report.html in a browser", {}},
      {"run main.go again", {}},
      {"report.render and report.render twice", {"report::render"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(name_resolution::named_symbols(graph, symbols, c.text),
                ElementsAreArray(c.expected));
  }
}

}  // namespace
}  // namespace tw
