// `trace_error` on a small repository in four languages: JavaScript, Rust, Java and C# traces
// resolved to the symbols holding their lines (golden text), a text without references, the
// empty text and the argument rules.
#include "golden.h"
#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <string>

namespace tw::mcp {
namespace {

using golden::expect_golden;
using testing::TempRepo;
using testing_fixture::call_tool;
using testing_fixture::make_server;
using testing_fixture::result_text;
using testing_fixture::Transcript;

constexpr std::string_view kApp =
    "function readUser(payload) {\n"
    "  return payload.user;\n"
    "}\n"
    "\n"
    "function handleClick(event) {\n"
    "  const user = readUser(event.detail);\n"
    "  return user.id;\n"
    "}\n";

constexpr std::string_view kLib =
    "pub fn parse_config(text: &str) -> Vec<String> {\n"
    "    let parts: Vec<String> = text.split(',').map(String::from).collect();\n"
    "    let first = parts[3].clone();\n"
    "    vec![first]\n"
    "}\n";

constexpr std::string_view kOrders =
    "package com.acme;\n"
    "\n"
    "public class OrderService {\n"
    "    public void place(String order) {\n"
    "        System.out.println(order.trim());\n"
    "    }\n"
    "}\n";

constexpr std::string_view kPayments =
    "namespace Shop\n"
    "{\n"
    "    public class PaymentService\n"
    "    {\n"
    "        public void Charge(decimal amount)\n"
    "        {\n"
    "            if (amount <= 0) throw new System.InvalidOperationException(\"Amount\");\n"
    "        }\n"
    "    }\n"
    "}\n";

class TraceError : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("web/app.js", kApp);
    repo_.write("src/lib.rs", kLib);
    repo_.write("src/main/java/com/acme/OrderService.java", kOrders);
    repo_.write("Services/Payment.cs", kPayments);
    repo_.write(".tarn-wick.toml", "watch = false\n");
    // Started with `make_server`, so a server that fails to start throws and fails the test in
    // SetUp instead of leaving `server_` empty.
    server_.emplace(make_server(repo_.root()));
  }

  TempRepo repo_;
  std::optional<McpServer> server_;
};

TEST_F(TraceError, GoldenText) {
  Transcript transcript(*server_);
  // The frame list repeats handleClick, gives the second frame a `./` prefix and ends in a
  // node_modules file the repository does not hold.
  transcript.call("trace_error", {{"error",
                                   "TypeError: Cannot read properties of undefined (reading 'id')\n"
                                   "    at handleClick (web/app.js:7:15)\n"
                                   "    at readUser (./web/app.js:2:3)\n"
                                   "    at handleClick (web/app.js:7:15)\n"
                                   "    at dispatch (node_modules/lib/events.js:40:9)"}});
  // The panic line and the backtrace name the same place, one with the `./` prefix and one
  // without.
  transcript.call("trace_error", {{"error",
                                   "thread 'main' panicked at src/lib.rs:3:17:\n"
                                   "index out of bounds: the len is 1 but the index is 3\n"
                                   "   0: app::parse_config\n"
                                   "             at ./src/lib.rs:3:17"}});
  // Java frames give a bare file name: OrderService.java exists under src/main/java/com/acme,
  // Main.java nowhere.
  transcript.call("trace_error", {{"error",
                                   "Exception in thread \"main\" java.lang.NullPointerException\n"
                                   "\tat com.acme.OrderService.place(OrderService.java:5)\n"
                                   "\tat com.acme.Main.main(Main.java:12)"}});
  transcript.call("trace_error", {{"error",
                                   "System.InvalidOperationException: Amount\n"
                                   "   at Shop.PaymentService.Charge(Decimal amount) in "
                                   "C:\\build\\Services\\Payment.cs:line 7\n"
                                   "   at Shop.Checkout.Run() in C:\\build\\Checkout.cs:12"}});
  // A frame of another version: the line lies in a method of another name.
  transcript.call("trace_error",
                  {{"error", "\tat com.acme.OrderService.ship(OrderService.java:5)"}});
  // Names without any file:line reference.
  transcript.call("trace_error", {{"error", "OrderService place failed"}});
  transcript.call("trace_error", {{"error", ""}});
  // A line number too large for 32 bits, then a file that is not in the repository.
  transcript.call("trace_error", {{"error", "web/app.js:99999999999 and zzqx.py:1"}});
  expect_golden("tools/trace_error.txt", transcript.text());
}

// A function defined twice is stored as its later definition. A frame in it gets that symbol; a
// frame in the earlier one gets the symbol with a note that its stored span lies elsewhere, and
// the code at the frame's line from the file.
TEST(TraceErrorRedefined, AFrameIsShownWithTheDefinitionThatHoldsItsLine) {
  TempRepo repo;
  repo.write(".tarn-wick.toml", "watch = false\n");
  repo.write("subprocess.py",
             "class Popen:\n    if _mswindows:\n        def _execute_child(self):\n"
             "            windows()\n    else:\n        def _execute_child(self):\n"
             "            posix()\n");
  McpServer server = make_server(repo.root());
  struct Case {
    uint32_t line;
    std::string_view expected;  // the answer's location entry
  };
  const Case cases[] = {
      {7,
       "- **subprocess.py:7** -> `subprocess::Popen::_execute_child` (method, L6-L7)\n"
       "  Signature: `def _execute_child(self)`\n\n"},
      {4,
       "- **subprocess.py:4** -> `subprocess::Popen::_execute_child` (method, L6-L7; the symbol's "
       "stored span does not hold line 4)\n  Signature: `def _execute_child(self)`\n"
       "  2 |     if _mswindows:\n  3 |         def _execute_child(self):\n"
       "  4 |             windows()\n  5 |     else:\n  6 |         def _execute_child(self):\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Both traces name the same function, so only the line number tells the two definitions apart.
    const std::string trace =
        "Traceback (most recent call last):\n  File \"subprocess.py\", line " +
        std::to_string(c.line) + ", in _execute_child\nOSError: failed\n";
    const std::string text = result_text(call_tool(server, "trace_error", {{"error", trace}}));
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

TEST_F(TraceError, MissingError) {
  // An object without `error`, one with another key, and a bare string in place of an arguments
  // object all count as the argument missing.
  for (const Json& arguments : {Json::object(), Json{{"text", "at a.js:1"}}, Json("at a.js:1")}) {
    SCOPED_TRACE(dump_json(arguments));
    EXPECT_EQ(result_text(call_tool(*server_, "trace_error", arguments)),
              "(error) missing required argument: error");
  }
  // An `error` that is present but not a string, null included, is a type fault rather than a
  // missing argument.
  for (const Json& arguments : {Json{{"error", 5}}, Json{{"error", nullptr}}}) {
    SCOPED_TRACE(dump_json(arguments));
    EXPECT_EQ(result_text(call_tool(*server_, "trace_error", arguments)),
              "(error) argument error must be a string");
  }
}

}  // namespace
}  // namespace tw::mcp
