// Files only their owner may read: the chat logs. Directories are made 0700
// and files 0600, and a file is opened for appending only when it is a regular
// file reached without following a symbolic link at its last component, so a
// link or a device planted under a log's name is never written through.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace corvatel {

// Makes `path` and every missing folder above it with mode 0700. Folders that
// exist already are left as they are. Fails when a component exists and is not
// a folder, or a folder cannot be made.
Status makePrivateDirectories(const std::string& path);

// Opens `path` for appending, creating it with mode 0600. Refuses a symbolic
// link (ELOOP) and anything that is not a regular file (EINVAL), and never
// blocks on a FIFO.
Result<UniqueFd> openPrivateAppendFile(const std::string& path);

// Writes all of `bytes`, continuing after short writes and interruptions.
Status writeAll(int fd, std::string_view bytes);

}  // namespace corvatel
