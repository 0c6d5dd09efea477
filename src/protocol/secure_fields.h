// The field tables of the secure-channel family ('Q'): after the sub-type
// byte, which the builder writes from the message type.
//
// Membership messages (SecureJoin, ReplySecureJoin, SecureHere,
// ReplySecureHere, SecureLeave) end in a trailer: the signature over the
// sub-type byte and the fields, then its 2-byte length. Texts and topics carry
// their text encrypted, announced by a 2-byte byte count, then the signature's
// length and the signature over the plain form.
#pragma once

#include <array>
#include <cstddef>

#include "protocol/field_table.h"

namespace corvatel {

// The bytes of a password digest on the wire (MD5).
inline constexpr std::size_t kPasswordDigestWidth = 16;
// Bytes that follow the named fields of a membership message: the signature
// and its 2-byte length.
inline constexpr std::size_t kSecureTrailerFields = 2;

// SecureChannelMsg ('0') and SecureChannelMeMsg ('1'): the channel, the
// sender, the text's byte count, the encrypted text, the signature's length
// and the signature.
inline constexpr std::array kSecureTextFields{
    field::text("Channel: %ls"),
    field::text("From: %ls"),
    field::textLength("Message length: %d"),
    field::text(),  // encrypted; shown as "Message: %ls" once decrypted
    field::signatureLength(),
    field::fieldsSignature(),
};
inline constexpr std::size_t kSecureTextIndex = 3;  // where the encrypted text sits

// SecureTopic ('2') and SecureNewTopic ('3'): the same without the sender.
inline constexpr std::array kSecureTopicFields{
    field::text("Channel: %ls"),
    field::textLength("Topic length: %d"),
    field::text(),  // encrypted; shown as "Topic: %ls" once decrypted
    field::signatureLength(),
    field::fieldsSignature(),
};
inline constexpr std::size_t kSecureTopicIndex = 2;

// ReplySecureHere ('4'): a member of a secure channel answers SecureHere.
inline constexpr std::array kReplySecureHereFields{
    field::text("To: %ls"),
    field::text("Channel: %ls"),
    field::text("From: %ls"),
    field::character("Channel state: %c"),
    field::fieldsSignature(),
    field::signatureLength(),
};

// SecureJoin ('5'): the joiner, the channel, its status and gender, and the
// digest of the password (never shown).
inline constexpr std::array kSecureJoinFields{
    field::text("From: %ls"),
    field::text("Channel: %ls"),
    field::character("Status: %c"),
    field::character("Gender: %c"),
    field::bytes(kPasswordDigestWidth),
    field::fieldsSignature(),
    field::signatureLength(),
};

// ReplySecureJoin ('6'): to the joiner, whether its digest matched (the byte
// value 1) or not (0). It names no sender: its source address does.
inline constexpr std::array kReplySecureJoinFields{
    field::text("To: %ls"),
    field::text("Channel: %ls"),
    FieldDescriptor{FieldKind::Char, 1, "Result: %02d", Shown::Number},
    field::fieldsSignature(),
    field::signatureLength(),
};

// SecureLeave ('7'): the leaver, the channel, its gender.
inline constexpr std::array kSecureLeaveFields{
    field::text("From: %ls"),
    field::text("Channel: %ls"),
    field::character("Gender: %c"),
    field::fieldsSignature(),
    field::signatureLength(),
};

// SecureHere ('8'): asks the members of a secure channel to announce themselves.
inline constexpr std::array kSecureHereFields{
    field::text("From: %ls"),
    field::text("Channel: %ls"),
    field::fieldsSignature(),
    field::signatureLength(),
};

}  // namespace corvatel
