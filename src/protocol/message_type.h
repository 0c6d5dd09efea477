// The message types of the chat protocol: the type byte at offset 10 of every
// datagram and, for the secure family 'Q', the sub-type byte after it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corvatel {

enum class MessageType {
  List,                // '0'
  ReplyList,           // '1'
  ChannelMsg,          // '2'
  NickName,            // '3'
  Join,                // '4'
  Leave,               // '5'
  MassTextMsgConfirm,  // '7'
  ChannelMeMsg,        // 'A'
  NewTopic,            // 'B'
  Topic,               // 'C'
  NewStatus,           // 'D', received only
  MassTextMsg,         // 'E'
  Info,                // 'F'
  ReplyInfo,           // 'G'
  Beep,                // 'H'
  ReplyHere,           // 'K'
  Here,                // 'L'
  WndState,            // 'M', received only
  Channels,            // 'N'
  ReplyChannels,       // 'O'
  PingPong,            // 'P'
  SecureChannelMsg,    // 'Q' '0'
  SecureChannelMeMsg,  // 'Q' '1'
  SecureTopic,         // 'Q' '2'
  SecureNewTopic,      // 'Q' '3'
  ReplySecureHere,     // 'Q' '4'
  SecureJoin,          // 'Q' '5'
  ReplySecureJoin,     // 'Q' '6'
  SecureLeave,         // 'Q' '7'
  SecureHere,          // 'Q' '8'
  ChangeNickName,      // 'U', received only
  Flood,               // 'Z'
};

inline constexpr std::uint8_t kSecureTypeByte = 'Q';

// Where a message's signature sits (see buildDatagram).
enum class SignatureLayout {
  None,
  SignatureLast,              // [type][fields][signature over type + fields]
  SignatureThenLength,        // [type][fields][signature over type + fields][80 00]
  FieldsSignatureThenLength,  // ['Q'][sub][fields][signature over sub + fields][80 00]
  LengthThenFieldsSignature,  // ['Q'][sub][fields][80 00][signature over sub + fields]
};

struct MessageTypeInfo {
  MessageType type;
  std::uint8_t code;     // the type byte
  std::uint8_t subType;  // the sub-type byte of a 'Q' message, 0 for every other type
  std::string_view name;            // the type's own name
  std::string_view diagnosticName;  // the heading the message diagnostics print
  bool sent;              // false for the types this program only receives
  // Join is signed (SignatureThenLength) only in its #Main form.
  SignatureLayout signature;
};

const MessageTypeInfo& messageTypeInfo(MessageType type);

// The type of a message given from its type byte on; nothing for a byte (or a
// 'Q' sub-type, or a 'Q' without one) that is not a message type.
std::optional<MessageType> messageTypeOf(std::span<const std::uint8_t> message);

// The heading the diagnostics print: "SecureChannelMsg" for both 'Q' '0' and
// 'Q' '1', "SecureTopic" for both 'Q' '2' and 'Q' '3', otherwise the type's name.
std::string_view messageTypeName(MessageType type);

// Bytes of the header before the first field: "X", nine id digits, the type
// byte, and the sub-type byte for 'Q'.
std::size_t messageHeaderSize(MessageType type);

}  // namespace corvatel
