#include "app/application.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/utf8.h"
#include "commands/command_line.h"
#include "commands/completion.h"
#include "config/configuration.h"
#include "config/system_info.h"
#include "config/user_profile.h"
#include "console/chat_log.h"
#include "console/history.h"
#include "console/keyboard.h"
#include "console/notifications.h"
#include "console/output.h"
#include "messaging/channel_messages.h"
#include "messaging/handlers.h"
#include "messaging/mass_messages.h"
#include "messaging/nick_messages.h"
#include "messaging/presence.h"
#include "messaging/rejoin.h"
#include "messaging/user_requests.h"
#include "net/network_config.h"
#include "net/network_report.h"
#include "net/receive_thread.h"
#include "platform/control_signals.h"

namespace corvatel {
namespace {

// How long the network rests between leaving and rejoining after the local
// addresses changed, so that a flapping interface settles first.
constexpr auto kReinitializePause = std::chrono::milliseconds(5000);

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

Application& application() {
  static Application instance;
  return instance;
}

Application::Application() {
  installMessageHandlers(dispatcher_);
  commands_.describeNetwork = [this] { return describeRunningNetwork(); };
}

std::optional<NetworkReport> Application::describeRunningNetwork() {
  std::lock_guard guard(networkLock_);
  if (!network_) return std::nullopt;
  return describeNetwork(*network_, receiveClockSeconds());
}

Application::~Application() {
  stopNetwork();
  replies_.stop();
}

int Application::run() {
  std::string missing;
  if (!crypto_.acquire(missing)) {
    printLine("Unable to acquire %ls", missing);
    return kExitFailure;
  }
  initializeIdentity();
  {
    std::lock_guard roster(registry_.lock());
    printLine("Welcome to the Corvatel, %ls!", registry_.localUser().nick);
  }
  replies_.start();
  startNetwork();
  // Stopped when run returns, before the console it redraws can go.
  ControlSignalThread controlSignals;
  if (const Status started = controlSignals.start([this](int signal) { onConsoleControl(signal); },
                                                  [] { console().redrawInput(); });
      !started.ok()) {
    printLine("Unable to start the control signal thread, error %d.", started.errnoValue());
  }
  if (!options.scriptPath.empty()) {
    std::FILE* script = std::fopen(options.scriptPath.c_str(), "r");
    if (!script) {
      printLine("Unable to open initialization script file %ls, error %d.", options.scriptPath, errno);
    } else {
      const int result = runScript(script);
      std::fclose(script);
      if (result != 0) {
        stopNetwork();
        return kExitOk;
      }
    }
  }
  if (inputIsConsole()) {
    runMainLoop();
  } else {
    runScript(stdin);
  }
  stopNetwork();
  return kExitOk;
}

void Application::initializeIdentity() {
  if (crypto_.createKeyPair() != 0) printLine("Unable to generate asymmetric keys pair");
  UserProfile profile;
  collectSystemInfo(profile.personalInfo);
  locateUserProfile(options.profilePath, profile);
  applyIdentityDefaults(profile);

  std::lock_guard roster(registry_.lock());
  User& local = registry_.localUser();
  local.publicKey = crypto_.importPublicKey(crypto_.publicKeyBlob());
  local.uuid = profile.uuid;
  local.gender = profile.gender;
  local.colorIndex = profile.colorIndex;
  local.icon = profile.icon;
  local.personalInfo = std::make_shared<PersonalInfo>(profile.personalInfo);
  setNick(local, profile.nick);
  registry_.addLocalUser();
}

int Application::runScript(std::FILE* stream) {
  char* buffer = nullptr;
  std::size_t capacity = 0;
  int result = 0;
  for (;;) {
    const ssize_t length = ::getline(&buffer, &capacity, stream);
    if (length < 0) break;
    std::string_view line(buffer, static_cast<std::size_t>(length));
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // Scripts written on Windows end their lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    result = executeLine(commands_, validUtf8(line));
    if (result != 0) break;
  }
  std::free(buffer);
  return result;
}

void Application::runMainLoop() {
  LineEditor& editor = keyboard().editor();
  editor.setCompletionSource([this](CompletionKind kind, std::string_view word) {
    return completionCandidates(registry_, kind, word);
  });
  // Sending many lines at once can get the user ignored by every peer: the
  // question names the flood limits they apply.
  editor.setPasteQuestion([this](std::size_t lines, std::string_view channel) {
    const int count = static_cast<int>(lines);
    const int maxRate = flood_.maxRate;
    const std::string target = channel.empty() ? std::string() : " to " + std::string(channel);
    if (maxRate <= 0) return format("Send %d lines%ls? [y/N]", count, target);
    return format("Send %d lines%ls? Peers ignore a sender for %d s after %d datagrams a minute. [y/N]", count, target,
                  static_cast<int>(flood_.ignoreTime), maxRate);
  });
  // A password typed with /sjoin stays off the screen: Up and Ctrl+R must not
  // bring it back either.
  commandHistory().setFilter([](const std::u32string& line) { return !holdsPassword(encodeUtf8(line)); });
  std::string line;
  int n = readLine(line);
  while (n >= 0) {
    if (exitRequested) break;
    if (addressListChanged) reinitializeNetwork();
    if (n > 0 && executeLine(commands_, line) != 0) break;
    n = readLine(line);
  }
}

void Application::reinitializeNetwork() {
  printLine("The list of local transport addresses was changed");
  printLine("Leaving the network...");
  std::this_thread::sleep_for(kReinitializePause);
  // The user did not leave: the channels come back with the network.
  const JoinedChannels joined = rememberJoinedChannels(chat_);
  stopNetwork();
  printLine("Initializing network configuration...");
  addressListChanged = false;
  startNetwork();
  printLine("Network configuration has been reinitialized successfully");
  rejoinChannels(chat_, joined);
}

void Application::startNetwork() {
  std::lock_guard guard(networkLock_);
  // One network at a time: a network still running is left first.
  stopNetworkLocked();
  // drop_after is the document's or the default at every start: dropping
  // silent users must not stay off after a restart for want of a document.
  ConfigurationSettings settings{ConfigurationSettings{}.dropAfter, echoEnabled, commandHistory().capacity()};
  auto network = std::make_shared<Network>(flood_, ++networkGeneration_);
  SystemSockets sockets;
  NetworkConfigReader reader(*network, sockets);
  loadConfiguration(options.configPath, reader, settings);
  dropAfter = settings.dropAfter;
  echoEnabled = settings.echoEnabled;
  commandHistory().setCapacity(settings.historyCapacity);
  chatLog().configure(settings.logging);
  setNotificationSettings(settings.notifications);
  {
    std::lock_guard roster(registry_.lock());
    if (const auto primary = network->primaryIdentity()) {
      User& local = registry_.localUser();
      local.heardOn = primary->id;
      local.replyAddress = primary->address;  // its own address and port until a datagram arrives
    }
    // Before the threads start: handlers answer through it.
    outbox_.setTransport(network);
  }
  // The callback runs on a receive thread, which ends right after: the main
  // loop rebuilds the network. A socket whose thread could not start has been
  // reported; the others receive all the same.
  [[maybe_unused]] const Status receiving = network->startReceiving(dispatcher_, [this] {
    addressListChanged = true;
    wakeInputReader();
  });
  network_ = std::move(network);
  dropThread_ = std::make_unique<DropThread>(chat_, dropAfter);
  if (const Status dropping = dropThread_->start(); !dropping.ok()) {
    printLine("Unable to start the thread that drops silent users, error %d.", dropping.errnoValue());
  }
}

void Application::stopNetwork() {
  std::lock_guard guard(networkLock_);
  stopNetworkLocked();
}

void Application::stopNetworkLocked() {
  if (!network_) return;
  // First, and without the registry's lock, which a pass under way holds.
  dropThread_.reset();
  {
    std::lock_guard roster(registry_.lock());
    replies_.dropPending();
  }
  // Leave messages go out while every socket is still open.
  leaveAllChannels(chat_);
  network_->stopReceiving();
  // Sends from commands, handlers and the reply timer hold the registry's
  // lock: none is half done while the transport goes and the sockets close.
  std::lock_guard roster(registry_.lock());
  replies_.dropPending();
  chat_.heldMessages.clear();  // their senders are forgotten with the network
  outbox_.setTransport(nullptr);
  User& local = registry_.localUser();
  local.heardOn = ReceiverId();
  local.replyAddress = SocketAddress();
  network_.reset();
}

namespace {

// The other side ends the process; this thread must not touch what is being
// torn down, nor end the process a second time. Every signal is blocked in
// this program's threads (the signal thread takes them), so this sleeps until
// the process ends.
[[noreturn]] void waitForTheEnd() {
  for (;;) ::pause();
}

}  // namespace

void Application::claimProcessEnd() {
  if (ending_.exchange(true)) waitForTheEnd();
}

void Application::onConsoleControl(int) {
  if (ending_.exchange(true)) waitForTheEnd();
  exitRequested = true;
  stopNetwork();
  closeConsole();
  ::_exit(kExitByControlSignal);
}

}  // namespace corvatel
