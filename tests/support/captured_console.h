// Replaces the process's console for the life of a test with one that prints
// plain lines into memory.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"

namespace corvatel::testing {

// Appends every write to a string it only refers to, never owns, and always reports 80 columns.
class RecordingTerminal : public Terminal {
 public:
  explicit RecordingTerminal(std::string& sink) : sink_(sink) {}
  void write(std::string_view bytes) override { sink_ += bytes; }
  int columns() override { return 80; }

 private:
  std::string& sink_;
};

// `output_` is declared before `previous_`, so it already exists when the terminal takes a
// reference to it. The destructor puts the earlier console back, and the recording console that
// comes back is destroyed before `output_`.
class CapturedConsole {
 public:
  CapturedConsole()
      : previous_(replaceConsole(std::make_unique<Console>(std::make_unique<RecordingTerminal>(output_), Console::Options{}))) {}
  ~CapturedConsole() { replaceConsole(std::move(previous_)); }

  const std::string& text() const { return output_; }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(output_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Lets a test check only what came after a given point.
  void clear() { output_.clear(); }

 private:
  std::string output_;
  std::unique_ptr<Console> previous_;
};

}  // namespace corvatel::testing
