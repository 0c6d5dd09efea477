#include "platform/posix_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <string_view>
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

int FdTerminal::rows() {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0) return size.ws_row;
  return 0;
}

namespace {

// The mode a fatal end restores, kept apart from InputMode::Saved because a
// signal handler may neither lock nor follow a shared_ptr: the copy is
// written before `fatalRestoreArmed` is set and read only by whoever clears it.
termios fatalRestoreMode{};
std::atomic<bool> fatalRestoreArmed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from signal handlers");

// The terminal marks pasted text with CSI 200~ ... CSI 201~ while this mode is
// on, so a paste is not taken for typed keys (a line break in it for Enter).
// It belongs to the terminal, not to this process: it is switched off again on
// every way out, or the shell after the program would see the markers.
constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";
std::atomic<bool> bracketedPasteOn{false};

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Async-signal-safe (write is). Called with the mode lock held or from a
// handler; exchange makes sure the sequence goes out once.
void switchBracketedPasteOff() {
  if (bracketedPasteOn.exchange(false)) writeAll(STDOUT_FILENO, kBracketedPasteOff);
}

// Async-signal-safe. TCSANOW: a crashing program does not wait for its output to drain.
void restoreModeOnFatalExit() {
  if (fatalRestoreArmed.exchange(false)) {
    switchBracketedPasteOff();
    ::tcsetattr(STDIN_FILENO, TCSANOW, &fatalRestoreMode);
  }
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousFatalActions[std::size(kFatalSignals)];
std::terminate_handler previousTerminate = nullptr;

void onFatalSignal(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  restoreModeOnFatalExit();
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == signal) ::sigaction(signal, &previousFatalActions[i], nullptr);
  }
  // A fault happens again when its instruction runs again after this returns;
  // a signal that was sent (kill, raise, abort) has to be sent again. It stays
  // blocked until this handler returns, then the previous action takes it.
  if (info->si_code <= 0) ::raise(signal);
  errno = savedErrno;
}

[[noreturn]] void onTerminate() {
  restoreModeOnFatalExit();
  if (previousTerminate) previousTerminate();
  std::abort();
}

}  // namespace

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
  fatalRestoreArmed = false;
  fatalRestoreMode = saved->mode;
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &editor) != 0) return lastSystemError();
  fatalRestoreArmed = true;
  saved->active = true;
  saved_ = std::move(saved);
  if (kind == Kind::KeyByKey && isTerminal(STDOUT_FILENO)) {
    bracketedPasteOn = true;
    writeAll(STDOUT_FILENO, kBracketedPasteOn);
  }
  return {};
}

void InputMode::restore() {
  if (!saved_) return;
  std::lock_guard guard(saved_->lock);
  if (!saved_->active) return;
  fatalRestoreArmed = false;
  switchBracketedPasteOff();
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->mode);
  saved_->active = false;
}

void guardTerminalOnFatalExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    previousTerminate = std::set_terminate(onTerminate);
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
      ::sigaction(kFatalSignals[i], &action, &previousFatalActions[i]);
    }
  });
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
      char buffer[4096];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return Outcome::Failed;
      bytes.append(buffer, static_cast<std::size_t>(got));
      return Outcome::Bytes;
    }
  }
}

}  // namespace corvatel

namespace corvatel {

bool InputReader::readAvailable(std::string& bytes) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, 0) != 1 || !(input.revents & POLLIN)) return false;
  char buffer[4096];
  const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (got <= 0) return false;
  bytes.append(buffer, static_cast<std::size_t>(got));
  return true;
}

}  // namespace corvatel
