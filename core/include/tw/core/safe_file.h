// The one way to read and write the files of a repository. Every path is resolved below the
// root's directory descriptor, so that neither a symbolic link nor ".." can lead outside the root;
// only regular files are read or written, opened without blocking, and reads stop at a bound.
// A file with other hard links is never read as a source nor written; a write never follows a link.
// `Root` is move-only and owns its descriptor; the free functions are safe on any thread.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::safe_file {

/// The read bound of configuration, ignore files and CLAUDE.md: far above any real one.
inline constexpr uint64_t kSmallFileCap = uint64_t{1} << 20;

/// The message of a path that resolves outside the root (its os_error is EXDEV).
inline constexpr std::string_view kOutsideRoot = "leads outside the repository";

/// The message of a file refused because it has other hard links (its os_error is EMLINK). A
/// read would show, under this name, a file whose other name the read decision may refuse (a
/// secret file, a file outside the root); a write in place would change the other names' file.
inline constexpr std::string_view kHardLinked = "has more than one hard link";

/// The message of a write refused because its path holds a symbolic link (its os_error is ELOOP):
/// a committed link would point the write at a file the repository chose (`.git/config`, a hook).
inline constexpr std::string_view kThroughLink = "goes through a symbolic link";

/// An open repository root.
class Root {
 public:
  /// Opens the directory at `path` (links in `path` itself are followed: the root is the
  /// caller's choice). An Io error when it cannot be opened or is no directory.
  static Result<Root> open(const std::filesystem::path& path);

  Root(Root&& other) noexcept;
  Root& operator=(Root&& other) noexcept;
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  ~Root();

  int fd() const { return fd_; }
  /// The path the root was opened with.
  const std::filesystem::path& path() const { return path_; }
  /// The root's absolute path without links: an absolute link that leads below it stays inside.
  const std::string& canonical() const { return canonical_; }

 private:
  Root(int fd, std::filesystem::path path, std::string canonical)
      : fd_(fd), path_(std::move(path)), canonical_(std::move(canonical)) {}
  int fd_ = -1;
  std::filesystem::path path_;
  std::string canonical_;
};

/// How paths below the root are resolved: the kernel's `openat2` (falling back to our own walk
/// when the kernel lacks it), or always our own walk (tests compare the two).
enum class Resolver { Kernel, Walk };

/// Whether links inside the root are followed, or any link on the way fails the open (ELOOP):
/// for a path already resolved, so that a link put there since cannot redirect it.
enum class Links { Follow, Refuse };

/// No read bound beyond the size the file has when opened.
inline constexpr uint64_t kNoLimit = ~uint64_t{0};

/// The bytes of the regular file at `rel` (root-relative). Io errors: the system's ("No such
/// file or directory (os error 2)"), `kOutsideRoot`, "not a regular file (a FIFO)" and the like,
/// `kHardLinked` for a file with other hard links (told by the opened descriptor), or "larger
/// than {max_bytes} bytes" (also when it grew past the bound while read).
Result<std::string> read(const Root& root, std::string_view rel, uint64_t max_bytes,
                         Links links = Links::Follow, Resolver resolver = Resolver::Kernel);

/// The largest piece `read_pieces` hands over.
inline constexpr size_t kPieceBytes = size_t{1} << 16;

/// As `read`, but the bytes go to `take` piece by piece as they are read, at most `kPieceBytes`
/// each, instead of being held together; `take` may move the piece away. Fails as `read` does;
/// the pieces taken before a failure stay taken.
Result<void> read_pieces(const Root& root, std::string_view rel, uint64_t max_bytes, Links links,
                         const std::function<void(std::string& piece)>& take);

/// As `read`, and the bytes must be valid UTF-8 ("stream did not contain valid UTF-8").
Result<std::string> read_text(const Root& root, std::string_view rel, uint64_t max_bytes,
                              Links links = Links::Follow, Resolver resolver = Resolver::Kernel);

/// A file below the root that the system reads for itself and never indexes nor shows
/// (`.tarn-wick.toml`, ignore files, CLAUDE.md): as `read` with the bound `kSmallFileCap`, but
/// taken also when it has other hard links.
Result<std::string> read_setting(const Root& root, std::string_view rel);

/// As `read_setting`, and the bytes must be valid UTF-8.
Result<std::string> read_setting_text(const Root& root, std::string_view rel);

/// A file named outside any repository (the user's git configuration, the ignore files of the
/// root's parents, a file a person names on the command line): regular only, not blocking,
/// bounded, with the errors of `read`; other hard links are no reason to refuse it here.
Result<std::string> read_named(const std::filesystem::path& path, uint64_t max_bytes);

/// As `read_named`, and the bytes must be valid UTF-8.
Result<std::string> read_named_text(const std::filesystem::path& path, uint64_t max_bytes);

/// The size and modification time of a regular file.
struct FileStatus {
  uint64_t size = 0;
  /// Nanoseconds since the epoch.
  int64_t modified_ns = 0;
  friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

/// The status of the regular file at `rel`, opened as `read` opens it (inside the root, not
/// blocking, no other hard links), with the errors of `read` but no size bound.
Result<FileStatus> status(const Root& root, std::string_view rel);

/// The names of the entries of the folder at `rel` ("" for the root), resolved as `read` resolves
/// a path, in no set order, "." and ".." left out. Io errors as `read`'s; ENOTDIR for no folder.
Result<std::vector<std::string>> list_names(const Root& root, std::string_view rel);

/// Whether an error means the file is simply not there (then callers stay silent).
bool is_missing(const Error& error);

/// The root-relative path, without links, of what `rel` names: links inside the root resolved,
/// "." and ".." folded. The last component need not exist. `kOutsideRoot` when it leaves the
/// root, ELOOP past 40 links.
Result<std::string> resolve(const Root& root, std::string_view rel);

/// Whether anything (a dangling link too) stands at `rel`; its last component is not followed.
bool exists_no_follow(const Root& root, std::string_view rel);

/// Replaces the file at `rel` (created when missing) with `content`, keeping its mode: through a
/// temporary file in its folder and a rename, or, when no temporary file can be made there, in
/// place. Left untouched: a path holding a symbolic link anywhere, a dangling one too
/// (`kThroughLink`), a file with other hard links (`kHardLinked`), a path leading out of the root
/// (`kOutsideRoot`), anything but a regular file.
Result<void> write(const Root& root, std::string_view rel, std::string_view content);

/// Appends `content` to the existing regular file at `rel`, refused as `write` refuses it.
Result<void> append(const Root& root, std::string_view rel, std::string_view content);

/// Creates the folder `rel` and its parents below the root (links inside the root followed) and
/// returns its root-relative path without links. An Io error naming no path: ENOTDIR when a part
/// is a file, `kOutsideRoot` when a part leads out.
Result<std::string> create_directories(const Root& root, std::string_view rel);

}  // namespace tw::safe_file
