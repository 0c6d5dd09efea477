/*
 * Holds one row per message type in enumeration order, so messageTypeInfo is a plain index, and a
 * compile-time check stops the build if the rows and enumerators fall out of step. messageTypeOf
 * goes the other way: it scans the rows for the received type byte and, for 'Q', the sub-type byte
 * after it. messageHeaderSize and messageTypeName each read one column of the same row.
 */
#include "protocol/message_type.h"

#include <array>

namespace corvatel {
namespace {

using enum MessageType;
using enum SignatureLayout;

// The 'Q' rows share one type byte and differ only in their sub-type, which is what messageTypeOf
// uses to tell them apart.
constexpr std::array<MessageTypeInfo, 32> kMessageTypes = {{
    {List, '0', 0, "List", "List", true, None},
    {ReplyList, '1', 0, "ReplyList", "ReplyList", true, SignatureThenLength},
    {ChannelMsg, '2', 0, "ChannelMsg", "ChannelMsg", true, SignatureLast},
    {NickName, '3', 0, "NickName", "NickName", true, SignatureLast},
    {Join, '4', 0, "Join", "Join", true, SignatureThenLength},
    {Leave, '5', 0, "Leave", "Leave", true, SignatureLast},
    {MassTextMsgConfirm, '7', 0, "MassTextMsgConfirm", "MassTextMsgConfirm", true, None},
    {ChannelMeMsg, 'A', 0, "ChannelMeMsg", "ChannelMeMsg", true, SignatureLast},
    {NewTopic, 'B', 0, "NewTopic", "NewTopic", true, SignatureLast},
    {Topic, 'C', 0, "Topic", "Topic", true, None},
    {NewStatus, 'D', 0, "NewStatus", "NewStatus", false, None},
    {MassTextMsg, 'E', 0, "MassTextMsg", "MassTextMsg", true, None},
    {Info, 'F', 0, "Info", "Info", true, None},
    {ReplyInfo, 'G', 0, "ReplyInfo", "ReplyInfo", true, None},
    {Beep, 'H', 0, "Beep", "Beep", true, None},
    {ReplyHere, 'K', 0, "ReplyHere", "ReplyHere", true, None},
    {Here, 'L', 0, "Here", "Here", true, None},
    {WndState, 'M', 0, "WndState", "WndState", false, None},
    {Channels, 'N', 0, "Channels", "Channels", true, None},
    {ReplyChannels, 'O', 0, "ReplyChannels", "ReplyChannels", true, None},
    {PingPong, 'P', 0, "PingPong", "PingPong", true, None},
    {SecureChannelMsg, 'Q', '0', "SecureChannelMsg", "SecureChannelMsg", true, LengthThenFieldsSignature},
    {SecureChannelMeMsg, 'Q', '1', "SecureChannelMeMsg", "SecureChannelMsg", true, LengthThenFieldsSignature},
    {SecureTopic, 'Q', '2', "SecureTopic", "SecureTopic", true, LengthThenFieldsSignature},
    {SecureNewTopic, 'Q', '3', "SecureNewTopic", "SecureTopic", true, LengthThenFieldsSignature},
    {ReplySecureHere, 'Q', '4', "ReplySecureHere", "ReplySecureHere", true, FieldsSignatureThenLength},
    {SecureJoin, 'Q', '5', "SecureJoin", "SecureJoin", true, FieldsSignatureThenLength},
    {ReplySecureJoin, 'Q', '6', "ReplySecureJoin", "ReplySecureJoin", true, FieldsSignatureThenLength},
    {SecureLeave, 'Q', '7', "SecureLeave", "SecureLeave", true, FieldsSignatureThenLength},
    {SecureHere, 'Q', '8', "SecureHere", "SecureHere", true, FieldsSignatureThenLength},
    {ChangeNickName, 'U', 0, "ChangeNickName", "ChangeNickName", false, None},
    {Flood, 'Z', 0, "Flood", "Flood", true, None},
}};

// The table is indexed by the enumeration; this keeps the two in step.
constexpr bool tableFollowsEnumeration() {
  for (std::size_t i = 0; i < kMessageTypes.size(); ++i) {
    if (static_cast<std::size_t>(kMessageTypes[i].type) != i) return false;
  }
  return true;
}
static_assert(tableFollowsEnumeration());

constexpr std::size_t kFrameHeaderSize = 11;  // "X", nine id digits, type byte

}  // namespace

// There is no range check here, so the value must be one of the 32 enumerators.
const MessageTypeInfo& messageTypeInfo(MessageType type) { return kMessageTypes[static_cast<std::size_t>(type)]; }

std::optional<MessageType> messageTypeOf(std::span<const std::uint8_t> message) {
  if (message.empty()) return std::nullopt;
  const std::uint8_t code = message[0];
  // A lone 'Q' has no sub-type byte, so it counts as no type instead of reading message[1].
  if (code == kSecureTypeByte && message.size() < 2) return std::nullopt;
  for (const MessageTypeInfo& info : kMessageTypes) {
    if (info.code != code) continue;
    // Only 'Q' rows compare the sub-type: 'Q' '3' gives SecureNewTopic and 'Q' '9' matches no row,
    // while 'E' gives MassTextMsg whatever byte follows it.
    if (code != kSecureTypeByte || info.subType == message[1]) return info.type;
  }
  return std::nullopt;
}

std::string_view messageTypeName(MessageType type) { return messageTypeInfo(type).diagnosticName; }

std::size_t messageHeaderSize(MessageType type) {
  // Only 'Q' rows have a non-zero sub-type, so SecureJoin gives 12 bytes and List gives 11.
  return kFrameHeaderSize + (messageTypeInfo(type).subType != 0 ? 1 : 0);
}

}  // namespace corvatel
