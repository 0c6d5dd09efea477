// The field tables of the presence messages: List, ReplyList, Join (and the
// identity that the Join of #Main adds), Leave, Here and ReplyHere.
#pragma once

#include <array>
#include <cstddef>

#include "protocol/field_table.h"

namespace corvatel {

// Widths of the fixed fields of the identity that ReplyList and the Join of
// #Main carry.
inline constexpr std::size_t kZeroWidth = 1;
inline constexpr std::size_t kReservedWidth = 18;
inline constexpr std::size_t kVersionWidth = 4;
inline constexpr std::size_t kOpaqueIdWidth = 4;
inline constexpr std::size_t kColorWidth = 4;
inline constexpr std::size_t kKeyLengthWidth = 2;

// List: asks everybody to announce themselves.
inline constexpr std::array kListFields{
    field::text("From: %ls"),
    field::character("Codepage: %c"),
    field::zeros(kZeroWidth),
};

// ReplyList: the answer to List, with the sender's whole identity, up to the
// length of its public key. Above version 0x00020000 the identity tail follows.
inline constexpr std::array kReplyListFields{
    field::text("To: %ls"),
    field::text("From: %ls"),
    field::character("Status: %c"),
    field::character("Window state: %c"),
    field::zeros(kZeroWidth),
    field::number(kVersionWidth, "Version: %08X"),
    field::character("Gender: %c"),
    field::uuid("UUID: %ls"),
    field::zeros(kZeroWidth),
    field::number(kOpaqueIdWidth, "Identifier: %08X"),
    field::character("Codepage: %c"),
    field::number(kColorWidth, "Color: %08X"),
    field::zeros(kZeroWidth),
    field::zeros(kReservedWidth),
    field::text(),
    field::number(kKeyLengthWidth),  // the public key's length
};

// Join: the sender, the channel, its status and gender.
inline constexpr std::array kJoinFields{
    field::text("From: %ls"),
    field::text("Channel: %ls"),
    field::character("Status: %c"),
    field::character("Gender: %c"),
};

// What the Join of #Main adds after those four fields: the sender's identity,
// up to the length of its public key; the identity tail follows.
inline constexpr std::array kJoinIdentityFields{
    field::zeros(kZeroWidth),
    field::number(kVersionWidth, "Version: %08X"),
    field::uuid("UUID: %ls"),
    field::zeros(kZeroWidth),
    field::character("Codepage: %c"),
    field::number(kColorWidth, "Color: %08X"),
    field::zeros(kZeroWidth),
    field::zeros(kReservedWidth),
    field::text(),
    field::number(kKeyLengthWidth),  // the public key's length
};

// The end of a signed ReplyList or Join of #Main: the public key (as long as
// the field before it says), the icon, the signature over everything before
// it and the signature's length. Receivers find the signature from the end.
inline constexpr std::array kIdentityTailFields{
    field::bytes(0),
    FieldDescriptor{FieldKind::Char, 1, "Icon: %d", Shown::Number},
    field::signature(),
    field::signatureLength(),
};

// Leave: the sender, the channel, its gender, signed.
inline constexpr std::array kLeaveFields{
    field::text("From: %ls"),
    field::text("Channel: %ls"),
    field::character("Gender: %c"),
    field::signature(),
};

// Here: the sender asks the members of a channel to announce themselves.
inline constexpr std::array kHereFields{
    field::text("From: %ls"),
    field::text("Channel: %ls"),
};
// Its diagnostics name the channel first.
inline constexpr std::array<std::size_t, 2> kHereDiagnosticOrder{1, 0};

// ReplyHere: a member of a channel announces itself to the one who asked.
inline constexpr std::array kReplyHereFields{
    field::text("To: %ls"),
    field::text("Channel: %ls"),
    field::text("From: %ls"),
    field::character("Channel state: %c"),
};

}  // namespace corvatel
