// One participant of the chat network as the registry knows it. The local user
// is one of these too; what it announces about itself is read from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/nick.h"
#include "base/receiver_id.h"
#include "base/socket_address.h"
#include "base/uuid.h"
#include "secure/public_key.h"

namespace corvatel {

struct PersonalInfo;  // config/: the local user's personal texts, from the user profile

// The protocol version every participant created here starts with, and the one
// the local user announces.
inline constexpr std::uint32_t kProtocolVersion = 0x00020001;

// "light yellow": the colour of a user that did not announce one.
inline constexpr std::uint8_t kDefaultUserColor = 14;

inline constexpr char kGenderMale = '0';
inline constexpr char kGenderFemale = '1';

struct User {
  Uuid uuid;                           // nil until announced (or made at start for the local user)
  std::uint32_t version = kProtocolVersion;
  std::uint32_t opaqueId = 0;          // carried by ReplyList; stored, never interpreted
  std::uint8_t colorIndex = kDefaultUserColor;  // only the low four bits are a console colour
  char gender = kGenderMale;           // '1' female, anything else male
  char codepage = '1';
  char status = '0';                   // '0' normal, '1' DND, '2' away, '3' offline
  char windowState = '1';
  std::uint8_t icon = 0;
  PublicKey publicKey;                 // what its signatures are checked with; the blob at most 65535 bytes
  std::int64_t lastHeard = 0;          // seconds since the epoch when last looked up or heard from
  double ignoreSeconds = 0;            // flood ignore period counted from lastHeard; 0: not ignored
  std::int32_t pendingPings = 0;       // requests sent and not yet answered
  std::int32_t pendingBeeps = 0;
  std::int32_t pendingInfo = 0;
  // Where replies to the user go: through the sender linked to the receiver
  // `heardOn`, to `replyAddress`. Set when a datagram of the user is handled
  // (none until then).
  ReceiverId heardOn;
  SocketAddress replyAddress;
  std::shared_ptr<PersonalInfo> personalInfo;  // only the local user has one
  std::string nick;                    // empty until set; see setNick

  bool isFemale() const { return gender == kGenderFemale; }
};

// Gives the user `text` in its stored form (base/nick.h) as nick; lookups
// compare that form, so a participant whose announced nick is longer or holds
// forbidden characters is still one user. Returns false, changing
// nothing, when the text is empty.
bool setNick(User& user, std::string_view text);

// True when the user's signatures can be checked: a key was taken from it and
// imported. A user without one has every signed message dropped.
inline bool hasUsableKey(const User& user) { return user.publicKey.usable(); }

}  // namespace corvatel
