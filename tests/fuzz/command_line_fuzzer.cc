// The parsing of a typed line: the command word and its parameter, the echo
// that masks a password, the history's password check, and the parameter rules
// the commands share.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "commands/command_line.h"
#include "commands/parameters.h"

namespace {

// `part` is a view into `whole`.
bool inside(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  const std::less_equal<const char*> notAfter;
  return notAfter(whole.data(), part.data()) && notAfter(part.data() + part.size(), whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  using namespace corvatel;
  // Only command lines are parsed, as executeLine and echoedLine do.
  if (!line.empty() && line.front() == '/') {
    if (const auto parsed = parseCommandLine(line); parsed && !inside(parsed->parameter, line)) __builtin_trap();
  }
  // A line whose echo masks a password is never kept for recall.
  const std::string echoed = echoedLine(line);
  if (echoed != line && !holdsPassword(line)) __builtin_trap();
  if (const auto split = splitEnclosedParameter(line)) {
    if (split->first.empty() || !inside(split->first, line) || !inside(split->rest, line)) __builtin_trap();
  }
  for (const ChannelKind kind : {ChannelKind::Ordinary, ChannelKind::Secure}) {
    const std::string name = normalizeChannelName(line, kind);
    if (name.empty() || name.front() != (kind == ChannelKind::Ordinary ? '#' : '@')) __builtin_trap();
  }
  return 0;
}
