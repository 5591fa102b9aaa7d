#include "tw/core/safe_file.h"

#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/core/unique_fd.h"
#include "tw/core/write_all.h"

#include "log_targets.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <memory>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tw::safe_file {
namespace {

constexpr std::string_view kTarget = log_targets::core::kSafeFile;
constexpr int kMaxLinks = 40;
constexpr size_t kReadChunk = kPieceBytes;

using Fd = UniqueFd;

Error outside() { return Error{ErrorKind::Io, std::string(kOutsideRoot), EXDEV}; }

Error io_text(std::string message, int os_error) {
  return Error{ErrorKind::Io, std::move(message), os_error};
}

// The refusal of anything but a regular file; a directory keeps the system's own error.
Error not_regular(mode_t mode) {
  if (S_ISDIR(mode)) return Error::io(EISDIR);
  const char* what = S_ISFIFO(mode)   ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                                      : "not a file";
  return io_text(fmt::format("not a regular file ({})", what), EINVAL);
}

Error hard_linked() { return io_text(std::string(kHardLinked), EMLINK); }

Error through_link() { return io_text(std::string(kThroughLink), ELOOP); }

// A C path ends at its first NUL byte: a path holding one would open another file than named.
Error holds_nul() { return io_text("path holds a NUL byte", EINVAL); }

Error too_large(uint64_t max_bytes) {
  return io_text(fmt::format("larger than {} bytes", max_bytes), EFBIG);
}

std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) parts.emplace_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Whether only "." components are left.
bool nothing_left(const std::deque<std::string>& todo) {
  return std::all_of(todo.begin(), todo.end(), [](const std::string& c) { return c == "."; });
}

// Where a walk ended: the folder (owned), the last component in it (empty when the path names a
// folder itself) and the root-relative path without links.
struct Walked {
  Fd parent;
  std::string name;
  std::string rel;
};

enum class WalkMode {
  /// Stop at the last component (a link there is followed), which need not exist.
  Parent,
  /// As Parent, and a link in the last component is not followed either.
  ParentNoFollow,
  /// Enter every component, creating missing folders.
  CreateDirs,
};

