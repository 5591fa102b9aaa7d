// The texts a failed open of a repository's index reports, written once for the command line and
// the server: each step's error that is not the root's, the data folder's or the engine's own.
// Pure, any thread.
#pragma once

#include "tw/index/repository.h"

#include <string>

namespace tw::index {

/// An `OtherRoot` failure: the index holds other repositories but not this root. When the open
/// read the index because it could not write it (the server's fallback), it says so and names the
/// file as the system spells it; otherwise the file's name is made valid UTF-8.
std::string other_root_message(const OpenError& error);

/// A `Database` failure whose engine message does not say which file it is about:
/// "Cannot open index database {file}: {engine message}".
std::string cannot_open_message(const OpenError& error);

}  // namespace tw::index
