#include "console/keyboard.h"

#include <unistd.h>

#include <chrono>

#include "base/utf8.h"
#include "console/output.h"

namespace corvatel {

namespace {

// Input taken before one screen update: a large paste is shown in a few
// updates rather than one per read of the terminal.
constexpr std::size_t kMostBytesPerUpdate = 1 << 20;

}  // namespace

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
  // The lines of a confirmed paste come one per call, like typed lines.
  if (const int pasted = editor_.nextPastedLine(line); pasted > 0) return pasted;
  if (keys_.empty()) {
    std::string bytes;
    // The wait for input is made without the output lock.
    switch (reader_.read(bytes)) {
      case InputReader::Outcome::Failed: return kInputEnded;
      case InputReader::Outcome::Woken: return kNoLineYet;
      case InputReader::Outcome::Bytes: break;
    }
    // Whatever else is already there (the rest of a paste) is taken too, so it
    // is shown in one update.
    while (bytes.size() < kMostBytesPerUpdate && reader_.readAvailable(bytes)) {
    }
    std::vector<Key> decoded;
    decoder_.feed(bytes, decoded);
    keys_.insert(keys_.end(), decoded.begin(), decoded.end());
    if (keys_.empty()) return kNoLineYet;
  }
  Key key = std::move(keys_.front());
  keys_.pop_front();
  if (key.kind == KeyKind::Interrupt) return kLineInterrupted;
  // The console of this moment: openConsole replaces the one of start-up.
  Console& current = console();
  if (key.kind == KeyKind::Tab && editor_.completionSource() && editor_.typesText()) {
    return completeWord(current);
  }
  std::lock_guard guard(current.lock());
  if (key.kind == KeyKind::Character && !keys_.empty() && keys_.front().kind == KeyKind::Character &&
      editor_.typesText()) {
    // Characters that arrived together are typed as one update.
    std::u32string run(1, key.character);
    while (!keys_.empty() && keys_.front().kind == KeyKind::Character) {
      run.push_back(keys_.front().character);
      keys_.pop_front();
    }
    editor_.typeText(current, run);
    return kNoLineYet;
  }
  return editor_.handle(current, key, line);
}

int Keyboard::completeWord(Console& current) {
  CompletionQuery query;
  {
    std::lock_guard guard(current.lock());
    query = editor_.completionQuery(current);
  }
  // Looked up without the output lock: the source takes rosterLock, which is
  // never taken inside the output lock.
  const std::vector<std::string> candidates = editor_.completionSource()(query.kind, query.word);
  std::lock_guard guard(current.lock());
  editor_.complete(current, query, candidates);
  return kNoLineYet;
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
