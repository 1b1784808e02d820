// Files of the configurator: whole-file reads with a size limit, writes that
// replace a file in one step, and where the user's state lives.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vlk::configurator {

// Writes `text` to `path` through a temporary file in the same folder, then
// renames it over `path`: readers see the old file or the whole new one, and
// a crash at any moment leaves one of the two. When it returns, the file and
// the rename are on the disk (both flushed, the folder too). The temporary
// file has no name while it is written (where the file system allows), so a
// killed program leaves none behind; where it has one (PATH.tmp.XXXXXX), a
// signal that ends ddhost removes it (RemoveTemporaryFilesNow).
// `mode` is applied as given (0600 for files only the user should read),
// or, by default, the usual 0666 less the umask. Throws std::runtime_error
// naming the path and the system's reason.
void WriteFileAtomically(const std::string& path, const std::string& text, std::optional<unsigned> mode = {});

// Removes the temporary files of WriteFileAtomically that are being written
// at this moment. Safe in a signal handler: for a program that is about to
// end on a signal.
void RemoveTemporaryFilesNow() noexcept;

// Removes what a killed writer of `path` left: PATH.tmp.XXXXXX beside it.
// Only for a caller that holds the file's lock (no writer runs).
void RemoveStaleTemporaryFiles(const std::string& path);

// Whether `a` and `b` name the same file: the same file system and inode
// where both exist, else the same folder and name (a file about to be made).
bool SameFile(const std::string& a, const std::string& b);

// The whole file; std::runtime_error naming the path when it cannot be read
// or is larger than `limit` bytes.
std::string ReadTextFile(const std::string& path, std::size_t limit = std::size_t{64} << 20);

// Whether `path` names an existing file (anything but a folder).
bool FileExists(const std::string& path);

// Which file `path` names and how it was last changed (device, inode,
// size, change times), so that a program can tell that a file it read or
// wrote was replaced or changed since; empty when there is none.
std::string FileStamp(const std::string& path);

// The folder a path's file lives in ("." for a bare name).
std::string FolderOf(const std::string& path);
bool FolderExists(const std::string& path);

// The user's state folder of ddhost: $XDG_STATE_HOME/ddhost, else
// $HOME/.local/state/ddhost. Nothing when neither variable is set (or they
// are not absolute paths, which the convention ignores).
std::optional<std::string> StateFolder();

// Creates `folder` and the folders above it that are missing, private to the
// user (0700). std::runtime_error when that fails.
void MakeFolders(const std::string& folder);

// An advisory lock (flock) on a lock file, held until the object goes. The
// lock belongs to the open file, so two holders in one program exclude each
// other as two programs do. The lock file is made (0600) where it is missing
// and left in place. A holder may remove it (Remove): one that was waiting
// for the removed file finds, once it has the lock, that the name no longer
// leads to its file, and locks the file now there instead.
class FileLock {
 public:
  // Waits up to `wait` for the lock (calling `waiting` once, when it has to
  // wait at all); nothing when another holder kept it that long.
  // std::runtime_error naming the path when the lock file cannot be opened.
  static std::optional<FileLock> Acquire(const std::string& lock_path, std::chrono::milliseconds wait,
                                         const std::function<void()>& waiting = {});
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  // Removes the lock file, still holding the lock until the object goes.
  void Remove();

 private:
  FileLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace vlk::configurator
