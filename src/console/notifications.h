// Telling the user that something is addressed to them: a private message, or
// a channel line that mentions the local nick. The terminal's bell rings, the
// terminal's title changes when the user asked for it, and a line that
// mentions the local nick is shown highlighted.
#pragma once

#include <string_view>

namespace corvatel {

struct NotificationSettings {
  bool bell = true;        // ring the terminal's bell
  bool title = false;      // set the terminal's title (OSC 2); only when asked for
  bool highlight = true;   // show lines that mention the local nick highlighted

  friend bool operator==(const NotificationSettings&, const NotificationSettings&) = default;
};

// The settings in force for the process. All off until the application sets
// them from the configuration document.
NotificationSettings notificationSettings();
void setNotificationSettings(const NotificationSettings& settings);

// True when `text` holds `nick` as a whole word, compared without regard to
// letter case as nicks are compared: the characters around it are not letters,
// digits or "_". An empty nick is never mentioned.
bool mentionsNick(std::string_view text, std::string_view nick);

// Rings the bell and sets the title to `title` (its control characters made
// visible), as far as the settings allow; nothing without a terminal.
void notifyUser(std::string_view title);

}  // namespace corvatel
