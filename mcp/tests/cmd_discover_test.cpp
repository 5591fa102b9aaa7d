// `discover` over a fixture home folder: golden reports, the counting rules, and logs that try to
// hang or exhaust the scan (link cycles, device links, FIFOs).
#include "console_fixture.h"
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace tw::cli::console_test {
namespace {

// Console plus helpers for the logs folder under the fixture home, the folder that discover scans.
class Discover : public Console {
 protected:
  fs::path logs() const { return home() / ".claude/projects"; }
  // Paths are relative to that logs folder, so the file lands where logs() points.
  void write_log(const std::string& relative, const std::string& text) const {
    dir_.write("home/.claude/projects/" + relative, text);
  }
};

// Every line, the last included, ends with a line feed; times of 0 gives an empty text.
std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line + "\n";
  return text;
}

TEST_F(Discover, WithoutHomeOrLogs) {
  // With HOME named in the run's third argument the command still exits 0 and only reports that no
  // home was found.
  const ProcessResult no_home = run({"discover"}, {}, {"HOME"});
  EXPECT_EQ(no_home.exit_code, 0) << describe(no_home);
  EXPECT_EQ(no_home.out, "Could not determine home directory.\n");

  const ProcessResult no_logs = run({"discover"});
  EXPECT_EQ(no_logs.exit_code, 0) << describe(no_logs);
  expect_golden("discover_no_logs.out", no_logs.out);

  // An existing but empty logs folder gets a report apart from a missing one, hence two goldens.
  fs::create_directories(logs());
  const ProcessResult empty = run({"discover"});
  EXPECT_EQ(empty.exit_code, 0) << describe(empty);
  expect_golden("discover_empty.out", empty.out);
}

TEST_F(Discover, TenReadCalls) {
  write_log("proj/session.jsonl",
            repeated(R"({"type":"tool_use","name":"Read","input":{"file_path":"a.ts"}})", 10) +
                "{\"type\":\"text\"}\n");
  const ProcessResult result = run({"discover"});
  EXPECT_EQ(result.exit_code, 0) << describe(result);
  expect_golden("discover_ten_reads.out", result.out);
}

TEST_F(Discover, CountingRules) {
  write_log("a/one.jsonl",
            "{\"name\":\"Read\",\"then\":\"Grep\"}\r\n"  // both tools
            "{\"name\":\"Read\",\"again\":\"Read\"}\n"   // Read once
            "Read Grep Glob unquoted\n"
            "\"Glob\"");  // last line without a line feed
  write_log("a/other.json", repeated("\"Read\"", 5));
  write_log("a/upper.JSONL", repeated("\"Read\"", 5));
  write_log("b/c/deep.jsonl", "\"Grep\"\n");
  const ProcessResult result = run({"discover"});
  EXPECT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_NE(result.out.find("Scanned 2 conversation logs"), std::string::npos) << result.out;
  // The estimates come to 2000 tokens per Read call, 500 per Grep and 200 per Glob.
  EXPECT_NE(result.out.find("│   Read        2 calls  (~    4000 tokens)\n"), std::string::npos);
  EXPECT_NE(result.out.find("│   Grep        2 calls  (~    1000 tokens)\n"), std::string::npos);
  EXPECT_NE(result.out.find("│   Glob        1 calls  (~     200 tokens)\n"), std::string::npos);
}

TEST_F(Discover, HostileLogTreeNeitherHangsNorLoops) {
  write_log("p/real.jsonl", repeated("\"Read\"", 3));
  fs::create_directory_symlink("..", logs() / "p/up");                   // a cycle
  fs::create_directory_symlink(logs() / "p", logs() / "p/again");        // the same folder twice
  fs::create_symlink("/dev/zero", logs() / "p/zero.jsonl");              // endless device
  ASSERT_EQ(::mkfifo((logs() / "p/pipe.jsonl").c_str(), 0600), 0);       // no writer: would block
  write_log("p/binary.jsonl", std::string("\"Read\"\n\xff\xfe\n", 10));  // not UTF-8: skipped
  const ProcessResult result = run({"discover"});
  // A scan that blocked on the FIFO or read /dev/zero without end would show as a timeout, checked
  // before anything else.
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << describe(result);
  // Four logs and only real.jsonl's three Read calls mean neither directory link was walked into
  // again and the device, the pipe and the non-UTF-8 file added no calls.
  EXPECT_NE(result.out.find("Scanned 4 conversation logs"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("│   Read        3 calls"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace tw::cli::console_test
