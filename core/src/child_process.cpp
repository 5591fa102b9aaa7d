#include "tw/core/child_process.h"

#include "tw/core/child_env.h"
#include "tw/core/try.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::child_process {
namespace {

// Spawn attributes owned with the object. With `default_signals` the child starts with SIGPIPE
// and SIGXFSZ at their default actions and no signal blocked, whatever this process ignores
// (SIGPIPE, SIGXFSZ) or blocks: `sh`, curl and the agents' scripts rely on dying quietly when
// their reader goes away.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool default_signals) {
    ok_ = ::posix_spawnattr_init(&attr_) == 0;
    if (!ok_ || !default_signals) return;
    sigset_t defaults;
    sigset_t empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigemptyset(&empty);
    ok_ = ::posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
          ::posix_spawnattr_setsigmask(&attr_, &empty) == 0 &&
          ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  bool ok() const { return ok_; }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

// The standard streams and working folder the child is given, owned with the object; no action
// for what it keeps of the caller's.
class FileActions {
 public:
  explicit FileActions(const Launch& launch) {
    ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    const int targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[] = {launch.stdin_fd, launch.stdout_fd, launch.stderr_fd};
    for (int i = 0; i < 3 && ok_; ++i) {
      if (sources[i] >= 0) {
        ok_ = ::posix_spawn_file_actions_adddup2(&actions_, sources[i], targets[i]) == 0;
      }
    }
    if (ok_ && !launch.working_dir.empty()) {
      ok_ = ::posix_spawn_file_actions_addchdir_np(&actions_, launch.working_dir.c_str()) == 0;
    }
  }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  bool ok() const { return ok_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

}  // namespace

Result<pid_t> spawn(const Launch& launch) {
  if (launch.argv.empty()) return fail(Error::io(EINVAL));
  std::vector<std::string> argv = launch.argv;
  std::vector<std::string> env = child_env::environment(launch.env, launch.unset_env);
  std::vector<char*> argv_ptrs = child_env::pointers(argv);
  std::vector<char*> env_ptrs = child_env::pointers(env);
  SpawnAttributes attributes(launch.default_signals);
  FileActions actions(launch);
  if (!attributes.ok() || !actions.ok()) return fail(Error::io(ENOMEM));
  pid_t pid = 0;
  // glibc reports a failed exec (missing program, no execute permission) as the spawn's result.
  const int started = launch.search_path
                          ? ::posix_spawnp(&pid, argv[0].c_str(), actions.get(), attributes.get(),
                                           argv_ptrs.data(), env_ptrs.data())
                          : ::posix_spawn(&pid, argv[0].c_str(), actions.get(), attributes.get(),
                                          argv_ptrs.data(), env_ptrs.data());
  if (started != 0) return fail(Error::io(started));
  return pid;
}

Result<int> run(const Launch& launch) {
  TW_TRY(pid, spawn(launch));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(Error::io(errno));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tw::child_process
