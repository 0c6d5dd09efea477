#include "platform/posix_terminal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace corvatel {

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

void FdTerminal::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed terminal cannot be helped; the line is lost
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

int FdTerminal::columns() {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

struct InputMode::Saved {
  std::mutex lock;
  termios mode{};
  bool active = false;
};

bool InputMode::enterEditorMode(Kind kind) {
  auto saved = std::make_shared<Saved>();
  if (::tcgetattr(STDIN_FILENO, &saved->mode) != 0) return false;
  termios editor = saved->mode;
  editor.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (kind == Kind::KeyByKey) {
    // Keys one at a time, Ctrl+C and Ctrl+S as ordinary keys, Enter as CR.
    editor.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN);
    editor.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    editor.c_cc[VMIN] = 1;
    editor.c_cc[VTIME] = 0;
  }
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &editor) != 0) return false;
  saved->active = true;
  saved_ = std::move(saved);
  return true;
}

void InputMode::restore() {
  if (!saved_) return;
  std::lock_guard guard(saved_->lock);
  if (!saved_->active) return;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->mode);
  saved_->active = false;
}

InputReader::InputReader() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

InputReader::~InputReader() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

InputReader::Result InputReader::read(std::string& bytes) { return readFor(bytes, -1); }

InputReader::Result InputReader::readFor(std::string& bytes, int milliseconds) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, milliseconds);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Result::Failed;
    }
    if (ready == 0) return Result::Woken;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t drained = ::read(wakeFd_, &count, sizeof count);
      return Result::Woken;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[256];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return Result::Failed;
      bytes.append(buffer, static_cast<std::size_t>(got));
      return Result::Bytes;
    }
  }
}

void InputReader::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

}  // namespace corvatel
