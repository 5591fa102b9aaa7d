/*
 * Runs each launch description through run and compares one printed outcome. The status and start
 * errors are folded into a single string, so one table covers children that exit, die by a signal,
 * or never start.
 */
#include "tw/core/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::child_process {
namespace {

// An exit code prints as "exit N" and a start failure prints as its error text, so the table's
// expected strings mix the two forms.
std::string outcome(const Result<int>& status) {
  return status ? "exit " + std::to_string(*status) : to_string(status.error());
}

TEST(ChildProcess, RunGivesTheStatusOrWhyTheChildDidNotStart) {
  struct Case {
    Launch launch;
    std::string expected;
  };
  // Without search_path a bare "sh" is not looked up, so the start fails with ENOENT; an empty
  // launch fails with EINVAL.
  const std::vector<Case> cases = {
      {{.argv = {"/bin/sh", "-c", "exit 3"}}, "exit 3"},
      // The environment and the working folder are the child's own.
      {{.argv = {"/bin/sh", "-c", "test \"$PROBE:$(pwd)\" = set:/"},
        .env = {{"PROBE", "set"}},
        .working_dir = "/"},
       "exit 0"},
      {{.argv = {"sh", "-c", "exit 4"}, .search_path = true}, "exit 4"},
      // A signal's end is no exit status.
      {{.argv = {"/bin/sh", "-c", "kill -9 $$"}}, "exit -1"},
      {{.argv = {"sh", "-c", "exit 0"}}, "IO error: No such file or directory (os error 2)"},
      {{.argv = {"/bin/sh", "-c", "exit 0"}, .working_dir = "/nonexistent-folder"},
       "IO error: No such file or directory (os error 2)"},
      {{}, "IO error: Invalid argument (os error 22)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(outcome(run(c.launch)), c.expected);
  }
}

}  // namespace
}  // namespace tw::child_process
