// The field tables of the requests one user addresses to another: Beep,
// PingPong, Info, ReplyInfo and Flood. None of them is signed.
#pragma once

#include <array>
#include <cstddef>

#include "protocol/field_table.h"

namespace corvatel {

// The parameter of Beep and PingPong.
inline constexpr char kRequestParameter = '0';
inline constexpr char kAnswerParameter = '1';

// Beep: a request, or a confirmation that also carries the confirming user's
// gender (kBeepConfirmFields). Receivers read only these three.
inline constexpr std::array kBeepFields{
    field::character("Parameter: %c"),
    field::text("To: %ls"),
    field::text("From: %ls"),
};
inline constexpr std::array kBeepConfirmFields{
    field::character(),  // the confirming user's gender
};

// PingPong: a request or a reply, with the sender's time of day
// ("HH:MM:SS").
inline constexpr std::array kPingPongFields{
    field::character("Parameter: %c"),
    field::text("To: %ls"),
    field::text("From: %ls"),
    field::text("CurrentTime: %ls"),
};
// What follows the time: reserved bytes, an empty text, and the sender's
// public key blob preceded by its length.
inline constexpr std::size_t kPingPongReservedWidth = 18;
inline constexpr std::size_t kPingPongKeyLengthWidth = 2;
inline constexpr std::array kPingPongKeyFields{
    field::zeros(kPingPongReservedWidth),
    field::text(),
    field::number(kPingPongKeyLengthWidth),  // the key's length
    field::bytes(0),                         // the key, as long as the field before says
};

// Info: asks a user for its system and personal information.
inline constexpr std::array kInfoFields{
    field::text("To: %ls"),
    field::text("From: %ls"),
};
// Its diagnostics name the sender first.
inline constexpr std::array<std::size_t, 2> kInfoDiagnosticOrder{1, 0};

// ReplyInfo: the answer to Info, eighteen texts.
inline constexpr std::array kReplyInfoFields{
    field::text("To: %ls"),
    field::text("From: %ls"),
    field::text("Computer name: %ls"),
    field::text("User name: %ls"),
    field::text("IP addresses: %ls"),
    field::text("List of channels: %ls"),
    field::text("Current auto answer: %ls"),
    field::text("Domain name: %ls"),
    field::text("OS: %ls"),
    field::text("Chat software: %ls"),
    field::text("Full name: %ls"),
    field::text("Job: %ls"),
    field::text("Department: %ls"),
    field::text("Work phone number: %ls"),
    field::text("Mobile phone number: %ls"),
    field::text("Web address: %ls"),
    field::text("E-mail address: %ls"),
    field::text("Post address: %ls"),
};
// Its diagnostics name the sender first, then the rest in wire order.
inline constexpr std::array<std::size_t, 18> kReplyInfoDiagnosticOrder{1, 0, 2, 3, 4, 5, 6, 7, 8,
                                                                        9, 10, 11, 12, 13, 14, 15, 16, 17};

// Flood: the sender ignores the recipient's messages for a number of seconds
// (decimal digits).
inline constexpr std::array kFloodFields{
    field::text("To: %ls"),
    field::text("From: %ls"),
    field::text("Seconds: %ls"),
};

}  // namespace corvatel
