/*
 * Builds a child's environment: copies this process's entries except those named in `unset` or
 * `set`, then appends each `set` pair as "key=value"; `pointers` makes the null-terminated array a
 * spawn call takes.
 */
#include "tw/core/child_env.h"

#include <string_view>

extern char** environ;

namespace tw::child_env {

std::vector<std::string> environment(std::span<const std::pair<std::string, std::string>> set,
                                     std::span<const std::string> unset) {
  const auto replaced = [&](std::string_view entry) {
    // An entry without "=" is compared whole: find gives npos and substr keeps everything.
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const std::string& removed : unset) {
      if (name == removed) return true;
    }
    for (const auto& [key, value] : set) {
      if (name == key) return true;
    }
    return false;
  };
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!replaced(*entry)) out.emplace_back(*entry);
  }
  for (const auto& [key, value] : set) out.push_back(key + "=" + value);
  return out;
}

// The pointers point into `texts` and hold only while it lives unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace tw::child_env
