/*
 * Checks the datagram layer: the id counter, buildDatagram from FieldSpec lists, readFields back
 * into FieldSpec lists, acceptFrame, splitTrailingSignature and the message-type table. A datagram
 * is "X", a nine-digit id, a one-byte type or "Q" with a sub-type digit, and then the fields; a
 * receiver takes the message from the type byte on. buildDatagram writes each field's byte length
 * back into its FieldSpec, which fieldOffset and the signed-layout tests use to find the parts. A
 * signer fills the signature slots over the covered bytes, and readFields marks each field present
 * or not and returns how many bytes it consumed.
 */
#include "protocol/datagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "secure/crypto.h"

namespace corvatel {
namespace {

using Data = std::vector<std::uint8_t>;

template <std::size_t N>
Data literal(const char (&text)[N]) {
  // Drops only the terminator; zeros inside the literal stay.
  return Data(text, text + N - 1);
}

Data slice(const Data& bytes, std::size_t begin, std::size_t end) {
  // Copies the bytes from begin up to end; callers keep begin at or below end, and end at or below
  // the size.
  return Data(bytes.begin() + static_cast<std::ptrdiff_t>(begin), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// Builds with a counter that gives the id 000004711, unsigned.
Data build(MessageType type, std::vector<FieldSpec>& fields, const CryptoContext* signer = nullptr) {
  // A fresh counter on each call makes every build carry the same id, so expected bytes can be
  // written as literals. fields is taken by reference because the lengths are written back into
  // it.
  DatagramCounter counter(4710);
  return buildDatagram(type, fields, counter, signer);
}

TEST(DatagramCounter, FirstIdIsTheStartValuePlusOneAndIdsFollowEachOther) {
  DatagramCounter counter;
  const std::string first(counter.next().text());
  ASSERT_EQ(first.size(), 9u);
  ASSERT_TRUE(std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; }));
  // The default start is not fixed by this test, so only its range, 1 to 32768, and the run of
  // consecutive ids after it are checked.
  const unsigned long value = std::stoul(first);
  EXPECT_GE(value, 1u);
  EXPECT_LE(value, 32768u);
  for (unsigned long expected = value + 1; expected < value + 5; ++expected) {
    EXPECT_EQ(std::stoul(std::string(counter.next().text())), expected);
  }
}

TEST(DatagramCounter, FormatsNineDigitsAndWrapsAfterTheLargestToOne) {
  const struct {
    std::uint32_t start;
    std::vector<std::string> ids;
  } cases[] = {
      {0, {"000000001", "000000002"}},
      {4710, {"000004711"}},
      {999999998, {"999999999", "000000001", "000000002"}},
      {0xFFFFFFFF, {"000000001"}},
  };
  // After 999999999 the next id is 000000001, never 000000000, and a start of 0xFFFFFFFF also
  // gives 1.
  for (const auto& c : cases) {
    DatagramCounter counter(c.start);
    for (const std::string& id : c.ids) EXPECT_EQ(counter.next().text(), id) << "start " << c.start;
  }
}

TEST(DatagramCounter, ThreadsNeverShareAnId) {
  DatagramCounter counter(0);
  constexpr int kThreads = 4;
  constexpr int kIdsPerThread = 2000;
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kIdsPerThread; ++i) ids[t].emplace_back(counter.next().text());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // Four threads taking 2000 ids each from start 0 must give 8000 distinct ids whose largest is
  // 000008000, so no id repeats and none is skipped.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kIdsPerThread));
  EXPECT_EQ(*all.rbegin(), "000008000");
}

TEST(BuildDatagram, WritesHeaderAndEveryFieldKind) {
  const std::uint8_t uuid[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  // Texts end in one zero byte and stop at their first zero character. TextLength is two bytes
  // holding the next field's length when that field is a text ("abc" plus its zero gives 4);
  // otherwise it keeps its value, here 0. Integers are little-endian at the given width, and width
  // 0 writes nothing. SignatureLength writes 128 at width 2, 1 or 4. The header is 11 bytes, or 12
  // for Q types.
  const struct {
    const char* what;
    MessageType type;
    std::vector<FieldSpec> fields;
    Data expected;
  } cases[] = {
      {"List", MessageType::List, {textField("ann"), charField('1'), zeroField(1)},
       literal("X000004711" "0" "ann\0" "1" "\0")},
      {"empty text is one zero byte", MessageType::Here, {textField(""), textField("#dev")},
       literal("X000004711" "L" "\0" "#dev\0")},
      {"text stops at its first zero character", MessageType::Here, {textField(std::string("a\0b", 3))},
       literal("X000004711" "L" "a\0")},
      {"TextLength before abc", MessageType::SecureChannelMsg, {textLengthField(), textField("abc")},
       literal("X000004711" "Q0" "\x04\0" "abc\0")},
      {"TextLength not right before a text keeps its value", MessageType::SecureChannelMsg,
       {textLengthField(), charField('x'), textField("abc")}, literal("X000004711" "Q0" "\0\0" "x" "abc\0")},
      {"CJK text in full", MessageType::ChannelMsg, {textField("\xE4\xBD\xA0\xE5\xA5\xBD")},
       literal("X000004711" "2" "\xE4\xBD\xA0\xE5\xA5\xBD\0")},
      {"integers little-endian", MessageType::ReplyList, {integerField(0x00020001, 4), integerField(148, 2)},
       literal("X000004711" "1" "\x01\0\x02\0" "\x94\0")},
      {"zero-width integer writes nothing", MessageType::ReplyList, {integerField(7, 0), charField('z')},
       literal("X000004711" "1" "z")},
      {"SignatureLength widths", MessageType::SecureHere,
       {signatureLengthField(), signatureLengthField(1), signatureLengthField(4)},
       literal("X000004711" "Q8" "\x80\0" "\x80" "\x80\0\0\0")},
      {"bytes", MessageType::SecureJoin, {bytesField(uuid)},
       literal("X000004711" "Q5" "\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF")},
  };
  // Each case is copied because build takes the fields by non-const reference.
  for (auto c : cases) {
    EXPECT_EQ(build(c.type, c.fields), c.expected) << c.what;
  }
}

TEST(BuildDatagram, WritesBackLengthsThatLocateEachField) {
  std::vector<FieldSpec> fields = {textField("@room"), textField("\xE4\xBD\xA0"), textLengthField(),
                                   textField("hello"), signatureLengthField(), fieldsSignatureField()};
  const Data datagram = build(MessageType::SecureChannelMsg, fields);
  const std::vector<std::size_t> lengths = {6, 4, 2, 6, 2, 128};
  // The lengths are "@room" plus zero, 6; a three-byte character plus zero, 4; each length field,
  // 2; "hello" plus zero, 6; and the fields-signature slot, 128. With the 12-byte Q header the
  // datagram is 160 bytes.
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i].length, lengths[i]) << "field " << i;
  EXPECT_EQ(datagram.size(), 12u + 6 + 4 + 2 + 6 + 2 + 128);

