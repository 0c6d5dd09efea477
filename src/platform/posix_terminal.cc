#include "platform/posix_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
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

Status InputMode::enterEditorMode(Kind kind) {
  auto saved = std::make_shared<Saved>();
  if (::tcgetattr(STDIN_FILENO, &saved->mode) != 0) return lastSystemError();
  termios editor = saved->mode;
  editor.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (kind == Kind::KeyByKey) {
    // Keys one at a time, Ctrl+C and Ctrl+S as ordinary keys, Enter as CR.
    editor.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN);
    editor.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    editor.c_cc[VMIN] = 1;
    editor.c_cc[VTIME] = 0;
  }
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &editor) != 0) return lastSystemError();
  saved->active = true;
  saved_ = std::move(saved);
  return {};
}

void InputMode::restore() {
  if (!saved_) return;
  std::lock_guard guard(saved_->lock);
  if (!saved_->active) return;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->mode);
  saved_->active = false;
}

Status InputReader::open() {
  if (wake_.isOpen()) return {};
  Result<WakeEvent> created = WakeEvent::create();
  if (!created.ok()) return created.status();
  wake_ = std::move(created.value());
  return {};
}

InputReader::Outcome InputReader::read(std::string& bytes) { return readFor(bytes, -1); }

InputReader::Outcome InputReader::readFor(std::string& bytes, int milliseconds) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_.descriptor(), POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, wake_.isOpen() ? 2 : 1, milliseconds);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Outcome::Failed;
    }
    if (ready == 0) return Outcome::Woken;
    if (fds[1].revents & POLLIN) {
      wake_.drain();
      return Outcome::Woken;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[256];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return Outcome::Failed;
      bytes.append(buffer, static_cast<std::size_t>(got));
      return Outcome::Bytes;
    }
  }
}

}  // namespace corvatel
