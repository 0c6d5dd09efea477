// Building and reading a ChannelMsg, the most frequent datagram, without
// signing (bench_crypto measures that part).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "protocol/datagram.h"

namespace corvatel {
namespace {

const std::string kChannel = "#Main";
const std::string kNick = "ann";
const std::string kText = "Good morning, everybody: the build is green again, coffee is in the kitchen.";

std::vector<std::uint8_t> buildChannelMsg(DatagramCounter& counter) {
  FieldSpec fields[] = {textField(kChannel), textField(kNick), textField(kText), signatureField()};
  return buildDatagram(MessageType::ChannelMsg, fields, counter, nullptr);
}

void BM_BuildChannelMsg(benchmark::State& state) {
  DatagramCounter counter;
  // The counter outlives the loop, so every iteration builds with the same one.
  for (auto _ : state) {
    std::vector<std::uint8_t> datagram = buildChannelMsg(counter);
    benchmark::DoNotOptimize(datagram.data());
  }
}
BENCHMARK(BM_BuildChannelMsg);

void BM_AcceptAndReadChannelMsg(benchmark::State& state) {
  DatagramCounter counter;
  // Built once, outside the loop, so only accepting and reading are timed.
  const std::vector<std::uint8_t> datagram = buildChannelMsg(counter);
  for (auto _ : state) {
    const auto frame = acceptFrame(datagram);
    // Rebuilt each iteration because readFields fills them; the order must match the built
    // datagram: channel, nick, text, signature.
    FieldSpec fields[] = {expectField(FieldKind::Text), expectField(FieldKind::Text), expectField(FieldKind::Text),
                          expectField(FieldKind::Signature)};
    // subspan(1) skips the type byte, where the fields begin.
    benchmark::DoNotOptimize(readFields(frame->message.subspan(1), fields));
    // fields[2] holds the text; using its data keeps the read from being optimized away.
    benchmark::DoNotOptimize(fields[2].text.data());
  }
  // Each iteration reads one whole datagram, so this reports bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * datagram.size()));
}
BENCHMARK(BM_AcceptAndReadChannelMsg);

}  // namespace
}  // namespace corvatel
