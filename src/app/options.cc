#include "app/options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/utf8.h"
#include "base/verbose.h"
#include "platform/environment.h"

namespace corvatel {
namespace {

// Room the expansion of %NAME% references in an option path gets.
constexpr std::size_t kMaxExpandedPath = 260;

void printRaw(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The usage and version texts end with a line feed when printed, so that a
// shell prompt after them starts on a line of its own.
bool showUsage() {
  printRaw(std::string(kUsageText) + "\n");
  return false;
}

bool showVersion() {
  printRaw(std::string(kVersionText) + "\n");
  return false;
}

bool reportUnknown(std::string_view argument) {
  printRaw(std::string("Unknown parameter - ") + std::string(argument) + "\n");
  return showUsage();
}

// The usage text offers --help and --version, so they do what it says: the
// same as /? and /v. Other long options stay unknown.
constexpr std::string_view kLongHelp = "--help";
constexpr std::string_view kLongVersion = "--version";

bool beginsOption(std::string_view argument) {
  return !argument.empty() && (argument.front() == '/' || argument.front() == '-');
}

void applyVerboseLevel(long long level) {
  VerboseFlags& flags = verbose();
  flags.messages = level & 1;
  flags.reserved = level & 2;
  flags.traceReceived = level & 4;
  flags.traceSent = level & 8;
}

// Whether the argument after /c, /i or /u is its file name. Options begin with
// "/" or "-", but so do absolute paths on this system: an argument beginning
// with "/" is a file name when it holds another "/" or names an existing entry.
bool isFileValue(std::string_view argument) {
  if (!beginsOption(argument)) return true;
  if (argument.front() == '-') return false;
  if (argument.find('/', 1) != std::string_view::npos) return true;
  return ::access(std::string(argument).c_str(), F_OK) == 0;
}

std::string_view reasonText(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return "File name or path not found";
    case EACCES:
    case EPERM: return "Access denied: the file's permission setting does not allow specified access";
    default: return "Invalid parameter";
  }
}

}  // namespace

bool checkReadableFile(const std::string& path) {
  if (::access(path.c_str(), R_OK) == 0) return true;
  int error = errno;
  std::string expanded;
  if (expandEnvironmentReferences(path, expanded, kMaxExpandedPath)) {
    if (::access(expanded.c_str(), R_OK) == 0) return true;
    error = errno;
  }
  printRaw(path + " - " + std::string(reasonText(error)) + "\n");
  return false;
}

bool parseOptions(std::span<const std::string_view> arguments, OptionValues& values) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == kLongHelp) return showUsage();
    if (argument == kLongVersion) return showVersion();
    if (!beginsOption(argument) || argument.size() < 2) return reportUnknown(argument);
    const char option = static_cast<char>(foldCase(static_cast<unsigned char>(argument[1])));
    std::string* fileValue = nullptr;
    switch (option) {
      case '?':
        if (argument.size() == 2) return showUsage();
        continue;
      case 'h':
        if (equalNoCase(argument.substr(1), "help")) return showUsage();
        return reportUnknown(argument);
      case 'v':
        if (argument.size() == 2) return showVersion();
        continue;
      case 'd': applyVerboseLevel(readLenientNumber(argument.substr(2))); continue;
      case 'c': fileValue = &values.configPath; break;
      case 'i': fileValue = &values.scriptPath; break;
      case 'u': fileValue = &values.profilePath; break;
      default: return reportUnknown(argument);
    }
    // A file option without a following value is ignored.
    if (i + 1 >= arguments.size() || !isFileValue(arguments[i + 1])) continue;
    const std::string path(arguments[++i]);
    if (!checkReadableFile(path)) return false;
    *fileValue = path;
  }
  return true;
}

}  // namespace corvatel
