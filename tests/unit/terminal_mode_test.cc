#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/unique_fd.h"
#include "platform/posix_terminal.h"

namespace corvatel {
namespace {

constexpr int kSetupFailed = 99;

[[noreturn]] void threadThatThrows() {
  // As when starting a thread fails: the exception reaches std::terminate.
  std::thread([] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); }).join();
  std::_Exit(0);
}

[[noreturn]] void fault() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  [[maybe_unused]] const int value = *static_cast<volatile int*>(page);
  std::_Exit(0);
}

[[noreturn]] void abortNow() { std::abort(); }

[[noreturn]] void exitWithoutRestoring() { ::_exit(0); }

// A child process whose standard input is a pseudo-terminal enters the
// editor's mode and then ends as `end` makes it; the terminal keeps the mode
// the child left behind, which the parent then reads.
TEST(TerminalMode, FatalEndsRestoreTheSavedMode) {
  struct Case {
    const char* name;
    void (*end)();
    bool restored;
  } cases[] = {
      {"uncaught exception", threadThatThrows, true},
      {"segmentation fault", fault, true},
      {"abort", abortNow, true},
      // Shows that the terminal keeps a mode the child did not put back.
      {"exit without restoring", exitWithoutRestoring, false},
  };
  for (const Case& c : cases) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    const UniqueFd masterFd(master), slaveFd(slave);
    termios original{};
    ASSERT_EQ(::tcgetattr(slave, &original), 0);
    ASSERT_NE(original.c_lflag & ICANON, 0u);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // No core file left behind, no report on the test's output.
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      const int devNull = ::open("/dev/null", O_WRONLY);
      if (::dup2(slave, STDIN_FILENO) < 0 || ::dup2(devNull, STDERR_FILENO) < 0) ::_exit(kSetupFailed);
      InputMode mode;
      if (!mode.enterEditorMode(InputMode::Kind::KeyByKey).ok()) ::_exit(kSetupFailed);
      guardTerminalOnFatalExit();
      c.end();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == kSetupFailed) << c.name;
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    if (c.restored) {
      EXPECT_EQ(after.c_lflag, original.c_lflag) << c.name;
      EXPECT_EQ(after.c_iflag, original.c_iflag) << c.name;
    } else {
      EXPECT_EQ(after.c_lflag & ICANON, 0u) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvatel
