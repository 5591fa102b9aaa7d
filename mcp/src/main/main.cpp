#include "tw/core/contain.h"
#include "tw/mcp/cli.h"
#include "tw/parser/tree_allocator.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  tw::use_scalable_tree_allocator();
  // A closed output pipe must surface as a write error, not kill the process; so must a write
  // past the file size limit (`ulimit -f`), which then fails with "File too large".
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  // A command turns its failures into an exit status; whatever escapes it still ends as one.
  const int status = tw::contain([&] { return tw::cli::run(args); },
                                 [](std::string_view what) {
                                   std::fprintf(stderr, "Error: internal error: %.*s\n",
                                                static_cast<int>(what.size()), what.data());
                                   return 1;
                                 });
  // Every command writes through one checked writer; a flush failing here is a failure too.
  if (std::fflush(stdout) != 0) return 1;
  return status;
}