  const std::size_t text = fieldOffset(MessageType::SecureChannelMsg, fields, 3);
  // Given the same specs with their written-back lengths, fieldOffset locates field 3, and the two
  // bytes before it hold 6, its length.
  EXPECT_EQ(slice(datagram, text, text + fields[3].length), literal("hello\0"));
  EXPECT_EQ(slice(datagram, text - 2, text), literal("\x06\0"));
  // Without a signer the slot stays zero and the datagram is still built.
  EXPECT_EQ(slice(datagram, datagram.size() - 128, datagram.size()), Data(128, 0));
}

// One signed message per signature layout, and where a receiver finds its parts.
struct SignedLayout {
  const char* name;
  MessageType type;
  std::vector<FieldSpec> fields;
  std::size_t coveredBegin;  // from the start of the datagram
  // Bytes between the end of the covered range and the end of the datagram: 128 for a final
  // signature, or 130 when the signature slot and a two-byte length follow it in either order.
  std::size_t coveredEndFromBack;
  // Bytes after the signature slot: 2 when the signature length follows it, otherwise 0.
  std::size_t signatureEndFromBack;
};

std::vector<SignedLayout> signedLayouts() {
  const Data digest(16, 0x5A);
  // Coverage begins at the type byte, offset 10, for single-byte types, and at the sub-type digit,
  // offset 11, for Q types.
  return {
      {"Signature last (ChannelMsg)", MessageType::ChannelMsg,
       {textField("#Main"), textField("ann"), textField("hello"), signatureField()}, 10, 128, 0},
      {"Signature then SignatureLength (ReplyList)", MessageType::ReplyList,
       {textField("bob"), textField("ann"), charField('0'), integerField(0x00020001, 4), signatureField(),
        signatureLengthField()},
       10, 130, 2},
      {"FieldsSignature then SignatureLength (SecureJoin)", MessageType::SecureJoin,
       {textField("ann"), textField("@room"), charField('0'), charField('1'), bytesField(digest),
        fieldsSignatureField(), signatureLengthField()},
       11, 130, 2},
      {"SignatureLength then FieldsSignature (SecureChannelMsg)", MessageType::SecureChannelMsg,
       {textField("@room"), textField("ann"), textLengthField(), textField("secret text"), signatureLengthField(),
        fieldsSignatureField()},
       11, 130, 0},
  };
}

