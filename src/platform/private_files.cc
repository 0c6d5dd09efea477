/*
 * Creates owner-only folders and files. makePrivateDirectories makes each path prefix in turn
 * through makeOneDirectory, which accepts an existing folder unchanged. openPrivateAppendFile
 * opens without following a final link and without blocking, checks that the result is a regular
 * file, then switches the descriptor back to blocking for writeAll.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvatel {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

Status makeOneDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), kPrivateFolderMode) == 0) return {};
  // EEXIST is accepted only when what exists is a folder; its mode is left as it is.
  if (errno != EEXIST) return lastSystemError();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return lastSystemError();
  return S_ISDIR(info.st_mode) ? Status() : Status::fromErrno(ENOTDIR);
}

}  // namespace

Status makePrivateDirectories(const std::string& path) {
  // Each prefix ending before a '/' is a folder above the last one.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (path[slash - 1] == '/') continue;  // "a//b"
    if (const Status made = makeOneDirectory(path.substr(0, slash)); !made.ok()) return made;
  }
  // An empty path or one ending in '/' has had its last folder made by the loop.
  if (path.empty() || path.back() == '/') return {};
  return makeOneDirectory(path);
}

Result<UniqueFd> openPrivateAppendFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                     kPrivateFileMode));
  if (!fd) return lastSystemError();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return lastSystemError();
  // A FIFO or device under the name is refused, as the non-blocking open above returned without
  // waiting.
  if (!S_ISREG(info.st_mode)) return Status::fromErrno(EINVAL);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // Writes to the log block normally again once the file is known to be regular.
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return lastSystemError();
  return fd;
}

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastSystemError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace corvatel
