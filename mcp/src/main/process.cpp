#include "process.h"

#include "tw/core/child_env.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>

namespace tw::cli {

namespace {

// Spawn attributes owned with the object: the child starts with SIGPIPE and SIGXFSZ at their
// default actions and no signal blocked, whatever this process ignores (SIGPIPE, SIGXFSZ) or
// blocks, as a program started from a shell does; `sh`, curl and the scripts rely on dying quietly
// when their reader goes away.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ok_ = ::posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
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

}  // namespace

Result<int> run_program(const ProgramRun& run) {
  if (run.argv.empty()) return fail(Error::io(EINVAL));
  std::vector<std::string> argv = run.argv;
  std::vector<std::string> env = child_env::environment(run.env);
  std::vector<char*> argv_ptrs = child_env::pointers(argv);
  std::vector<char*> env_ptrs = child_env::pointers(env);
  SpawnAttributes attributes;
  if (!attributes.ok()) return fail(Error::io(ENOMEM));
  pid_t pid = 0;
  // glibc reports a failed exec (missing program, no execute permission) as the spawn's result.
  const int started = run.search_path
                          ? ::posix_spawnp(&pid, argv[0].c_str(), nullptr, attributes.get(),
                                           argv_ptrs.data(), env_ptrs.data())
                          : ::posix_spawn(&pid, argv[0].c_str(), nullptr, attributes.get(),
                                          argv_ptrs.data(), env_ptrs.data());
  if (started != 0) return fail(Error::io(started));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(Error::io(errno));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tw::cli
