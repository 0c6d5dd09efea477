// The local user's identity: the user profile document corvatel.user.xml
// (nick, UUID, gender, colour, icon, personal texts), the system texts, and the
// defaults applied after both. The profile is only ever read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/uuid.h"

namespace corvatel {

inline constexpr std::string_view kUserProfileFileName = "corvatel.user.xml";
inline constexpr std::string_view kFallbackNick = "CorvatelUser";

// The thirteen texts the info request and the whoim command show. The first
// five come from the system, the others from the profile's personal_info.
struct PersonalInfo {
  std::string userName;
  std::string computerName;
  std::string domainName;
  std::string osName;
  std::string chatSoftware;
  std::string fullName;     // full_name
  std::string job;          // job
  std::string department;   // department
  std::string workPhone;    // phone_work
  std::string mobilePhone;  // phone_mob
  std::string webAddress;   // www
  std::string email;        // email
  std::string postAddress;  // address

  friend bool operator==(const PersonalInfo&, const PersonalInfo&) = default;
};

// What the local user is known by. Start values are those of any new user.
struct UserProfile {
  std::string nick;  // empty until set; stored cut and sanitised (base/nick.h)
  Uuid uuid;         // nil until read or made
  char gender = '0';  // '1' female, anything else male
  std::uint8_t colorIndex = 14;
  std::uint8_t icon = 0;
  PersonalInfo personalInfo;

  friend bool operator==(const UserProfile&, const UserProfile&) = default;
};

// Reads the profile document at `path` into `profile`. The children of
// user_info are taken strictly in the order nick, uuid, gender, color, icon,
// personal_info (comments may stand between them); each value applies only
// when its element stands in its place and has text, and the first five only
// when user_info has at least six children. Returns true when the
// personal_info texts were read. A document that cannot be loaded is reported
// ("Unable to load the XML file %ls" and the reason).
bool loadUserProfile(const std::string& path, UserProfile& profile);

// Finds the profile and reads it: `profilePath` (the /u value as typed) after
// %NAME% expansion, or as typed when the expansion does not fit; without it
// corvatel.user.xml in the application-data folder, or in the current
// directory when that folder is not known. Nothing found: nothing happens.
void locateUserProfile(const std::string& profilePath, UserProfile& profile);

// After the profile: a nil UUID becomes a new one; without a nick the user
// name of the system texts is taken, else "CorvatelUser".
void applyIdentityDefaults(UserProfile& profile);

}  // namespace corvatel
