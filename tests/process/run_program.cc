/*
 * Starts the built program under `unshare` with a network namespace of its own and collects what
 * it prints. `runProgram` wires standard input and output through two pipes, then forks; the child
 * redirects them and execs. The parent then runs three activities at once: a feeder thread writes
 * the input and closes it, a killer thread sends SIGKILL once the timeout passes, and the calling
 * thread reads output until end of file before reaping the child. `TemporaryDirectory` gives each
 * run, or a test, a directory that is removed when the object goes.
 */
#include "process/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace corvatel::testing {

// `mkdtemp` swaps the XXXXXX for a unique suffix in place, which is why the pattern is passed
// through `data()`.
TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvatel-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The overload that takes an `error_code` does not throw, so the destructor never throws during
// cleanup.
TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Returns the file's full path. `name` may include subdirectories, but they have to exist already;
// if the file can't be opened, nothing is written and no error is reported.
std::string TemporaryDirectory::write(const std::string& name, const std::string& content) const {
  const std::string file = path_ + "/" + name;
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

ProgramResult runProgram(const ProgramRun& run) {
  TemporaryDirectory scratch;
  // `scratch` lives until `runProgram` returns, so the default directory is removed once the run
  // is over.
  const std::string directory = run.workingDirectory.empty() ? scratch.path() : run.workingDirectory;
  int input[2];
  int output[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the exec'd program; the copies `dup2` makes onto
  // 0, 1 and 2 don't carry the flag, so they survive. If a stray write end stayed open, the read
  // loop would never see end of file.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  // Always a network namespace of its own: the program must never reach the
  // machine's real network, whatever it is told to do.
  std::vector<std::string> argv = {"unshare", "--net", "--", CORVATEL_BINARY};
  // When not running as root, a user namespace mapped to root is needed to create the network
  // namespace, and that mapping is why runs greet "root".
  if (::geteuid() != 0) argv.insert(argv.begin() + 1, {"--user", "--map-root-user"});
  argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
  // HOME and XDG_CONFIG_HOME point into the working directory, so profile and configuration
  // lookups stay inside it.
  std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + directory,
                                  "XDG_CONFIG_HOME=" + directory + "/config", "LANG=C.UTF-8"};
  // A sanitizer pass configures the program as it configures the tests.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  env.insert(env.end(), run.environment.begin(), run.environment.end());

  // Taken before the fork, so the child can tell whether the parent had already died before the
  // death signal was armed.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    // The program does not outlive a test binary that was killed (a CTest
    // timeout); unshare and the program keep this across their exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Codes 125, 126 and 127 mark failures in the child before or during exec: parent gone, chdir
    // failed, exec failed.
    if (::getppid() != parent) ::_exit(125);
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    ::dup2(output[1], 2);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  // Writing on a separate thread means a program that prints a lot before it reads can't deadlock
  // against this process; closing the pipe gives the program end of file.
  std::thread feeder([fd = input[1], text = run.input] {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });

  ProgramResult result;
  // Checks every 100 ms for `seconds * 10` rounds. WNOWAIT leaves the exited child unreaped so
  // that the main thread's `waitpid` still collects its status; only a run still going after that
  // gets SIGKILL.
  std::thread killer([child, seconds = run.timeoutSeconds, &result] {
    (void)result;
    for (int i = 0; i < seconds * 10; ++i) {
      if (::kill(child, 0) != 0) return;
      int status = 0;
      if (::waitpid(child, &status, WNOHANG | WNOWAIT | __WALL) != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(child, SIGKILL);
  });
  char buffer[4096];
  // End of file comes only once every write end is closed, that is, once the program and anything
  // holding its output have gone.
  for (;;) {
    const ssize_t n = ::read(output[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  feeder.join();
  killer.join();
  // A child killed by a signal leaves `exitCode` at its initial -1000.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace corvatel::testing
