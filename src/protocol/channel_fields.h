// The field tables of the messages of ordinary channels: ChannelMsg,
// ChannelMeMsg, NewTopic and Topic.
#pragma once

#include <array>

#include "protocol/field_table.h"

namespace corvatel {

// ChannelMsg, and ChannelMeMsg (the activity line) alike: the channel, the
// sender, the text, signed.
inline constexpr std::array kChannelMsgFields{
    field::text("Channel: %ls"),
    field::text("From: %ls"),
    field::text("Message: %ls"),
    field::signature(),
};

// NewTopic: the channel and its complete topic, which names its setter at
// its end, signed.
inline constexpr std::array kNewTopicFields{
    field::text("Channel: %ls"),
    field::text("Topic: %ls"),
    field::signature(),
};

// Topic: a channel's topic for one user who has just joined it; unsigned.
inline constexpr std::array kTopicFields{
    field::text("To: %ls"),
    field::text("Channel: %ls"),
    field::text("Topic: %ls"),
};

}  // namespace corvatel
