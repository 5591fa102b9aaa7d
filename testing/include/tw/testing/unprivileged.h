// Part of a test run as an unprivileged user: permission failures cannot be shown as root, which
// reads and writes everything, and CI runs the tests as root. For tests only; forks, so call it
// while the test runs no thread of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tw::testing {

/// The user and group the child runs as when the test runs as root ("nobody", "nogroup").
inline constexpr unsigned kUnprivilegedId = 65534;

/// Gives `root` and everything below it (links themselves, not what they name) to the
/// unprivileged user and lets every user enter `root`. Does nothing unless the test runs as root.
void give_to_unprivileged(const std::filesystem::path& root);

/// Runs `body` in a forked child, as the unprivileged user when the test runs as root, and
/// returns what `body` returned (empty: it passed) or why the child could not run it.
std::string run_unprivileged(const std::function<std::string()>& body);

}  // namespace tw::testing