class SignedDatagram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signer_ = new CryptoContext;
    std::string missing;
    ASSERT_TRUE(signer_->acquire(missing)) << missing;
    ASSERT_EQ(signer_->createKeyPair(), 0);
  }
  static void TearDownTestSuite() {
    delete signer_;
    signer_ = nullptr;
  }
  static CryptoContext* signer_;
};

CryptoContext* SignedDatagram::signer_ = nullptr;

TEST_F(SignedDatagram, EachLayoutVerifiesOverExactlyItsCoveredBytes) {
  const Data& key = signer_->publicKeyBlob();
  for (SignedLayout layout : signedLayouts()) {
    SCOPED_TRACE(layout.name);
    const Data datagram = build(layout.type, layout.fields, signer_);
    const std::size_t coveredEnd = datagram.size() - layout.coveredEndFromBack;
    const std::size_t signatureEnd = datagram.size() - layout.signatureEndFromBack;
    const Data covered = slice(datagram, layout.coveredBegin, coveredEnd);
    const Data signature = slice(datagram, signatureEnd - kSignatureSize, signatureEnd);
    EXPECT_TRUE(signer_->verifySignature(covered, signature, key));

    // Flipping bit 5 of any single covered byte must break verification, so the signature spans
    // that whole range.
    for (std::size_t i = 0; i < covered.size(); ++i) {
      Data changed = covered;
      changed[i] ^= 0x20;
      EXPECT_FALSE(signer_->verifySignature(changed, signature, key)) << "covered byte " << i;
    }
    // A signature length, wherever it stands, is never covered: 80 00.
    if (layout.signatureEndFromBack == 2) {
      EXPECT_EQ(slice(datagram, datagram.size() - 2, datagram.size()), literal("\x80\0"));
    }
    if (layout.type == MessageType::SecureChannelMsg) {
      // In SecureChannelMsg the length sits right after the covered range and before the
      // FieldsSignature slot.
      EXPECT_EQ(slice(datagram, coveredEnd, coveredEnd + 2), literal("\x80\0"));
    }
  }
}

TEST_F(SignedDatagram, TrailerLayoutsSplitAsReceiversReadThem) {
  const Data& key = signer_->publicKeyBlob();
  for (SignedLayout layout : signedLayouts()) {
    // Only layouts that end in a signature length can be split from the back.
    if (layout.signatureEndFromBack != 2) continue;
    SCOPED_TRACE(layout.name);
    const Data datagram = build(layout.type, layout.fields, signer_);
    // Receivers get the message from the type byte, or from the sub-type byte of 'Q'.
    const std::span<const std::uint8_t> message = std::span(datagram).subspan(layout.coveredBegin);
    const auto parts = splitTrailingSignature(message);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->signature.size(), kSignatureSize);
    EXPECT_TRUE(signer_->verifySignature(parts->covered, parts->signature, key));
  }
}

