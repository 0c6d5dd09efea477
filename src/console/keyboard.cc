#include "console/keyboard.h"

#include <unistd.h>

#include <chrono>

#include "base/utf8.h"
#include "console/output.h"

namespace corvatel {

Keyboard::Keyboard() : editor_(commandHistory()) {}

Keyboard& keyboard() {
  static Keyboard instance;
  return instance;
}

int Keyboard::readWholeLine(std::string& line) {
  std::string bytes;
  for (;;) {
    const auto newline = bytes.find('\n');
    if (newline != std::string::npos) {
      line = bytes.substr(0, newline);
      return static_cast<int>(utf16Length(line));
    }
    // Read one byte at a time: what follows the line belongs to the next call.
    char c = 0;
    if (::read(STDIN_FILENO, &c, 1) != 1) return kInputEnded;
    bytes.push_back(c);
  }
}

int Keyboard::readLine(std::string& line) {
  line.clear();
  if (!outputIsConsole()) return readWholeLine(line);
  if (keys_.empty()) {
    std::string bytes;
    // The wait for input is made without the output lock.
    switch (reader_.read(bytes)) {
      case InputReader::Outcome::Failed: return kInputEnded;
      case InputReader::Outcome::Woken: return kNoLineYet;
      case InputReader::Outcome::Bytes: break;
    }
    std::vector<Key> decoded;
    decoder_.feed(bytes, decoded);
    keys_.insert(keys_.end(), decoded.begin(), decoded.end());
    if (keys_.empty()) return kNoLineYet;
  }
  const Key key = keys_.front();
  keys_.pop_front();
  if (key.kind == KeyKind::Interrupt) return kLineInterrupted;
  // The console of this moment: openConsole replaces the one of start-up.
  Console& current = console();
  std::lock_guard guard(current.lock());
  return editor_.handle(current, key, line);
}

bool Keyboard::waitForInterrupt(int milliseconds, bool keepKeys) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    std::string bytes;
    const auto result = reader_.readFor(bytes, static_cast<int>(left));
    if (result == InputReader::Outcome::Failed) return false;
    if (result != InputReader::Outcome::Bytes) continue;
    std::vector<Key> decoded;
    decoder_.feed(bytes, decoded);
    for (const Key& key : decoded) {
      if (key.kind == KeyKind::Interrupt) return true;
      if (keepKeys) keys_.push_back(key);
    }
  }
}

}  // namespace corvatel
