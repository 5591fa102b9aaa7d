// Invariant checks that stay on in release builds: a broken invariant here would corrupt stored
// data or crash later in a less obvious place. Never used for user input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define TW_CHECK(cond, msg)                                                                   \
  do {                                                                                        \
    if (!(cond)) {                                                                            \
      std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, #cond, msg); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)
