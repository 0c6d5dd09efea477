// The chat logs: every line shown for a channel or a private conversation is
// appended, with its date and time, to <folder>/<channel or nick>.log, as the
// screen showed it (control characters made visible). Folders are made 0700,
// files 0600. Secure channels are logged only when the settings ask for it.
//
// A write that fails prints one message, once for as long as the logs stay
// where they are; the chat goes on without that line in the log.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace corvatel {

struct ChatLogSettings {
  bool enabled = true;
  std::string directory;  // empty: the "logs" folder of the program's state folder
  bool secure = false;    // also log password-protected channels

  friend bool operator==(const ChatLogSettings&, const ChatLogSettings&) = default;
};

// The file name a conversation's log gets: the name with every byte that could
// leave the folder, hide the file or confuse a terminal ("/", NUL, control
// characters, a leading ".", "%", blanks and other punctuation) written as %XX,
// cut to a length every file system takes (a cut name ends in "~" and a hash
// of the whole name, so different long names stay apart), then ".log".
std::string logFileName(std::string_view conversation);

class ChatLog {
 public:
  // Logs nothing until configured.
  ChatLog() = default;

  // Takes the settings read from the configuration document. An empty
  // directory means the default folder, which needs XDG_STATE_HOME or HOME.
  void configure(const ChatLogSettings& settings);
  // Whether lines of a channel (secure or not) or of a private conversation
  // (never secure) are logged.
  bool logs(bool secure) const;
  // Appends "YYYY-MM-DD HH:MM:SS " and the line to the conversation's log.
  // Lines of a multi-line text go on after a tab, so no received text can
  // pass for a line of its own.
  void append(std::string_view conversation, std::string_view shownLine);

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  bool secure_ = false;
  std::string directory_;
  bool failureReported_ = false;
};

// The process's chat log, like the console: off until the application
// configures it, so tests that print channel lines write no files.
ChatLog& chatLog();

}  // namespace corvatel
