#include "config/user_profile.h"

#include <unistd.h>

#include <array>
#include <optional>

#include "base/lenient_number.h"
#include "base/nick.h"
#include "base/utf8.h"
#include "config/xml_document.h"
#include "console/colors.h"
#include "platform/environment.h"

namespace corvatel {
namespace {

// Room the expansion of %NAME% references in a document path gets, as for the
// file check of the options.
constexpr std::size_t kMaxExpandedPath = 260;

// user_info is read only when it has at least this many children (nick, uuid,
// gender, color, icon and one more), personal_info only with all eight of its.
constexpr std::size_t kUserInfoChildren = 6;

void setNick(UserProfile& profile, std::string_view text) {
  if (!text.empty()) profile.nick = storedNick(text);
}

bool isFemale(std::string_view gender) { return equalNoCase(gender, "female") || equalNoCase(gender, "woman"); }

// A number takes its low eight bits, unchecked; otherwise a colour name; a text
// that is neither but begins with "0" (such as "00") is black.
std::optional<std::uint8_t> colorFromText(std::string_view text) {
  if (const long long number = readLenientNumber(text); number != 0) return static_cast<std::uint8_t>(number & 0xFF);
  if (const auto named = colorFromName(text)) return static_cast<std::uint8_t>(*named);
  if (text.starts_with('0')) return 0;
  return std::nullopt;
}

void readIdentity(const XmlChildList& children, std::size_t& position, UserProfile& profile) {
  if (const auto nick = readChildText(children, position, "nick")) setNick(profile, *nick);
  if (const auto uuid = readChildText(children, position, "uuid")) {
    // An unreadable UUID leaves nil, and a new one is made afterwards.
    profile.uuid = Uuid::parse(*uuid).value_or(Uuid());
  }
  if (const auto gender = readChildText(children, position, "gender"); gender && isFemale(*gender)) {
    profile.gender = '1';
  }
  if (const auto color = readChildText(children, position, "color")) {
    if (const auto index = colorFromText(*color)) profile.colorIndex = *index;
  }
  if (const auto icon = readChildText(children, position, "icon")) {
    profile.icon = static_cast<std::uint8_t>(readLenientNumber(*icon) & 0xFF);
  }
}

bool readPersonalInfo(const XmlNode& element, PersonalInfo& info) {
  const std::array<std::pair<std::string_view, std::string*>, 8> fields = {{
      {"full_name", &info.fullName},
      {"job", &info.job},
      {"department", &info.department},
      {"phone_work", &info.workPhone},
      {"phone_mob", &info.mobilePhone},
      {"www", &info.webAddress},
      {"email", &info.email},
      {"address", &info.postAddress},
  }};
  const XmlChildList children(element);
  if (children.size() < fields.size()) return false;
  std::size_t position = 0;
  for (const auto& [name, member] : fields) {
    if (auto text = readChildText(children, position, name)) *member = std::move(*text);
  }
  return true;
}

bool isReadable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// The path itself when it can be read, else its %NAME% expansion when that can.
std::optional<std::string> readablePath(const std::string& path) {
  if (isReadable(path)) return path;
  std::string expanded;
  if (expandEnvironmentReferences(path, expanded, kMaxExpandedPath) && isReadable(expanded)) return expanded;
  return std::nullopt;
}

}  // namespace

bool loadUserProfile(const std::string& path, UserProfile& profile) {
  const std::optional<XmlDocument> document = loadXmlDocument(path);
  if (!document) return false;
  const XmlNode userInfo = document->selectNode("/n:corvatel/n:user_info");
  if (!userInfo) return false;
  const XmlChildList children(userInfo);
  std::size_t position = 0;
  if (children.size() >= kUserInfoChildren) readIdentity(children, position, profile);
  const XmlNode personalInfo = nextChildElement(children, position, "personal_info");
  return personalInfo && readPersonalInfo(personalInfo, profile.personalInfo);
}

void locateUserProfile(const std::string& profilePath, UserProfile& profile) {
  if (!profilePath.empty()) {
    std::string expanded;
    loadUserProfile(expandEnvironmentReferences(profilePath, expanded, kMaxExpandedPath) ? expanded : profilePath,
                    profile);
    return;
  }
  const std::string folder = applicationDataFolder();
  const std::string candidate =
      folder.empty() ? std::string(kUserProfileFileName) : folder + "/" + std::string(kUserProfileFileName);
  if (const auto path = readablePath(candidate)) loadUserProfile(*path, profile);
}

void applyIdentityDefaults(UserProfile& profile) {
  if (profile.uuid.isNil()) profile.uuid = Uuid::generate();
  if (profile.nick.empty()) {
    setNick(profile, profile.personalInfo.userName);
    if (profile.nick.empty()) profile.nick = kFallbackNick;
  }
}

}  // namespace corvatel
