// Files of the configurator: whole-file reads with a size limit, writes that
// replace a file in one step, and where the user's state lives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vlk::cli {

// Writes `text` to `path` through a temporary file in the same folder, then
// renames it over `path`: readers see the old file or the whole new one.
// `mode` is applied as given (0600 for files only the user should read),
// or, by default, the usual 0666 less the umask. Throws std::runtime_error
// naming the path and the system's reason.
void WriteFileAtomically(const std::string& path, const std::string& text, std::optional<unsigned> mode = {});

// The whole file; std::runtime_error naming the path when it cannot be read
// or is larger than `limit` bytes.
std::string ReadTextFile(const std::string& path, std::size_t limit = std::size_t{64} << 20);

// Whether `path` names an existing file (anything but a folder).
bool FileExists(const std::string& path);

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

}  // namespace vlk::cli
