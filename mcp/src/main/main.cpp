#include "tw/mcp/cli.h"
#include "tw/parser/tree_allocator.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  tw::use_scalable_tree_allocator();
  // A closed output pipe must surface as a write error, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  const int status = tw::cli::run(args);
  // Every command writes through one checked writer; a flush failing here is a failure too.
  if (std::fflush(stdout) != 0) return 1;
  return status;
}