Result<std::string> read_link(int dir, const std::string& name) {
  std::string target(256, '\0');
  while (true) {
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0) return fail(Error::io(errno));
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Our own resolution below the root: one component at a time, never following a link blindly.
// A link's target is spliced into the components left to walk; an absolute target or ".." at the
// root leaves the root, as the kernel's RESOLVE_BENEATH decides.
// The components of an absolute link target below the canonical root; none when it leads out.
std::optional<std::vector<std::string>> below_root(const std::string& canonical,
                                                   std::string_view target) {
  if (canonical.empty()) return std::nullopt;
  if (canonical != "/") {
    if (target.substr(0, canonical.size()) != canonical) return std::nullopt;
    target.remove_prefix(canonical.size());
    if (!target.empty() && target.front() != '/') return std::nullopt;
  }
  return split(target);
}

Result<Walked> walk(const Root& root, std::string_view rel, WalkMode mode, Links links_allowed) {
  const int root_fd = root.fd();
  if (rel.find('\0') != std::string_view::npos) return fail(holds_nul());
  if (!rel.empty() && rel.front() == '/') return fail(outside());
  std::vector<Fd> dirs;  // folders entered below the root
  std::vector<std::string> names;
  std::deque<std::string> todo;
  for (std::string& part : split(rel)) todo.push_back(std::move(part));
  int links = 0;
  while (!todo.empty()) {
    std::string component = std::move(todo.front());
    todo.pop_front();
    if (component == ".") continue;
    if (component == "..") {
      if (dirs.empty()) return fail(outside());
      dirs.pop_back();
      names.pop_back();
      continue;
    }
    const int dir = dirs.empty() ? root_fd : dirs.back().get();
    struct stat info {};
    if (::fstatat(dir, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error == ENOENT && mode != WalkMode::CreateDirs && nothing_left(todo)) {
        Fd parent(dirs.empty() ? ::fcntl(root_fd, F_DUPFD_CLOEXEC, 0) : -1);
        if (!dirs.empty()) parent = std::move(dirs.back());
        names.push_back(component);
        return Walked{std::move(parent), std::move(component), join(names)};
      }
      if (error == ENOENT && mode == WalkMode::CreateDirs) {
        if (::mkdirat(dir, component.c_str(), 0777) != 0 && errno != EEXIST) {
          return fail(Error::io(errno));
        }
        todo.push_front(std::move(component));
        continue;
      }
      return fail(Error::io(error));
    }
    const bool last = mode != WalkMode::CreateDirs && nothing_left(todo);
    if (S_ISLNK(info.st_mode) && !(last && mode == WalkMode::ParentNoFollow)) {
      if (links_allowed == Links::Refuse || ++links > kMaxLinks) return fail(Error::io(ELOOP));
      TW_TRY(target, read_link(dir, component));
      if (target.empty()) return fail(Error::io(ENOENT));
      std::vector<std::string> parts;
      if (target.front() == '/') {
        std::optional<std::vector<std::string>> inside = below_root(root.canonical(), target);
        if (!inside) return fail(outside());
        parts = std::move(*inside);
        dirs.clear();
        names.clear();
      } else {
        parts = split(target);
      }
      todo.insert(todo.begin(), std::make_move_iterator(parts.begin()),
                  std::make_move_iterator(parts.end()));
      continue;
    }
    if (last) {
      Fd parent(dirs.empty() ? ::fcntl(root_fd, F_DUPFD_CLOEXEC, 0) : -1);
      if (!dirs.empty()) parent = std::move(dirs.back());
      names.push_back(component);
      return Walked{std::move(parent), std::move(component), join(names)};
    }
    if (!S_ISDIR(info.st_mode)) return fail(Error::io(ENOTDIR));
    Fd next(::openat(dir, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return fail(Error::io(errno));
    dirs.push_back(std::move(next));
    names.push_back(std::move(component));
  }
  // The path names a folder (the root itself, or one ending in ".." or a folder).
  Fd parent(dirs.empty() ? ::fcntl(root_fd, F_DUPFD_CLOEXEC, 0) : -1);
  if (!dirs.empty()) parent = std::move(dirs.back());
  if (!parent.valid()) return fail(Error::io(errno));
  return Walked{std::move(parent), std::string(), join(names)};
}

// Opens `rel` for reading through our own walk; the last component must not be a link by now.
Result<Fd> open_walked(const Root& root, std::string_view rel, int flags, Links links) {
  TW_TRY(walked, walk(root, rel, WalkMode::Parent, links));
  if (walked.name.empty()) return fail(Error::io(EISDIR));
  Fd fd(::openat(walked.parent.get(), walked.name.c_str(), flags | O_NOFOLLOW));
  if (!fd.valid()) return fail(Error::io(errno));
  return fd;
}

// Opens `rel` with openat2 and RESOLVE_BENEATH; ENOSYS (an older kernel) takes our own walk, and
// so does EXDEV: the kernel refuses every absolute link, our walk keeps those that lead below the
// root.
Result<Fd> open_beneath(const Root& root, std::string_view rel, int flags, Links links,
                        Resolver resolver) {
  const int root_fd = root.fd();
  if (rel.find('\0') != std::string_view::npos) return fail(holds_nul());
  if (resolver == Resolver::Kernel) {
    const std::string path(rel);
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    if (links == Links::Refuse) how.resolve |= RESOLVE_NO_SYMLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
      const long fd = ::syscall(SYS_openat2, root_fd, path.c_str(), &how, sizeof how);
      if (fd >= 0) return Fd(static_cast<int>(fd));
      if (errno == EAGAIN || errno == EINTR) continue;  // a rename raced the lookup
      if (errno != ENOSYS && errno != EXDEV) return fail(Error::io(errno));
      break;
    }
  }
  return open_walked(root, rel, flags, links);
}

// Whether a regular file with other hard links may be read: never for a source, whose other names
// the read decision never judged.
enum class HardLinks { Refuse, Allow };

// The regular file open at `fd`, refused when not regular or, unless allowed, hard-linked.
Result<struct stat> regular_status(int fd, HardLinks hard_links) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(Error::io(errno));
  if (!S_ISREG(info.st_mode)) return fail(not_regular(info.st_mode));
  if (hard_links == HardLinks::Refuse && info.st_nlink > 1) return fail(hard_linked());
  return info;
}

// The size of the regular file open at `fd`, refused as `regular_status` refuses it or when above
// `max_bytes`.
Result<uint64_t> bounded_size(int fd, uint64_t max_bytes, HardLinks hard_links) {
  TW_TRY(info, regular_status(fd, hard_links));
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size > max_bytes) return fail(too_large(max_bytes));
  return size;
}