TEST_F(SignedDatagram, FailedSigningLeavesAZeroSlot) {
  CryptoContext withoutKeys;
  std::string missing;
  ASSERT_TRUE(withoutKeys.acquire(missing));
  std::vector<FieldSpec> fields = {textField("#Main"), textField("ann"), textField("hi"), signatureField()};
  // The acquired context has no key pair, so signing fails. The datagram keeps its full size of
  // 152 bytes (an 11-byte header, texts of 6 + 4 + 3 and a 128-byte slot) with a zero slot that
  // does not verify.
  const Data datagram = build(MessageType::ChannelMsg, fields, &withoutKeys);
  ASSERT_EQ(datagram.size(), 11u + 6 + 4 + 3 + 128);
  EXPECT_EQ(slice(datagram, datagram.size() - 128, datagram.size()), Data(128, 0));
  EXPECT_FALSE(signer_->verifySignature(slice(datagram, 10, datagram.size() - 128),
                                        slice(datagram, datagram.size() - 128, datagram.size()),
                                        signer_->publicKeyBlob()));
}

// What a handler reads: a text per expected field and a Signature of width 0.
std::vector<FieldSpec> channelMsgFields() {
  return {expectField(FieldKind::Text), expectField(FieldKind::Text), expectField(FieldKind::Text),
          expectField(FieldKind::Signature)};
}

TEST(ReadFields, ReadsWhatTheBuilderWrote) {
  std::vector<FieldSpec> out = {textField("#Main"), textField("ann"), textField("\xE4\xBD\xA0 hello"),
                                signatureField()};
  const Data datagram = build(MessageType::ChannelMsg, out);
  std::vector<FieldSpec> in = channelMsgFields();
  // Reading starts after the 11-byte header; consuming the whole body means the width-0 signature
  // took all 128 remaining bytes.
  const std::span<const std::uint8_t> body = std::span(datagram).subspan(11);
  EXPECT_EQ(readFields(body, in), body.size());
  EXPECT_EQ(in[0].text, "#Main");
  EXPECT_EQ(in[1].text, "ann");
  EXPECT_EQ(in[2].text, "\xE4\xBD\xA0 hello");
  // Three bytes of UTF-8, a space, five letters and the zero byte make 10.
  EXPECT_EQ(in[2].length, 10u);
  EXPECT_EQ(in[3].bytes.size(), 128u);
  EXPECT_TRUE(in[0].present && in[1].present && in[2].present && in[3].present);

  std::vector<FieldSpec> numbers = {integerField(0x00020001, 4), textLengthField(), textField("abc"),
                                    signatureLengthField(), charField('2')};
  const Data other = build(MessageType::ReplyList, numbers);
  std::vector<FieldSpec> read = {expectField(FieldKind::Integer, 4), expectField(FieldKind::TextLength, 2),
                                 expectField(FieldKind::Text), expectField(FieldKind::SignatureLength, 2),
                                 expectField(FieldKind::Char)};
  // The Integer, TextLength and SignatureLength values read back little-endian, and the TextLength
  // holds 4, the length of "abc" plus its zero.
  EXPECT_EQ(readFields(std::span(other).subspan(11), read), other.size() - 11);
  EXPECT_EQ(read[0].integer(), 0x00020001u);
  EXPECT_EQ(read[1].integer(), 4u);
  EXPECT_EQ(read[3].integer(), 128u);
  EXPECT_EQ(read[4].character(), '2');
}

struct ReadCase {
  const char* what;
  Data data;
  std::vector<FieldSpec> fields;
  // What readFields must return: the sum of the present fields' lengths.
  std::size_t consumed;
  std::vector<bool> present;
  std::vector<std::string> texts;  // expected text of each Text field read, in order
};

