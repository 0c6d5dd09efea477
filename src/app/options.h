// The command line: options into the application, verbose level into the
// process-wide flags, usage and version texts.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/lenient_number.h"
#include "base/version.h"

namespace corvatel {

// 388 characters, no final line feed: printing it adds one.
inline constexpr std::string_view kUsageText =
    "Command-line utility to communicate with Brantle Chat\n"
    "The syntax of this command is:\n"
    "\n"
    "Corvatel [options]\n"
    "\n"
    "Options:\n"
    "\t/?\n"
    "\t/help\n"
    "\t--help        display usage text\n"
    "\t/c {filename} path to configuration file\n"
    "\t/d[N]         verbose level\n"
    "\t/i {filename} path to initialization script file\n"
    "\t/u {filename} path to personal user information configuration file\n"
    "\t/v\n"
    "\t--version     display version info";

struct OptionValues {
  std::string configPath;   // /c, as typed
  std::string scriptPath;   // /i, as typed
  std::string profilePath;  // /u, as typed
};

// Parses the arguments after the program name. Returns true when the chat run
// is to start; false when the program ends at once with exit code 0 (usage or
// version shown, or an error printed). Prints to standard output directly;
// --help and --version act as /? and /v.
bool parseOptions(std::span<const std::string_view> arguments, OptionValues& values);

// True when `path` can be read as typed or after %NAME% expansion; otherwise
// prints the path, " - " and the reason, and returns false.
bool checkReadableFile(const std::string& path);


}  // namespace corvatel