// One read of at most `size` bytes, again when a signal interrupts it: the count, 0 at the end.
Result<size_t> read_some(int fd, char* data, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return fail(Error::io(errno));
  }
}

// Reads a regular file through its descriptor: refused when its size is above `max_bytes` when
// opened or when it grew past it while read. Without a limit, reads the size seen when opened.
Result<std::string> read_bounded(int fd, uint64_t max_bytes, HardLinks hard_links) {
  TW_TRY(size, bounded_size(fd, max_bytes, hard_links));
  const uint64_t cap = max_bytes == kNoLimit ? size : max_bytes + 1;
  std::string bytes;
  bytes.resize(static_cast<size_t>(std::min(cap, size)));
  size_t used = 0;
  while (used < cap) {
    if (bytes.size() == used) {
      bytes.resize(static_cast<size_t>(std::min<uint64_t>(cap, used + kReadChunk)));
    }
    TW_TRY(got, read_some(fd, bytes.data() + used, bytes.size() - used));
    if (got == 0) break;
    used += got;
  }
  if (max_bytes != kNoLimit && used > max_bytes) return fail(too_large(max_bytes));
  bytes.resize(used);
  // No spare capacity: an index run may hold every file's bytes at once.
  if (bytes.capacity() - used > used / 16) bytes.shrink_to_fit();
  return bytes;
}

// As `read_bounded`, each read's bytes handed to `take` instead of kept.
Result<void> read_bounded_pieces(int fd, uint64_t max_bytes,
                                 const std::function<void(std::string& piece)>& take) {
  TW_TRY(size, bounded_size(fd, max_bytes, HardLinks::Refuse));
  const uint64_t cap = max_bytes == kNoLimit ? size : max_bytes + 1;
  // Pieces of the size the file had when opened, then small ones to find its end.
  constexpr uint64_t kProbe = 512;
  std::string piece;
  for (uint64_t used = 0; used < cap;) {
    piece.resize(static_cast<size_t>(
        std::min<uint64_t>({cap - used, kReadChunk, used < size ? size - used : kProbe})));
    TW_TRY(got, read_some(fd, piece.data(), piece.size()));
    if (got == 0) break;
    used += got;
    if (max_bytes != kNoLimit && used > max_bytes) return fail(too_large(max_bytes));
    piece.resize(got);
    take(piece);
  }
  return {};
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

Result<std::string> checked_utf8(Result<std::string> bytes) {
  if (!bytes) return bytes;
  if (!text::is_valid_utf8(*bytes)) {
    return fail(io_text("stream did not contain valid UTF-8", EILSEQ));
  }
  return bytes;
}

std::string temp_name(const std::string& name) {
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    random = static_cast<uint64_t>(::getpid()) * 2654435761u;
  }
  return fmt::format(".{}.tmp-{:016x}", name, random);
}

