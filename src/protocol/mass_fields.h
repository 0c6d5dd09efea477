// The field tables of the private ("mass") messages: MassTextMsg and its
// confirmation MassTextMsgConfirm. Neither is signed.
#pragma once

#include <array>
#include <cstddef>

#include "protocol/field_table.h"

namespace corvatel {

// The reserved byte of a confirmation, always sent as zero.
inline constexpr std::size_t kConfirmReservedWidth = 1;

// MassTextMsg: a private text from the sender to one user, named by nick.
inline constexpr std::array kMassTextMsgFields{
    field::text("From: %ls"),
    field::text("To: %ls"),
    field::text("Message: %ls"),
};

// MassTextMsgConfirm: the receiver of a MassTextMsg tells its sender that the
// text was shown, and in which status. The last field is the id of the
// confirmed datagram: its nine digits as text.
inline constexpr std::array kMassTextMsgConfirmFields{
    field::character("Status: %c"),
    field::text("To: %ls"),
    field::text("From: %ls"),
    field::character("Gender: %c"),
    field::text("Current auto answer: %ls"),
    field::zeros(kConfirmReservedWidth),
    field::text("DatagramID: %ls"),
};

}  // namespace corvatel
