// The one object that owns a chat run: the option values, the local identity,
// the network, and the settings read from the configuration. `run` starts
// everything in order, reads and executes lines until told to stop, and shuts
// down in order.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/options.h"
#include "protocol/datagram.h"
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

  // The local user's nick (held by the registry).
  const std::string& localNick() const;

  // The crypto services: acquired by `run`, holding the local key pair.
  CryptoContext& crypto() { return crypto_; }
  // The local public key blob to publish; empty when no key pair could be made.
  const std::vector<std::uint8_t>& publicKeyBlob() const { return crypto_.publicKeyBlob(); }
  // The ids of the datagrams this program sends; never reset during a run.
  DatagramCounter& datagramCounter() { return datagramCounter_; }

  // Reads the configuration document again (so its settings apply anew) and
  // starts the network.
  void startNetwork();
  // Stops the network once per start, whichever thread gets there first.
  void stopNetwork();

 private:
  void initializeIdentity();
  void runMainLoop();
  void reinitializeNetwork();
  void runScriptFile();

  DatagramCounter datagramCounter_;
  CryptoContext crypto_;
  std::mutex networkLock_;
  bool networkRunning_ = false;
  std::atomic<bool> ending_{false};  // the main thread or a control handler is ending the process
};

Application& application();

}  // namespace corvatel
