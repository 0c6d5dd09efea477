/*
 * Opens the process console around a run and offers small helpers on top of it. openConsole
 * records whether stdin and stdout are terminals in one function-static session and installs a new
 * Console writing to stdout. When stdin is a terminal, it also switches the input to an editor
 * mode, and it opens the keyboard wake-up only when both are terminals. closeConsole restores the
 * input mode saved in that same session.
 */
#include "console/output.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "console/keyboard.h"
#include "platform/posix_terminal.h"

namespace corvatel {
namespace {

struct ConsoleSession {
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  InputMode inputMode;
};

ConsoleSession& session() {
  static ConsoleSession state;
  return state;
}

}  // namespace

Status openConsole() {
  ConsoleSession& state = session();
  state.outputIsTerminal = isTerminal(STDOUT_FILENO);
  state.inputIsTerminal = isTerminal(STDIN_FILENO);
  const char* noColor = std::getenv("NO_COLOR");
  // Colours need a terminal on stdout; a non-empty NO_COLOR turns them off, while an empty one
  // does not.
  const bool colors = state.outputIsTerminal && !(noColor && *noColor);
  replaceConsole(std::make_unique<Console>(std::make_unique<FdTerminal>(STDOUT_FILENO),
                                           Console::Options{state.outputIsTerminal, colors}));
  if (state.inputIsTerminal) {
    guardTerminalOnFatalExit();
    // Key-by-key input needs a terminal to draw on; with output redirected, input is read as lines
    // without echo.
    const auto kind = state.outputIsTerminal ? InputMode::Kind::KeyByKey : InputMode::Kind::LinesWithoutEcho;
    if (const Status mode = state.inputMode.enterEditorMode(kind); !mode.ok()) {
      std::printf("SetConsoleMode failed! Error: %x", static_cast<unsigned>(mode.errnoValue()));
      std::fflush(stdout);
      return mode;
    }
  }
  // Only the key-by-key editor waits in a way another thread must be able to end.
  if (state.inputIsTerminal && state.outputIsTerminal) {
    if (const Status wake = keyboard().open(); !wake.ok()) {
      printLine("Unable to create the keyboard wake-up event, error %d.", wake.errnoValue());
    }
  }
  return {};
}

void closeConsole() {
  console().closeInputArea();
  session().inputMode.restore();
}

bool inputIsConsole() { return session().inputIsTerminal; }
bool outputIsConsole() { return session().outputIsTerminal; }

std::string currentTimeText(bool withSeconds) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills a struct on this stack rather than a shared static one.
  localtime_r(&now, &local);
  return withSeconds ? format("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec)
                     : format("%02d:%02d", local.tm_hour, local.tm_min);
}

void clearScreen() { console().clearScreen(); }

void wakeInputReader() {
  std::lock_guard guard(console().lock());
  keyboard().wake();
}

}  // namespace corvatel
