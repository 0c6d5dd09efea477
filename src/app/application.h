// The one object that owns a chat run: the option values, the crypto context,
// the registry (the local identity among its users), the outbox, the reply
// timer, the dispatcher, the network and the settings read from the
// configuration. It wires them together and hands them down; nothing below
// reaches back for them. `run` starts everything in order, reads and executes
// lines until told to stop, and shuts down in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/options.h"
#include "commands/execute_command.h"
#include "messaging/chat_context.h"
#include "messaging/dispatch.h"
#include "messaging/drop_thread.h"
#include "messaging/outbox.h"
#include "messaging/reply_scheduler.h"
#include "net/duplicate_window.h"
#include "net/network.h"
#include "roster/registry.h"
#include "secure/crypto.h"

namespace corvatel {

class Application {
 public:
  // Exit codes of a chat run.
  static constexpr int kExitOk = 0;
  static constexpr int kExitFailure = -1;
  static constexpr int kExitByControlSignal = 1;

  OptionValues options;
  bool echoEnabled = false;
  int dropAfter = 5;  // users_list drop_after; 0 means no drop thread
  std::atomic<bool> exitRequested{false};
  // Set by a receive thread when the local addresses changed; read and
  // cleared by the main loop.
  std::atomic<bool> addressListChanged{false};

  // The chat run. Returns the exit code: 0, or -1 when the crypto services
  // cannot be loaded.
  int run();

  // Reads lines from `stream` and executes each; blank lines and lines whose
  // first non-blank character is "#" are skipped. Returns 0 at the end of the
  // stream, or the first non-zero result of a line.
  int runScript(std::FILE* stream);

  // A control signal ended the run: stop the network, restore the terminal and
  // end the process with exit code 1. Never returns.
  [[noreturn]] void onConsoleControl(int signal);

  // Called by the main thread once the run is over, before the process ends:
  // only one of the main thread and a control signal's handler may end the
  // process, and the other then waits for that end. Returns when the main
  // thread is the one.
  void claimProcessEnd();

  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Reads the configuration document again (so its settings apply anew) and
  // starts the network, leaving a network still running first.
  void startNetwork();
  // Stops the network once per start, whichever thread gets there first:
  // pending replies dropped, every joined channel left while the sockets are
  // still open (which empties the registry but for the local user), the
  // receive threads ended, the sockets closed.
  void stopNetwork();

 private:
  void initializeIdentity();
  void runMainLoop();
  void reinitializeNetwork();
  void stopNetworkLocked();
  // For the network self-test: the running network as it is now.
  std::optional<NetworkReport> describeRunningNetwork();

  CryptoContext crypto_;
  Registry registry_;
  Outbox outbox_{&crypto_};  // the datagram counter inside is never reset during a run
  ReplyScheduler replies_{registry_.lock()};
  ChatContext chat_{registry_, outbox_, crypto_, replies_};
  FloodProtection flood_;  // outlives every network: a restart keeps the values last read
  Dispatcher dispatcher_{chat_, flood_};
  CommandContext commands_{registry_, chatOperations(chat_), echoEnabled};
  std::mutex networkLock_;
  std::shared_ptr<Network> network_;  // none while no network runs
  std::unique_ptr<DropThread> dropThread_;  // runs with the network while dropAfter is not 0
  std::uint32_t networkGeneration_ = 0;
  std::atomic<bool> ending_{false};  // the main thread or a control handler is ending the process
};

Application& application();

}  // namespace corvatel
