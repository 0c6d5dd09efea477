#include "console/chat_log.h"

#include <cstring>
#include <ctime>

#include "base/text_format.h"
#include "console/output.h"
#include "platform/environment.h"
#include "platform/private_files.h"

namespace corvatel {
namespace {

// File names stay well below the 255 bytes of common file systems, with room
// for the hash of a cut name and the ".log" suffix.
constexpr std::size_t kMaxEncodedName = 200;
constexpr std::string_view kSuffix = ".log";

// Bytes kept as they are: letters, digits, a few harmless marks, and the bytes
// of UTF-8 sequences (received text is valid UTF-8 by now, and the C1 controls
// U+0080-U+009F are written as %XX below). A '.' is kept unless it leads.
bool keepsByte(std::string_view name, std::size_t i) {
  const auto byte = static_cast<unsigned char>(name[i]);
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
  if (byte == '.') return i > 0;
  if (std::string_view("#@-_+=,~").find(static_cast<char>(byte)) != std::string_view::npos) return true;
  if (byte < 0x80) return false;
  // U+0080-U+009F are C2 80 - C2 9F: write both bytes encoded.
  const bool c1Lead = byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0;
  const bool c1Trail = byte < 0xA0 && i > 0 && static_cast<unsigned char>(name[i - 1]) == 0xC2;
  return !c1Lead && !c1Trail;
}

// FNV-1a: a stable hash, the same in every build, to tell cut names apart.
std::uint32_t stableHash(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string dateTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

// The entry written for one shown line.
std::string logEntry(std::string_view shownLine) {
  std::string entry = dateTimeText() + " ";
  for (const char c : shownLine) {
    entry += c;
    if (c == '\n') entry += '\t';
  }
  entry += '\n';
  return entry;
}

}  // namespace

std::string logFileName(std::string_view conversation) {
  if (conversation.empty()) return "%" + std::string(kSuffix);
  std::string encoded;
  for (std::size_t i = 0; i < conversation.size(); ++i) {
    if (keepsByte(conversation, i)) {
      encoded += conversation[i];
    } else {
      encoded += format("%%%02X", static_cast<unsigned char>(conversation[i]));
    }
  }
  if (encoded.size() > kMaxEncodedName) {
    // Cut between characters: never inside a %XX or a UTF-8 sequence.
    std::size_t cut = kMaxEncodedName;
    while (cut > 0 && (isContinuationByte(encoded[cut]) || encoded[cut - 1] == '%' ||
                       (cut > 1 && encoded[cut - 2] == '%'))) {
      --cut;
    }
    encoded = encoded.substr(0, cut) + format("~%08X", stableHash(conversation));
  }
  return encoded + std::string(kSuffix);
}

void ChatLog::configure(const ChatLogSettings& settings) {
  std::lock_guard guard(mutex_);
  const std::string state = stateFolder();
  std::string directory = !settings.directory.empty() ? settings.directory : state.empty() ? std::string() : state + "/logs";
  // Every network start configures the log again: a failure already told is
  // told again only when the logs go somewhere else now.
  if (directory != directory_ || settings.enabled != enabled_) failureReported_ = false;
  enabled_ = settings.enabled;
  secure_ = settings.secure;
  directory_ = std::move(directory);
}

bool ChatLog::logs(bool secure) const {
  std::lock_guard guard(mutex_);
  return enabled_ && (!secure || secure_);
}

void ChatLog::append(std::string_view conversation, std::string_view shownLine) {
  std::string failure;
  {
    std::lock_guard guard(mutex_);
    if (!enabled_ || failureReported_) return;
    if (directory_.empty()) {
      failure = "no folder for it (neither XDG_STATE_HOME nor HOME is set)";
    } else {
      const std::string path = directory_ + "/" + logFileName(conversation);
      Status status = makePrivateDirectories(directory_);
      if (status.ok()) {
        const Result<UniqueFd> file = openPrivateAppendFile(path);
        status = file.ok() ? writeAll(file.value().get(), logEntry(shownLine)) : file.status();
      }
      if (!status.ok()) failure = path + ": " + std::strerror(status.errnoValue());
    }
    if (failure.empty()) return;
    failureReported_ = true;
  }
  // Printed outside the log's lock: printing takes the console's.
  printLine("Unable to write the chat log %ls; the chat goes on without it", failure);
}

ChatLog& chatLog() {
  static ChatLog log;
  return log;
}

}  // namespace corvatel
