// The one reading of a path that someone names (an agent's tool argument, a pasted trace, a file
// given on the command line): folded to the stored root-relative form, "/"-separated, without
// "." or empty parts. Pure functions over text and the root's paths; any thread.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/core/safe_file.h"

#include <string>
#include <string_view>

namespace tw::repo_path {

/// The message of a path that holds a NUL byte or another control character.
inline constexpr std::string_view kControlCharacter = "holds a control character";

/// Whether `path` holds a byte below 0x20, DEL or a C1 control (U+0080 to U+009F in UTF-8):
/// such a path is refused before it is opened, and an index run leaves such a file out.
bool has_control_character(std::string_view path);

/// The lexical form of `path`: "\" becomes "/", empty and "." parts are dropped, ".." removes
/// the part before it where there is one (a leading ".." stays), a trailing "/" goes; an
/// absolute path keeps its leading "/". "./src//a.py" gives "src/a.py"; "." gives "".
std::string fold(std::string_view path);

/// The stored form of a path named inside the repository at `root`: the folded relative path,
/// or for an absolute path below the root's real location (or the path it was opened with) its
/// relative form. The root itself gives "". Io errors: `kControlCharacter` (EINVAL) and
/// `safe_file::kOutsideRoot` (EXDEV) for a path that leaves the root.
Result<std::string> to_stored(const safe_file::Root& root, std::string_view path);

/// `to_stored`, or the path unchanged when it leaves the root or holds a control character: it
/// then names no stored file, and every read refuses it.
std::string stored_or_given(const safe_file::Root& root, std::string_view path);

}  // namespace tw::repo_path
