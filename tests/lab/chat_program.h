// What the lab's chat tests share: a program with default network settings
// under a nick of its own, the wait for its network, and patterns for the
// lines it prints.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lab/lab.h"

namespace corvatel::lab {

// The texts of a profile's personal_info; empty ones stay empty elements.
struct PersonalTexts {
  std::string fullName, job, department, workPhone, mobilePhone, web, email, post;
};

inline std::string profile(const std::string& nick, const PersonalTexts& texts = {}) {
  return "<?xml version=\"1.0\"?>\n"
         "<corvatel xmlns=\"http://corvatel.example/corvatel10\"><user_info>"
         "<nick>" + nick + "</nick><uuid/><gender>male</gender><color>light green</color><icon>0</icon>"
         "<personal_info><full_name>" + texts.fullName + "</full_name><job>" + texts.job + "</job>"
         "<department>" + texts.department + "</department><phone_work>" + texts.workPhone + "</phone_work>"
         "<phone_mob>" + texts.mobilePhone + "</phone_mob><www>" + texts.web + "</www>"
         "<email>" + texts.email + "</email><address>" + texts.post + "</address>"
         "</personal_info></user_info></corvatel>\n";
}

// A chat program with default network settings under the nick given, with
// extra arguments and its profile's personal texts.
struct ChatOptions {
  std::vector<std::string> arguments;
  PersonalTexts texts;
};

inline ProgramOptions chat(const std::string& nick, const ChatOptions& extra = {}) {
  ProgramOptions options{.files = {{"profile.xml", profile(nick, extra.texts)}}};
  options.arguments = {"/u", "profile.xml"};
  options.arguments.insert(options.arguments.end(), extra.arguments.begin(), extra.arguments.end());
  return options;
}

// The program in a terminal of its own (script gives it one), where the main
// loop reads key by key and notices address changes. Typed lines end in "\r";
// printed ones carry the prompt's redraw sequences.
inline Program& startInTerminal(Lab& lab, int host, const std::string& arguments, ProgramOptions options = {}) {
  options.arguments = {"-qfec", std::string(CORVATEL_BINARY) + " " + arguments, "/dev/null"};
  options.environment.insert(options.environment.end(), {"NO_COLOR=1", "TERM=dumb"});
  options.binary = "/usr/bin/script";
  return lab.start(host, std::move(options));
}

// True once the program greeted and started its network.
inline bool networkStarted(Program& program) {
  return program.waitForLine("^Welcome to the Corvatel, ", 10s) &&
         program.waitForLine("^Default network interface ", 3s);
}

// `text` as a regular expression that matches it literally.
inline std::string escaped(const std::string& text) {
  static const std::string special = "\\^$.|?*+()[]{}";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// An event line "[HH:MM] text", optionally after "channel: ", and a line
// exactly as given.
inline std::string event(const std::string& text, const std::string& channel = "") {
  return "^" + (channel.empty() ? "" : escaped(channel) + ": ") + "\\[[0-9]{2}:[0-9]{2}\\] " + escaped(text) + "$";
}
inline std::string exactly(const std::string& text) { return "^" + escaped(text) + "$"; }
// A line holding `part` anywhere: in a terminal lines also carry the prompt's
// redraw sequences.
inline std::function<bool(const std::string&)> lineHas(const std::string& part) {
  return [part](const std::string& line) { return line.find(part) != std::string::npos; };
}

}  // namespace corvatel::lab