// Writes the whole file in place: for a folder where no temporary file can be made.
Result<void> write_in_place(int dir, const std::string& name, std::string_view content,
                            bool existed) {
  const int create = existed ? 0 : O_CREAT | O_EXCL;
  Fd fd(::openat(dir, name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | create, 0666));
  if (!fd.valid() && errno == ELOOP) return fail(through_link());
  if (!fd.valid()) return fail(Error::io(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(Error::io(errno));
  if (!S_ISREG(info.st_mode)) return fail(not_regular(info.st_mode));
  if (info.st_nlink > 1) return fail(hard_linked());
  TW_RETURN_IF_ERROR(write_all(fd.get(), content));
  if (::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0 || ::fsync(fd.get()) != 0) {
    return fail(Error::io(errno));
  }
  return {};
}

// Writes a temporary file beside the target and renames it over the target, keeping the mode
// (and, where allowed, the owner) of the file it replaces. None when the temporary file cannot
// be made.
std::optional<Result<void>> write_by_rename(int dir, const std::string& name,
                                            std::string_view content, const struct stat* old) {
  std::string temp;
  Fd fd;
  for (int attempt = 0; attempt < 4 && !fd.valid(); ++attempt) {
    temp = temp_name(name);
    fd =
        Fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid() && errno != EEXIST) return std::nullopt;
  }
  if (!fd.valid()) return std::nullopt;
  int error = 0;  // the first failure's error number
  if (old != nullptr) {
    if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
      // Only the owner's group may be kept by an ordinary user; the mode below still holds.
      log::debug(kTarget, "Owner of {} not kept: {}", name, os_error_text(errno));
    }
    if (::fchmod(fd.get(), old->st_mode & 07777) != 0) error = errno;
  }
  if (error == 0) {
    if (Result<void> written = write_all(fd.get(), content); !written) {
      error = written.error().os_error;
    } else if (::fsync(fd.get()) != 0) {
      error = errno;
    }
  }
  fd.reset();
  if (error != 0 || ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
    const int failure = error != 0 ? error : errno;
    ::unlinkat(dir, temp.c_str(), 0);
    return Result<void>(fail(Error::io(failure)));
  }
  return Result<void>();
}

// Where a write goes: the folder and name of `rel`, walked without following any link. A link
// on the way, the last component's too (dangling or not), refuses the write.
Result<Walked> walk_for_write(const Root& root, std::string_view rel) {
  Result<Walked> walked = walk(root, rel, WalkMode::Parent, Links::Refuse);
  if (!walked && walked.error().os_error == ELOOP) return fail(through_link());
  if (walked && walked->name.empty()) return fail(Error::io(EISDIR));
  return walked;
}

}  // namespace

Result<Root> Root::open(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fail(Error::io(errno));
  // The path of the descriptor itself, so that it names the folder that was opened.
  const std::string proc = fmt::format("/proc/self/fd/{}", fd.get());
  std::string canonical(4096, '\0');
  const ssize_t n = ::readlink(proc.c_str(), canonical.data(), canonical.size());
  canonical.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (canonical.empty() || canonical.front() != '/') canonical.clear();
  return Root(fd.release(), path, std::move(canonical));
}

Root::Root(Root&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      canonical_(std::move(other.canonical_)) {}

Root& Root::operator=(Root&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    canonical_ = std::move(other.canonical_);
  }
  return *this;
}

Root::~Root() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> read(const Root& root, std::string_view rel, uint64_t max_bytes, Links links,
                         Resolver resolver) {
  TW_TRY(fd, open_beneath(root, rel, kReadFlags, links, resolver));
  return read_bounded(fd.get(), max_bytes, HardLinks::Refuse);
}

Result<void> read_pieces(const Root& root, std::string_view rel, uint64_t max_bytes, Links links,
                         const std::function<void(std::string& piece)>& take) {
  TW_TRY(fd, open_beneath(root, rel, kReadFlags, links, Resolver::Kernel));
  return read_bounded_pieces(fd.get(), max_bytes, take);
}

Result<std::string> read_text(const Root& root, std::string_view rel, uint64_t max_bytes,
                              Links links, Resolver resolver) {
  return checked_utf8(read(root, rel, max_bytes, links, resolver));
}

Result<std::string> read_setting(const Root& root, std::string_view rel) {
  TW_TRY(fd, open_beneath(root, rel, kReadFlags, Links::Follow, Resolver::Kernel));
  return read_bounded(fd.get(), kSmallFileCap, HardLinks::Allow);
}

Result<std::string> read_setting_text(const Root& root, std::string_view rel) {
  return checked_utf8(read_setting(root, rel));
}

Result<std::string> read_named(const std::filesystem::path& path, uint64_t max_bytes) {
  if (path.native().find('\0') != std::string::npos) return fail(holds_nul());
  Fd fd(::open(path.c_str(), kReadFlags));
  if (!fd.valid()) return fail(Error::io(errno));
  return read_bounded(fd.get(), max_bytes, HardLinks::Allow);
}

