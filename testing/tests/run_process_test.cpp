/*
 * Tests run_process through /bin/sh -c scripts. The cases cover captured streams, environment and
 * folder, megabyte outputs on both streams, killing at the timeout, a child that ignores its
 * input, and an output that cannot be written.
 */
#include "tw/testing/run_process.h"

#include <gtest/gtest.h>

#include <csignal>

namespace tw::testing {
namespace {

// Wraps a script as "/bin/sh -c script" and leaves the other request fields at their defaults.
ProcessRequest shell(std::string script) {
  ProcessRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", std::move(script)};
  return request;
}

TEST(RunProcess, CapturesStreamsStatusEnvironmentAndFolder) {
  // With "hi" on input, TW_PROBE=set and working folder "/", the script prints "out:hi:set:/" and
  // exits with 3.
  ProcessRequest request = shell("read x; echo \"out:$x:$TW_PROBE:$(pwd)\"; echo err >&2; exit 3");
  request.stdin_text = "hi\n";
  request.env = {{"TW_PROBE", "set"}};
  request.working_dir = "/";
  const ProcessResult result = run_process(request);
  EXPECT_EQ(result.exit_code, 3) << describe(result);
  EXPECT_EQ(result.out, "out:hi:set:/\n");
  EXPECT_EQ(result.err, "err\n");
  EXPECT_FALSE(result.timed_out);
}

// A million bytes on each stream exceed a pipe's buffer, so both must be drained while input is
// fed; cat reads the million bytes of input.
TEST(RunProcess, LargeOutputOnBothStreamsDoesNotBlock) {
  ProcessRequest request = shell(
      "head -c 1000000 /dev/zero | tr '\\0' a; head -c 1000000 /dev/zero | tr '\\0' b >&2; "
      "cat >/dev/null");
  request.stdin_text = std::string(1000000, 'c');
  const ProcessResult result = run_process(request);
  EXPECT_EQ(result.exit_code, 0) << result.start_error;
  EXPECT_EQ(result.out, std::string(1000000, 'a'));
  EXPECT_EQ(result.err, std::string(1000000, 'b'));
}

TEST(RunProcess, AHangIsKilledAtTheTimeout) {
  ProcessRequest request = shell("exec sleep 30");
  request.timeout = std::chrono::milliseconds(200);
  const ProcessResult result = run_process(request);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.term_signal, SIGKILL);
  // The child never exits normally, so exit_code is expected to stay -1.
  EXPECT_EQ(result.exit_code, -1);
}

TEST(RunProcess, ChildThatIgnoresItsInputDoesNotKillTheCaller) {
  ProcessRequest request = shell("exit 0");
  // Four MiB of input to a shell that exits at once: writes after it goes must fail without a
  // SIGPIPE that ends the test.
  request.stdin_text = std::string(4 << 20, 'x');
  EXPECT_EQ(run_process(request).exit_code, 0);
}

TEST(RunProcess, OutputThatCannotBeWritten) {
  for (const Stdout target : {Stdout::Full, Stdout::Closed}) {
    // echo fails on /dev/full or on a pipe with no reader, so the script falls back to writing
    // "refused" on standard error.
    ProcessRequest request = shell("echo x 2>/dev/null || echo refused >&2");
    request.stdout_to = target;
    const ProcessResult result = run_process(request);
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(result.err, "refused\n") << describe(result);
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace tw::testing
