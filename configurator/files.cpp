/*
 * Replaces files in one step through a temporary file beside them, reads whole files under a size
 * limit, and manages advisory lock files. WriteFileAtomically first tries an unnamed O_TMPFILE
 * file, names it through /proc/self/fd with linkat and renames it over the target. Where either
 * step is unavailable it falls back to a mkstemp file. Both paths end by flushing the folder.
 * While a temporary file has a name, a TemporaryName records it in a fixed table of eight slots,
 * which RemoveTemporaryFilesNow reads without locks from a signal handler. FileLock::Acquire keeps
 * trying until it holds flock on the file its path leads to at that moment.
 */
#include "configurator/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

namespace vlk::configurator {

namespace {

// The temporary files with a name that are being written now, for
// RemoveTemporaryFilesNow: a slot is claimed (1), given its path and marked
// ready (2); a signal handler removes the ready ones.
struct TemporarySlot {
  // 0 is free, 1 is claimed while the path is being copied, 2 is ready; the handler reads path
  // only in state 2, so it never sees a half-copied name.
  std::atomic<int> state{0};
  // Holds the path with its terminating NUL.
  char path[4096] = {};
};
// Eight slots: a ninth temporary file written at the same time gets no slot, and a signal does not
// remove it.
TemporarySlot g_temporary[8];

// One temporary file's name, known to RemoveTemporaryFilesNow while the
// object lives.
class TemporaryName {
 public:
  explicit TemporaryName(const std::string& path) {
    // A path of 4096 bytes or more cannot fit with its NUL; the file is still written, but without
    // a slot.
    if (path.size() >= sizeof(TemporarySlot::path)) return;
    for (auto& slot : g_temporary) {
      int free = 0;
      // compare_exchange_strong takes only a slot still at 0, so two threads never claim the same
      // one; a taken slot is skipped.
      if (!slot.state.compare_exchange_strong(free, 1)) continue;
      std::memcpy(slot.path, path.c_str(), path.size() + 1);
      // Marked ready only after the copy, so RemoveTemporaryFilesNow never unlinks a partial path.
      slot.state.store(2);
      slot_ = &slot;
      return;
    }
  }
  ~TemporaryName() {
    if (slot_) slot_->state.store(0);
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

 private:
  TemporarySlot* slot_ = nullptr;
};

constexpr std::string_view kTemporaryInfix = ".tmp.";
// Six characters, like mkstemp's XXXXXX, so RemoveStaleTemporaryFiles recognises names from both
// paths by their length.
constexpr std::size_t kTemporarySuffix = 6;

std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One engine per thread, seeded once, so concurrent writers share no generator state.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::string s;
  // sizeof kChars counts the terminating NUL, hence the -1: 62 choices per character.
  for (std::size_t i = 0; i < kTemporarySuffix; ++i) s += kChars[engine() % (sizeof kChars - 1)];
  return s;
}

[[noreturn]] void CannotWrite(const std::string& path, int err) {
  throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
}

// Writes all of `text`, flushes it and gives the file its mode; the errno of
// the first failure, else 0.
int FillFile(int fd, const std::string& text, std::optional<unsigned> mode) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked; the loop resumes at `done` until every byte is in.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      // A write interrupted by a signal is retried instead of being reported.
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed before any rename, so a crash after the rename cannot leave the name on
  // incomplete content.
  if (::fsync(fd) != 0) return errno;
  // Temporary files are made private; give it the mode asked for.
  mode_t m = 0;
  if (mode) {
    m = static_cast<mode_t>(*mode);
  } else {
    // umask can only be read by setting it, so it is set to 0 and restored at once; e.g. umask 022
    // gives 0666 & ~022 = 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    m = 0666 & ~mask;
  }
  return ::fchmod(fd, m) != 0 ? errno : 0;
}

// The rename into place flushed to the disk with the folder.
void SyncFolder(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) CannotWrite(path, errno);
  // errno is saved before close, which may overwrite it.
  const int rc = ::fsync(dir);
  const int err = errno;
  ::close(dir);
  // Some file systems cannot flush a folder (EINVAL): they keep no more.
  if (rc != 0 && err != EINVAL) CannotWrite(path, err);
}

