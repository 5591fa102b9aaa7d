// A long-running child (the built executable's `serve`) with its standard input and output on
// pipes and its standard error in a file: requests are written and replies read one line at a time
// while it runs, so that a test can change the repository or the child's limits between two
// requests. For tests only; one thread at a time. The child is ended when the object goes.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tw::testing {

class ServingProcess {
 public:
  /// Starts `program` with `args`, NO_COLOR=1 over the inherited environment and standard error
  /// written to `err_file`; `started` says whether it could be started.
  ServingProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& err_file);
  ~ServingProcess();
  ServingProcess(const ServingProcess&) = delete;
  ServingProcess& operator=(const ServingProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  /// Writes `json` and a line end to the child's standard input.
  bool send(const std::string& json);
  /// The next line of standard output, or none when none came within `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  void close_input();
  /// The exit status after the input is closed; -1 when it did not exit in time or was killed.
  int finish();

 private:
  bool wait_for_exit(std::chrono::seconds timeout);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int status_ = 0;
  bool exited_ = false;
  std::string buffer_;
};

}  // namespace tw::testing
