// The print routines every part of the program uses, and the opening and
// closing of the console around a chat run.
//
// Templates are the program's own texts; values are formatted type-safely and
// every text value is made visible (control characters shown, never executed).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/text_format.h"
#include "console/colors.h"
#include "console/console.h"

namespace corvatel {

// Detects whether standard input and output are terminals and, when both are,
// switches the keyboard to key-by-key mode; from then on a fatal end of the
// process (an uncaught exception, a crash) restores the terminal mode too.
// Fails, after printing why, when the mode cannot be set. A keyboard whose
// wake-up cannot be prepared is reported and the console opens anyway: lines
// from other threads still print, only a wake-up waits for the next key.
Status openConsole();
// Restores the terminal mode found by openConsole. Safe to call more than once
// and from the signal-handling thread.
void closeConsole();

bool inputIsConsole();
bool outputIsConsole();

template <typename... Args>
int writeLine(int color, bool inverse, std::string_view format, const Args&... args) {
  return console().writeLine(color, inverse, formatText(format, {FormatArg(args)...}, TextArguments::Visible));
}

// A line as writeLine shows it: the template with its text values made
// visible. For lines that are also written elsewhere (the chat logs).
template <typename... Args>
std::string shownText(std::string_view format, const Args&... args) {
  return formatText(format, {FormatArg(args)...}, TextArguments::Visible);
}

// Default colours: the common way to print.
template <typename... Args>
int printLine(std::string_view format, const Args&... args) {
  return writeLine(kDefaultColor, false, format, args...);
}

// A line about a user, in that user's colour.
template <typename... Args>
int printColoredLine(int color, bool inverse, std::string_view format, const Args&... args) {
  return writeLine(color, inverse, format, args...);
}

// Diagnostics, packet traces and the wait command's lines.
template <typename... Args>
int printInverseLine(std::string_view format, const Args&... args) {
  return writeLine(kDefaultColor, true, format, args...);
}

// Local time "HH:MM:SS", or "HH:MM" without seconds.
std::string currentTimeText(bool withSeconds);

// The cls command: an empty screen with the prompt at its top.
void clearScreen();

// Sounds the beep another user asked for: the terminal's bell. False when it
// cannot sound (output is not a terminal).
inline bool soundBeep() { return console().ringBell(); }

// Makes a readLine that waits for a key return 0 at once.
void wakeInputReader();

}  // namespace corvatel
