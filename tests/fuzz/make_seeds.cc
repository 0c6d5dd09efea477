// Writes the seed corpora of the datagram fuzz targets: one valid datagram of
// every message type, built with the program's own field tables where it has
// them, between the users the receive-path target knows (Me, Ann, Bob, Cat)
// and in its channels (#Main, #Talk, @Secret). Signature slots stay zero: the
// receive-path target signs each input itself.
//
//   make_seeds DIRECTORY...   writes seed-<type name> into each directory
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/channel_fields.h"
#include "protocol/datagram.h"
#include "protocol/field_table.h"
#include "protocol/mass_fields.h"
#include "protocol/message_type.h"
#include "protocol/presence_fields.h"
#include "protocol/request_fields.h"

namespace {

using namespace corvatel;
using Bytes = std::vector<std::uint8_t>;

// A public key blob's shape (148 bytes, as PUBLICKEYBLOB) with a made-up modulus.
Bytes sampleKeyBlob() {
  // The header holds 20 bytes and the loop below appends 128 more, which gives the 148 bytes the
  // comment above names.
  Bytes blob = {0x06, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 'R', 'S', 'A', '1',
                0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
  // i * 7 + 1 passes 255 from i = 37 on (37 * 7 + 1 = 260), and the cast keeps only the low byte,
  // so 260 is stored as 4; the bytes are filler, not a working modulus.
  for (int i = 0; i < 128; ++i) blob.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  return blob;
}

// Sixteen bytes written into the uuid slots of the ReplyList and Join seeds below.
const Bytes kUuid = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                     0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// One seed file's content before framing: the message type, which picks the header and the file
// name, and its fields in wire order as buildDatagram takes them.
struct Seed {
  MessageType type;
  std::vector<FieldSpec> fields;
};

// The first list is taken by value, so the copy is extended and returned and the caller's list
// stays as it was; it joins a message's own field table to the identity or key tables that follow
// it on the wire.
std::vector<FieldSpec> concat(std::vector<FieldSpec> first, const std::vector<FieldSpec>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Values in each makeFields call match the entries of the table it names by position, so a field
// added to a table needs a value at the same place here. Types with no table list their fields by
// hand.
std::vector<Seed> seeds() {
  // Built once so that ReplyList, Join and PingPong all carry the same blob and the same length.
  const Bytes key = sampleKeyBlob();
  // 148 for this blob. In each of the three seeds it fills the slot right before the key blob
  // itself.
  const auto keyLength = static_cast<std::uint32_t>(key.size());
  std::vector<Seed> list;
  list.push_back({MessageType::List, makeFields(kListFields, {"Ann", 'C', {}})});
  // ReplyList is its own table followed by kIdentityTailFields, whose first value is the key blob;
  // keyLength ends the first table, so the length lands just before the key.
  list.push_back({MessageType::ReplyList,
                  concat(makeFields(kReplyListFields, {"Me", "Ann", '0', '0', {}, std::uint32_t{0x00030000}, '1',
                                                       kUuid, {}, std::uint32_t{7}, 'C', std::uint32_t{12}, {}, {},
                                                       "", keyLength}),
                         makeFields(kIdentityTailFields, {key, std::uint8_t{3}, {}, {}}))});
  list.push_back({MessageType::ChannelMsg, makeFields(kChannelMsgFields, {"#Main", "Ann", "hello there", {}})});
  list.push_back({MessageType::NickName,
                  {textField("Ann"), textField("Anna"), charField('1'), signatureField()}});
  // Join is three tables end to end: the join fields, the identity fields ending in keyLength, and
  // the identity tail starting with the key. Dan is not in the receive-path target's roster of Me,
  // Ann, Bob and Cat.
  list.push_back({MessageType::Join,
                  concat(concat(makeFields(kJoinFields, {"Dan", "#Main", '0', '0'}),
                                makeFields(kJoinIdentityFields, {{}, std::uint32_t{0x00030000}, kUuid, {}, 'C',
                                                                 std::uint32_t{9}, {}, {}, "", keyLength})),
                         makeFields(kIdentityTailFields, {key, std::uint8_t{1}, {}, {}}))});
  list.push_back({MessageType::Leave, makeFields(kLeaveFields, {"Ann", "#Talk", '1', {}})});
  list.push_back({MessageType::MassTextMsgConfirm,
                  makeFields(kMassTextMsgConfirmFields, {'0', "Me", "Ann", '1', "", {}, "000000042"})});
  list.push_back({MessageType::ChannelMeMsg, makeFields(kChannelMsgFields, {"#Talk", "Ann", "waves", {}})});
  list.push_back({MessageType::NewTopic, makeFields(kNewTopicFields, {"#Talk", "Plans (Ann)", {}})});
  list.push_back({MessageType::Topic, makeFields(kTopicFields, {"Me", "#Main", "Welcome (Ann)"})});
  // NewStatus has no table and is laid out by hand. It ends in a signature followed by its length
  // field, the shape the receive-path target signs like ReplyList.
  list.push_back({MessageType::NewStatus, {textField("Ann"), charField('2'), charField('1'), textField("back soon"),
                                           signatureField(), signatureLengthField()}});
  list.push_back({MessageType::MassTextMsg, makeFields(kMassTextMsgFields, {"Ann", "Me", "a private word"})});
  list.push_back({MessageType::Info, makeFields(kInfoFields, {"Me", "Ann"})});
  list.push_back({MessageType::ReplyInfo,
                  makeFields(kReplyInfoFields, {"Me", "Ann", "host", "ann", "10.0.0.2", "#Main#Talk#", "", "lan",
                                                "Linux", "chat", "Ann A", "dev", "net", "1", "2", "web", "mail",
                                                "street"})});
  list.push_back({MessageType::Beep, makeFields(kBeepFields, {'0', "Me", "Ann"})});
  list.push_back({MessageType::ReplyHere, makeFields(kReplyHereFields, {"Me", "#Talk", "Ann", '0'})});
  list.push_back({MessageType::Here, makeFields(kHereFields, {"Ann", "#Talk"})});
  list.push_back({MessageType::WndState, {textField("Ann"), charField('1')}});
  list.push_back({MessageType::Channels, {textField("Ann")}});
  list.push_back({MessageType::ReplyChannels, {textField("Me"), textField("#Main#Talk#")}});
  // The key fields end with the blob itself, right after keyLength.
  list.push_back({MessageType::PingPong,
                  concat(makeFields(kPingPongFields, {'0', "Me", "Ann", "12:05:00"}),
                         makeFields(kPingPongKeyFields, {{}, "", keyLength, key}))});
  // The secure family (the builder writes the sub-type byte).
  list.push_back({MessageType::SecureChannelMsg,
                  {textField("@Secret"), textField("Cat"), textLengthField(), textField("psst"),
                   signatureLengthField(), fieldsSignatureField()}});
  list.push_back({MessageType::SecureChannelMeMsg,
                  {textField("@Secret"), textField("Cat"), textLengthField(), textField("nods"),
                   signatureLengthField(), fieldsSignatureField()}});
  list.push_back({MessageType::SecureTopic, {textField("@Secret"), textLengthField(),
                                             textField("Quiet (Cat)"), signatureLengthField(),
                                             fieldsSignatureField()}});
  list.push_back({MessageType::SecureNewTopic, {textField("@Secret"), textLengthField(),
                                                textField("Hush (Cat)"), signatureLengthField(),
                                                fieldsSignatureField()}});
  // From ReplySecureHere on, the fields signature comes before the signature length, the reverse
  // of the four secure text and topic messages above.
  list.push_back({MessageType::ReplySecureHere, {textField("Me"), textField("@Secret"),
                                                 textField("Cat"), charField('2'), fieldsSignatureField(),
                                                 signatureLengthField()}});
  list.push_back({MessageType::SecureJoin, {textField("Cat"), textField("@Secret"), charField('0'),
                                            charField('1'), zeroField(16), fieldsSignatureField(),
                                            signatureLengthField()}});
  list.push_back({MessageType::ReplySecureJoin, {textField("Me"), textField("@Secret"),
                                                 charField(1), fieldsSignatureField(), signatureLengthField()}});
  list.push_back({MessageType::SecureLeave, {textField("Cat"), textField("@Secret"),
                                             charField('1'), fieldsSignatureField(), signatureLengthField()}});
  list.push_back({MessageType::SecureHere, {textField("Cat"), textField("@Secret"),
                                            fieldsSignatureField(), signatureLengthField()}});
  list.push_back({MessageType::ChangeNickName, {textField("Ann"), charField('C')}});
  list.push_back({MessageType::Flood, makeFields(kFloodFields, {"Me", "Ann", "30"})});
  return list;
}

}  // namespace

// With no directory given it prints usage and exits with 2. It exits with 1 at the first file that
// cannot be written, and files already written stay. Otherwise it exits with 0.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: make_seeds DIRECTORY...\n", stderr);
    return 2;
  }
  // One counter serves every build, so its state carries over from seed to seed and does not
  // restart for each one.
  DatagramCounter counter(41);
  for (Seed& seed : seeds()) {
    // Each datagram is built once and written byte for byte the same into every directory.
    const Bytes datagram = buildDatagram(seed.type, seed.fields, counter, nullptr);
    for (int i = 1; i < argc; ++i) {
      // The name comes from the type's table entry, so a rerun writes the same paths, and trunc
      // replaces their content.
      const std::string path = std::string(argv[i]) + "/seed-" + std::string(messageTypeInfo(seed.type).name);
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(datagram.data()), static_cast<std::streamsize>(datagram.size()));
      // Checked after the write, so a file that failed to open also ends up here: writing to a
      // failed stream leaves it failed.
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
