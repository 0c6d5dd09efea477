// The field tables of the nick, status and channel-list messages: NickName,
// ChangeNickName, NewStatus, WndState, Channels and ReplyChannels.
#pragma once

#include <array>

#include "protocol/field_table.h"

namespace corvatel {

// NickName: the sender's nick before and after the change and its gender,
// signed; no length follows the signature, which takes every remaining byte.
inline constexpr std::array kNickNameFields{
    field::text("From: %ls"),
    field::text("New nick name: %ls"),
    field::character("Gender: %c"),
    field::signature(),
};

// ChangeNickName: the sender demands that the recipient change its nick.
inline constexpr std::array kChangeNickNameFields{
    field::text("From: %ls"),
    field::character("Codepage: %c"),
};

// NewStatus: the sender's new status, its gender and auto-answer text. The
// signature over them and its 2-byte length follow, found from the end of the
// datagram.
inline constexpr std::array kNewStatusFields{
    field::text("From: %ls"),
    field::character("Status: %c"),
    field::character("Gender: %c"),
    field::text("Current auto answer: %ls"),
};

// WndState: the sender's window state.
inline constexpr std::array kWndStateFields{
    field::text("From: %ls"),
    field::character("Window state: %c"),
};

// Channels: asks one user for the channels it has joined.
inline constexpr std::array kChannelsFields{
    field::text("From: %ls"),
};

// ReplyChannels: the answer, addressed to the asker's nick, with the joined
// ordinary channels as one text ("#Main#dev#").
inline constexpr std::array kReplyChannelsFields{
    field::text("To: %ls"),
    field::text("List of channels: %ls"),
};

}  // namespace corvatel