TEST(ReadFields, EdgeCases) {
  using enum FieldKind;
  // A text without a zero byte takes the rest of the data. A text maximum ends the read after that
  // many bytes with no zero needed. A width-0 Signature takes everything left. A fixed-width field
  // that does not fit is absent, and so is every field after it. FieldsSignature consumes nothing
  // and is not present, while reading goes on after it. Each invalid UTF-8 byte here becomes
  // U+FFFD.
  const ReadCase cases[] = {
      {"empty data", {}, {expectField(Text)}, 0, {false}, {}},
      {"no fields", literal("abc\0"), {}, 0, {}, {}},
      {"text without its zero byte at the end", literal("ann\0bo"),
       {expectField(Text), expectField(Text), expectField(Char)}, 6, {true, true, false}, {"ann", "bo"}},
      {"text maximum stops without a zero byte", literal("abcdef\0"),
       {expectField(Text, 3), expectField(Text)}, 7, {true, true}, {"abc", "def"}},
      {"text maximum beyond the zero byte", literal("ab\0cd\0"),
       {expectField(Text, 5), expectField(Text)}, 6, {true, true}, {"ab", "cd"}},
      {"text maximum larger than the data", literal("ab"), {expectField(Text, 50)}, 2, {true}, {"ab"}},
      {"signature of width 0 takes the rest", literal("a\0" "0123456789"),
       {expectField(Text), expectField(Signature), expectField(Char)}, 12, {true, true, false}, {"a"}},
      {"signature of a given width", literal("0123456789"),
       {expectField(Signature, 4), expectField(Bytes, 6)}, 10, {true, true}, {}},
      {"fixed width past the end is absent with what follows", literal("a\0" "xyz"),
       {expectField(Text), expectField(Bytes, 16), expectField(Char)}, 2, {true, false, false}, {"a"}},
      {"integer cut short", literal("\x01"), {expectField(Integer, 2)}, 0, {false}, {}},
      {"signature width past the end", literal("0123"), {expectField(Signature, 128)}, 0, {false}, {}},
      {"fields signature takes nothing", literal("a\0\x80\0"),
       {expectField(Text), expectField(FieldsSignature), expectField(SignatureLength, 2)}, 4,
       {true, false, true}, {"a"}},
      {"invalid UTF-8 becomes U+FFFD", literal("a\xFF\xC3\0"), {expectField(Text)}, 4, {true},
       {"a\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"a lone zero byte is an empty text", literal("\0" "x"), {expectField(Text), expectField(Char)}, 2,
       {true, true}, {"", }},
  };
  // Each case is copied because readFields fills the fields in place.
  for (ReadCase c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readFields(c.data, c.fields), c.consumed);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(c.fields[i].present, c.present[i]) << "field " << i;
      if (c.fields[i].kind == Text && c.fields[i].present) texts.push_back(c.fields[i].text);
    }
    EXPECT_EQ(texts, c.texts);
  }
}

