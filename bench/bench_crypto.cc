// Signing and verifying one ChannelMsg: every signed datagram sent costs one
// signature, every signed datagram received one verification (which imports
// the sender's public key blob each time).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "secure/crypto.h"

namespace corvatel {
namespace {

// The covered bytes of a ChannelMsg: type byte, channel, nick, text.
std::vector<std::uint8_t> coveredBytes() {
  const std::string text = std::string("2#Main") + '\0' + "ann" + '\0' +
                           "Good morning, everybody: the build is green again, coffee is in the kitchen." + '\0';
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

const CryptoContext& context() {
  static CryptoContext* crypto = [] {
    auto* c = new CryptoContext;
    std::string missing;
    if (!c->acquire(missing) || c->createKeyPair() != 0) std::abort();
    return c;
  }();
  return *crypto;
}

void BM_SignData(benchmark::State& state) {
  const std::vector<std::uint8_t> data = coveredBytes();
  std::array<std::uint8_t, kSignatureSize> signature{};
  for (auto _ : state) benchmark::DoNotOptimize(context().signData(data, signature));
}
BENCHMARK(BM_SignData);

void BM_VerifySignature(benchmark::State& state) {
  const std::vector<std::uint8_t> data = coveredBytes();
  std::array<std::uint8_t, kSignatureSize> signature{};
  if (context().signData(data, signature) != 0) std::abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(context().verifySignature(data, signature, context().publicKeyBlob()));
  }
}
BENCHMARK(BM_VerifySignature);

void BM_EncryptText(benchmark::State& state) {
  const auto derived = context().deriveChannelKey("secret");
  std::vector<std::uint8_t> text = coveredBytes();
  for (auto _ : state) benchmark::DoNotOptimize(context().encryptText(derived->key, text));
}
BENCHMARK(BM_EncryptText);

}  // namespace
}  // namespace corvatel
