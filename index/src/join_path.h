// The path of a name inside a folder, as the walk, the read policy, the ignore stack and the
// watcher write paths: the folder's path, "/", the name, nothing folded. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tw::index {

/// `dir`, "/" and `name` ("src" and "a.py" give "src/a.py"; an empty `dir` gives "/a.py").
inline std::string join_path(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out += dir;
  out += '/';
  out += name;
  return out;
}

}  // namespace tw::index