// Every prefix of real datagrams, and garbage, read with every layout: no read
// outside the data (the sanitizer build checks), the bytes of the fields read
// add up to what was consumed, and every text is valid UTF-8.
TEST(ReadFields, HostileInputStaysInsideTheData) {
  using enum FieldKind;
  std::vector<FieldSpec> replyList = {textField("bob"), textField("ann"), charField('0'), charField('1'),
                                      zeroField(1), integerField(0x00020001, 4), charField('0'), zeroField(16),
                                      zeroField(1), integerField(0, 4), charField('1'), integerField(3, 4),
                                      zeroField(1), zeroField(18), textField(""), integerField(148, 2),
                                      zeroField(148), zeroField(1), signatureField(), signatureLengthField()};
  std::vector<FieldSpec> secureMsg = {textField("@r"), textField("ann"), textLengthField(), textField("hi"),
                                      signatureLengthField(), fieldsSignatureField()};
  const Data sources[] = {build(MessageType::ReplyList, replyList), build(MessageType::SecureChannelMsg, secureMsg)};

  const std::vector<std::vector<FieldSpec>> layouts = {
      {expectField(Text), expectField(Text), expectField(Char), expectField(Char), expectField(Bytes, 1),
       expectField(Integer, 4), expectField(Char), expectField(Bytes, 16), expectField(Bytes, 1),
       expectField(Integer, 4), expectField(Char), expectField(Integer, 4), expectField(Bytes, 1),
       expectField(Bytes, 18), expectField(Text), expectField(Integer, 2)},
      {expectField(Text), expectField(Text), expectField(TextLength, 2), expectField(Text, 3),
       expectField(SignatureLength, 2), expectField(FieldsSignature), expectField(Signature)},
      {expectField(Text, 1), expectField(Signature, 128), expectField(Text)},
  };

  std::vector<Data> inputs;
  for (const Data& source : sources) {
    // Every prefix of both datagrams, from empty to whole, is read from its first byte, so the
    // layouts also meet header bytes as field data.
    for (std::size_t n = 0; n <= source.size(); ++n) inputs.emplace_back(source.begin(), source.begin() + n);
  }
  // The fixed seed gives the same garbage on every run, and about one byte in four is forced to
  // zero so that texts end often.
  std::mt19937 random(12345);
  for (int i = 0; i < 200; ++i) {
    Data garbage(random() % 300);
    for (auto& b : garbage) b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
    inputs.push_back(std::move(garbage));
  }
  // Long runs of all zeros and all 0xFF give many empty texts, and texts with no end.
  inputs.push_back(Data(400, 0));
  inputs.push_back(Data(400, 0xFF));

  for (const Data& input : inputs) {
    // A heap copy of exactly the input's size, so any overread is caught.
    const auto exact = std::make_unique<std::uint8_t[]>(input.size());
    std::copy(input.begin(), input.end(), exact.get());
    const std::span<const std::uint8_t> data(exact.get(), input.size());
    // The layout is copied for each input so every read starts from unread specs.
    for (std::vector<FieldSpec> fields : layouts) {
      const std::size_t consumed = readFields(data, fields);
      ASSERT_LE(consumed, input.size());
      std::size_t sum = 0;
      for (const FieldSpec& field : fields) {
        if (!field.present) continue;
        sum += field.length;
        if (field.kind == Text) {
          // validUtf8 must leave the text unchanged, meaning readFields has already replaced every
          // invalid sequence.
          ASSERT_EQ(validUtf8(field.text), field.text);
        }
      }
      // Every consumed byte must belong to exactly one present field, with none counted twice or
      // skipped.
      ASSERT_EQ(sum, consumed);
    }
  }
}

TEST(AcceptFrame, TakesOnlyFramesOfThisProtocol) {
  const struct {
    const char* what;
    Data datagram;
    bool accepted;
  } cases[] = {
      {"13 bytes", literal("X0000047112ab"), true},
      {"12 bytes", literal("X0000047112a"), false},
      {"empty", {}, false},
      {"lower-case x", literal("x0000047112ab"), false},
      {"letters in the id", literal("XABCDEFGHIZab"), true},
      {"lower-case type letter", literal("X000004711qab"), true},
      {"type byte not a letter or digit", literal("X000004711#ab"), false},
      {"type byte zero", literal("X000004711\0ab"), false},
      {"space in the id", literal("X0000 47112ab"), false},
      {"non-ASCII byte in the id", literal("X0000\xC3\xA9" "7112ab"), false},
  };
  // A frame needs at least 13 bytes, an upper-case X, and an id of nine bytes in which letters and
  // digits pass but a space or a non-ASCII byte fails. The type must be a letter or a digit, of
  // either case.
  for (const auto& c : cases) {
    EXPECT_EQ(acceptFrame(c.datagram).has_value(), c.accepted) << c.what;
  }

  const Data datagram = literal("X000004711Q5rest");
  const auto frame = acceptFrame(datagram);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->id.text(), "000004711");
  // The message is a view into the datagram from the type byte at offset 10, not a copy.
  EXPECT_EQ(frame->message.data(), datagram.data() + 10);
  EXPECT_EQ(frame->message.size(), datagram.size() - 10);
}