// The whole file under a name of its own from the start (file systems
// without unnamed files).
void WriteThroughNamedFile(const std::string& path, const std::string& text, std::optional<unsigned> mode) {
  std::string tmp = path + std::string(kTemporaryInfix) + "XXXXXX";
  // mkstemp replaces the XXXXXX in tmp's own buffer, so tmp now holds the created file's real
  // name.
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw std::runtime_error("cannot create a temporary file beside " + path + ": " + std::strerror(errno));
  // The name is recorded from just after creation until the function returns or throws.
  TemporaryName named(tmp);
  const int err = FillFile(fd, text, mode);
  if (::close(fd) != 0 || err != 0) {
    // A FillFile error is reported in preference to a close error.
    const int why = err != 0 ? err : errno;
    ::unlink(tmp.c_str());
    CannotWrite(path, why);
  }
  // On failure the temporary name is removed, so no PATH.tmp file stays behind.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int why = errno;
    ::unlink(tmp.c_str());
    CannotWrite(path, why);
  }
}

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& text, std::optional<unsigned> mode) {
  // Written without a name; named (PATH.tmp.XXXXXX) only from the link to the
  // rename, two calls apart.
  const int fd = ::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  // Any failure of the unnamed open falls back to a named temporary file, which throws its own
  // error if the folder cannot take one either.
  if (fd < 0) {
    WriteThroughNamedFile(path, text, mode);
    SyncFolder(path);
    return;
  }
  if (const int err = FillFile(fd, text, mode); err != 0) {
    ::close(fd);
    CannotWrite(path, err);
  }
  // linkat with AT_SYMLINK_FOLLOW links the file this /proc entry leads to, which gives the
  // unnamed file its first name.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0;; ++attempt) {
    const std::string tmp = path + std::string(kTemporaryInfix) + RandomSuffix();
    // Recorded before linkat creates the name, so a signal between the link and the rename still
    // finds it.
    TemporaryName named(tmp);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int err = errno;
      // A random name already taken gets a fresh suffix; after 101 names in all, EEXIST is thrown.
      if (err == EEXIST && attempt < 100) continue;
      ::close(fd);
      // No /proc to name the file by: write it again under a name.
      if (err == ENOENT && FolderExists(FolderOf(path))) {
        WriteThroughNamedFile(path, text, mode);
        SyncFolder(path);
        return;
      }
      CannotWrite(path, err);
    }
    ::close(fd);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
      const int err = errno;
      ::unlink(tmp.c_str());
      CannotWrite(path, err);
    }
    break;
  }
  // The new name reaches the disk only once the folder itself is flushed.
  SyncFolder(path);
}

// Reads only the slots' atomic states and calls unlink, with no allocation or lock, which keeps it
// usable from a signal handler.
void RemoveTemporaryFilesNow() noexcept {
  for (auto& slot : g_temporary)
    if (slot.state.load() == 2) ::unlink(slot.path);
}