Result<std::string> read_named_text(const std::filesystem::path& path, uint64_t max_bytes) {
  return checked_utf8(read_named(path, max_bytes));
}

Result<FileStatus> status(const Root& root, std::string_view rel) {
  TW_TRY(fd, open_beneath(root, rel, kReadFlags, Links::Follow, Resolver::Kernel));
  TW_TRY(info, regular_status(fd.get(), HardLinks::Refuse));
  return FileStatus{static_cast<uint64_t>(info.st_size),
                    int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

Result<std::vector<std::string>> list_names(const Root& root, std::string_view rel) {
  const std::string_view path = rel.empty() ? std::string_view(".") : rel;
  TW_TRY(fd, open_beneath(root, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, Links::Follow,
                          Resolver::Kernel));
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd.get()), &::closedir);
  if (!dir) return fail(Error::io(errno));
  fd.release();  // the stream owns it now
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

bool is_missing(const Error& error) {
  return error.kind == ErrorKind::Io && (error.os_error == ENOENT || error.os_error == ENOTDIR);
}

Result<std::string> resolve(const Root& root, std::string_view rel) {
  TW_TRY(walked, walk(root, rel, WalkMode::Parent, Links::Follow));
  return std::move(walked.rel);
}

bool exists_no_follow(const Root& root, std::string_view rel) {
  // One lookup in the kernel where it can decide (a deep path costs one call, not one per
  // folder); our own walk for what it refuses, such as absolute links that lead below the root.
  if (!rel.empty() && rel.find('\0') == std::string_view::npos) {
    const std::string path(rel);
    open_how how{};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const Fd fd(
        static_cast<int>(::syscall(SYS_openat2, root.fd(), path.c_str(), &how, sizeof how)));
    if (fd.valid()) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
  }
  Result<Walked> walked = walk(root, rel, WalkMode::ParentNoFollow, Links::Follow);
  if (!walked) return !is_missing(walked.error());
  if (walked->name.empty()) return true;
  struct stat info {};
  return ::fstatat(walked->parent.get(), walked->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<void> write(const Root& root, std::string_view rel, std::string_view content) {
  TW_TRY(walked, walk_for_write(root, rel));
  const int dir = walked.parent.get();
  struct stat old {};
  const bool existed = ::fstatat(dir, walked.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed && S_ISLNK(old.st_mode)) return fail(through_link());
  if (existed && !S_ISREG(old.st_mode)) return fail(not_regular(old.st_mode));
  // A rename would leave the other names their file, but the name given was meant to be shared.
  if (existed && old.st_nlink > 1) return fail(hard_linked());
  if (std::optional<Result<void>> renamed =
          write_by_rename(dir, walked.name, content, existed ? &old : nullptr)) {
    return std::move(*renamed);
  }
  return write_in_place(dir, walked.name, content, existed);
}

Result<void> append(const Root& root, std::string_view rel, std::string_view content) {
  TW_TRY(walked, walk_for_write(root, rel));
  struct stat before {};
  if (::fstatat(walked.parent.get(), walked.name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(Error::io(errno));
  }
  if (S_ISLNK(before.st_mode)) return fail(through_link());
  if (!S_ISREG(before.st_mode)) return fail(not_regular(before.st_mode));
  Fd fd(::openat(walked.parent.get(), walked.name.c_str(),
                 O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  // A link put there since the check.
  if (!fd.valid() && errno == ELOOP) return fail(through_link());
  if (!fd.valid()) return fail(Error::io(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(Error::io(errno));
  if (!S_ISREG(info.st_mode)) return fail(not_regular(info.st_mode));
  if (info.st_nlink > 1) return fail(hard_linked());
  return write_all(fd.get(), content);
}

Result<std::string> create_directories(const Root& root, std::string_view rel) {
  TW_TRY(walked, walk(root, rel, WalkMode::CreateDirs, Links::Follow));
  return std::move(walked.rel);
}

}  // namespace tw::safe_file
