// Standard input and output on Linux: terminal detection, raw mode with the
// saved mode restored on every way out, writing, and a key reader that a wake
// event can interrupt.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "platform/terminal.h"
#include "platform/wake_event.h"

namespace corvatel {

bool isTerminal(int fd);

// Writes to a file descriptor (standard output); width and height from
// TIOCGWINSZ, 80 columns and an unknown height when it is not a terminal.
class FdTerminal : public Terminal {
 public:
  explicit FdTerminal(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;
  int columns() override;
  int rows() override;

 private:
  int fd_;
};

// Terminal modes of standard input. `enterEditorMode` saves the current mode and
// sets the one the line editor needs (key by key, with the terminal's bracketed
// paste switched on when standard output is a terminal); `restore` puts the
// saved mode back, bracketed paste off, and is safe to call from a
// signal-handling thread and more than once.
class InputMode {
 public:
  enum class Kind { KeyByKey, LinesWithoutEcho };
  // Fails with the errno of tcgetattr or tcsetattr when the mode cannot be set.
  // Until `restore`, the saved mode is also what guardTerminalOnFatalExit puts
  // back.
  Status enterEditorMode(Kind kind);
  void restore();

 private:
  struct Saved;
  std::shared_ptr<Saved> saved_;
};

// Makes the ways out that skip the normal end put the mode saved by the last
// InputMode::enterEditorMode back first: std::terminate (an uncaught
// exception, such as a thread that could not start) and the fatal signals
// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. What was there before still
// runs afterwards (libstdc++'s message naming the exception, a sanitizer's
// report, the default action: a core dump). Calling it again changes nothing.
void guardTerminalOnFatalExit();

// Reads bytes from standard input while also waiting for a wake-up request.
class InputReader {
 public:
  // Creates the wake-up event. Until it succeeds a read waits for input only
  // and wake does nothing. Fails with the errno of eventfd.
  Status open();

  enum class Outcome { Bytes, Woken, Failed };
  // Blocks until input or a wake-up arrives; on Bytes appends what is there.
  Outcome read(std::string& bytes);
  // Like read, but gives up after `milliseconds` (returns Woken on timeout).
  Outcome readFor(std::string& bytes, int milliseconds);
  // Appends what standard input holds right now without waiting and without
  // taking a wake-up; false when nothing was there.
  bool readAvailable(std::string& bytes);
  // Makes a waiting or the next read return Woken. Any thread may call it.
  void wake() { wake_.signal(); }

 private:
  WakeEvent wake_;
};

}  // namespace corvatel