TEST(SplitTrailingSignature, NeverReachesBeforeTheData) {
  const struct {
    const char* what;
    Data bytes;
    bool split;
    std::size_t covered;
  } cases[] = {
      {"empty", {}, false, 0},
      {"one byte", literal("\x80"), false, 0},
      {"length 0", literal("abc\0\0"), true, 3},
      {"length 3 of 3", literal("abc\x03\0"), true, 0},
      {"length 4 of 3", literal("abc\x04\0"), false, 0},
      {"length 0xFFFF", literal("abc\xFF\xFF"), false, 0},
      {"length 2 of 3", literal("abc\x02\0"), true, 1},
  };
  // The last two bytes are a little-endian signature length, the signature comes just before them
  // and the rest is covered. With "abc" 02 00 the signature is "bc" and one byte is covered; a
  // length above the three bytes available, or fewer than two bytes of data, gives no split.
  for (const auto& c : cases) {
    const auto parts = splitTrailingSignature(c.bytes);
    ASSERT_EQ(parts.has_value(), c.split) << c.what;
    if (!parts) continue;
    EXPECT_EQ(parts->covered.size(), c.covered) << c.what;
    EXPECT_EQ(parts->covered.size() + parts->signature.size() + 2, c.bytes.size()) << c.what;
  }
}

TEST(MessageTypes, CodesNamesAndTheTypesThatDoNotExist) {
  const struct {
    Data message;
    std::optional<MessageType> type;
    const char* name;
  } cases[] = {
      {literal("0"), MessageType::List, "List"},
      {literal("2"), MessageType::ChannelMsg, "ChannelMsg"},
      {literal("7"), MessageType::MassTextMsgConfirm, "MassTextMsgConfirm"},
      {literal("U"), MessageType::ChangeNickName, "ChangeNickName"},
      {literal("Z"), MessageType::Flood, "Flood"},
      {literal("Q0"), MessageType::SecureChannelMsg, "SecureChannelMsg"},
      {literal("Q1"), MessageType::SecureChannelMeMsg, "SecureChannelMsg"},
      {literal("Q2"), MessageType::SecureTopic, "SecureTopic"},
      {literal("Q3"), MessageType::SecureNewTopic, "SecureTopic"},
      {literal("Q8"), MessageType::SecureHere, "SecureHere"},
      {literal("Q9"), std::nullopt, ""},
      {literal("Q"), std::nullopt, ""},
      {literal("6"), std::nullopt, ""},
      {literal("8"), std::nullopt, ""},
      {literal("9"), std::nullopt, ""},
      {literal(":"), std::nullopt, ""},
      {literal("I"), std::nullopt, ""},
      {literal("J"), std::nullopt, ""},
      {literal("R"), std::nullopt, ""},
      {literal("T"), std::nullopt, ""},
      {literal("X"), std::nullopt, ""},
      {literal("Y"), std::nullopt, ""},
      {literal("a"), std::nullopt, ""},
      {literal("q0"), std::nullopt, ""},
      {{}, std::nullopt, ""},
  };
  // Types are read from the first byte, or from Q and the digit after it. A lower-case q, a lone
  // Q, an unknown digit after Q and the listed gaps give no type. The Me and New variants carry
  // the name of their base type.
  for (const auto& c : cases) {
    const std::string shown(c.message.begin(), c.message.end());
    EXPECT_EQ(messageTypeOf(c.message), c.type) << shown;
    if (c.type) {
      EXPECT_EQ(messageTypeName(*c.type), c.name) << shown;
    }
  }
}

TEST(MessageTypes, EveryBuiltTypeIsRecognisedFromItsOwnHeader) {
  // Every integer from 0 to Flood is cast to a MessageType, so every value in that range must
  // build and be recognised.
  for (int i = 0; i <= static_cast<int>(MessageType::Flood); ++i) {
    const auto type = static_cast<MessageType>(i);
    std::vector<FieldSpec> fields = {textField("x")};
    const Data datagram = build(type, fields);
    ASSERT_TRUE(acceptFrame(datagram)) << messageTypeInfo(type).name;
    EXPECT_EQ(messageTypeOf(acceptFrame(datagram)->message), type) << messageTypeInfo(type).name;
    // The text "x" plus its zero adds 2 bytes to the header, which is 11 or 12 bytes depending on
    // the type.
    EXPECT_EQ(datagram.size(), messageHeaderSize(type) + 2);
  }
}

}  // namespace
}  // namespace corvatel