void RemoveStaleTemporaryFiles(const std::string& path) {
  const std::string folder = FolderOf(path);
  const auto slash = path.find_last_of('/');
  // e.g. /etc/app.conf gives the prefix app.conf.tmp. and matches a name only when exactly six
  // characters follow it.
  const std::string prefix =
      (slash == std::string::npos ? path : path.substr(slash + 1)) + std::string(kTemporaryInfix);
  // With ec, a folder that cannot be opened yields no entries, and a failed remove is ignored.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + kTemporarySuffix && name.starts_with(prefix))
      std::filesystem::remove(entry.path(), ec);
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  const bool has_a = ::stat(a.c_str(), &sa) == 0, has_b = ::stat(b.c_str(), &sb) == 0;
  // If exactly one exists they differ; if both exist, device and inode decide, so hard links and
  // different spellings of one path compare equal.
  if (has_a || has_b) return has_a && has_b && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  auto name = [](const std::string& p) {
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
  };
  // Neither exists: equal when the last parts match and both folders are the same directory, e.g.
  // ./x.conf and x.conf.
  return name(a) == name(b) && ::stat(FolderOf(a).c_str(), &sa) == 0 && ::stat(FolderOf(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string ReadTextFile(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  struct stat st {};
  // A folder opens read-only without error, so it is refused here with EISDIR; if fstat fails, st
  // stays zeroed, S_ISDIR is false and fstat's errno is reported.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(err));
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw std::runtime_error("cannot read " + path + ": " + std::strerror(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Checked after each chunk, so reading stops at most 64 KiB past limit; a file of exactly
    // limit bytes is accepted.
    if (text.size() > limit) {
      ::close(fd);
      throw std::runtime_error("cannot read " + path + ": larger than " + std::to_string(limit) + " bytes");
    }
  }
  ::close(fd);
  return text;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string FileStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // ctime is included because it changes on every write, even when the mtime is set back
  // afterwards.
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  // e.g. a/b/c gives a/b, /x gives /, x gives ., and a/b/ gives a/b.
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> StateFolder() {
  // A relative value counts as unset.
  auto absolute = [](const char* v) { return v != nullptr && v[0] == '/'; };
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); absolute(xdg)) return std::string(xdg) + "/ddhost";
  if (const char* home = std::getenv("HOME"); absolute(home)) return std::string(home) + "/.local/state/ddhost";
  return std::nullopt;
}

void MakeFolders(const std::string& folder) {
  if (folder.empty() || FolderExists(folder)) return;
  const std::string parent = FolderOf(folder);
  // Parents are made first; FolderOf returns / and . unchanged, which ends the recursion.
  if (parent != folder) MakeFolders(parent);
  // EEXIST is accepted because another process may create the folder between the check and mkdir.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create the folder " + folder + ": " + std::strerror(errno));
}

std::optional<FileLock> FileLock::Acquire(const std::string& lock_path, std::chrono::milliseconds wait,
                                          const std::function<void()>& waiting) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + wait;
  bool told = false;
  for (;;) {
    // Opened again on each outer pass, because the file held last time may have been removed and
    // replaced under the same name.
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open the lock file " + lock_path + ": " + std::strerror(errno));
    // From here the object owns the descriptor, so every return or throw closes it and lets any
    // lock go.
    FileLock lock(fd, lock_path);
    for (;;) {
      // LOCK_NB keeps flock from blocking so the deadline can be checked; EWOULDBLOCK means
      // another open file holds the lock.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK)
        throw std::runtime_error("cannot lock the lock file " + lock_path + ": " + std::strerror(errno));
      const auto now = Clock::now();
      if (now >= deadline) return std::nullopt;
      // `waiting` runs at most once per Acquire, before the first sleep.
      if (!told && waiting) waiting();
      told = true;
      // Polls every 50 ms, or less near the deadline: with 120 ms left it sleeps 50, 50 and 20,
      // then returns nothing.
      std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), deadline - now));
    }
    // The holder before may have removed the file: the lock counts only on
    // the file the name leads to now.
    struct stat held {
    }, named{};
    // Otherwise `lock` ends with this pass, closing the stale descriptor, and the loop opens
    // whatever file the name now leads to.
    if (::fstat(fd, &held) == 0 && ::stat(lock_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return lock;
  }
}

void FileLock::Remove() {
  // A moved-from object has fd_ -1 and removes nothing.
  if (fd_ >= 0 && !path_.empty()) ::unlink(path_.c_str());
}

// The source is left with fd_ -1, so its destructor closes nothing.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock this object held is released before it takes the other's.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

// Closing the file lets the lock go.
FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vlk::configurator
