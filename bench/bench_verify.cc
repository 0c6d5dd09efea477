// A signed ChannelMsg from a known user, through the real handler path, against
// raw OpenSSL verification with the same key in the same run.
//
// BM_ShownChannelMsg: each iteration hands one signed ChannelMsg of "ann" (key
// known, member of #Main, which is joined and current) to the dispatcher
// under the registry's lock, as the receive thread does; the handler reads
// the fields, checks sender and channel, verifies the signature and prints
// the line to a console that discards it. Interleaved with it, and timed
// apart, the same signature over the same bytes is checked:
// - "raw": EVP_DigestVerifyInit_ex + EVP_DigestVerify with MD5 and the key
//   imported once, as a program using OpenSSL directly would;
// - "rsa": only the RSA operation on a digest made beforehand, with a context
//   set up once (what `openssl speed rsa1024` measures).
// The counters "ratio" and "ratio_rsa" are the messages shown per CPU-second
// over each of those verifications per CPU-second: 1 would mean the handler costs
// nothing beyond the verification.
#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "console/console.h"
#include "secure/crypto.h"
#include "secure/openssl_owned.h"

namespace corvatel {
namespace {

using Bytes = std::vector<std::uint8_t>;

using bench::DiscardingTerminal;
using bench::keyPair;
using Clock = bench::ThreadCpuClock;

// The ChannelMsg from its type byte on: channel, nick, text, then the
// signature over all of that.
Bytes signedChannelMsg(const CryptoContext& signer) {
  const std::string fields = std::string("2#Main") + '\0' + "ann" + '\0' +
                             "Good morning, everybody: the build is green again, coffee is in the kitchen." + '\0';
  Bytes message(fields.begin(), fields.end());
  std::array<std::uint8_t, kSignatureSize> signature{};
  if (signer.signData(message, signature) != 0) std::abort();
  message.insert(message.end(), signature.begin(), signature.end());
  return message;
}

// The peer's key as OpenSSL's own: imported once from its modulus and exponent.
OwnedPkey rawKey(const Bytes& blob) {
  namespace pkb = publickeyblob;
  OwnedBignum modulus(BN_lebin2bn(blob.data() + pkb::kHeaderSize, static_cast<int>(blob.size() - pkb::kHeaderSize), nullptr));
  OwnedBignum exponent(BN_new());
  OwnedParamBuilder builder(OSSL_PARAM_BLD_new());
  BN_set_word(exponent.get(), 65537);
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get());
  OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get());
  OwnedParams params(OSSL_PARAM_BLD_to_param(builder.get()));
  OwnedPkeyContext importer(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata_init(importer.get()) != 1 ||
      EVP_PKEY_fromdata(importer.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    std::abort();
  }
  return OwnedPkey(key);
}

void BM_ShownChannelMsg(benchmark::State& state) {
  const std::unique_ptr<CryptoContext> local = keyPair();
  const std::unique_ptr<CryptoContext> peer = keyPair();
  auto previous = replaceConsole(std::make_unique<Console>(std::make_unique<DiscardingTerminal>(), Console::Options{}));
  const std::string ann[] = {"ann"};
  bench::ReceiveSide receiver(*local, *peer, ann);

  const Bytes message = signedChannelMsg(*peer);
  const std::span<const std::uint8_t> covered(message.data(), message.size() - kSignatureSize);
  const Bytes bigEndian(message.rbegin(), message.rbegin() + kSignatureSize);
  const OwnedPkey key = rawKey(peer->publicKeyBlob());
  const OwnedMdContext raw(EVP_MD_CTX_new());

  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  std::array<std::uint8_t, 16> digest{};
  unsigned int digestLength = 0;
  EVP_Digest(covered.data(), covered.size(), digest.data(), &digestLength, md5, nullptr);
  EVP_MD_free(md5);
  const OwnedPkeyContext rsa(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (EVP_PKEY_verify_init(rsa.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(rsa.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(rsa.get(), EVP_md5()) != 1) {
    state.SkipWithError("cannot set up the RSA context");
    return;
  }

  Clock::duration shown{}, rawVerified{}, rsaVerified{};
  bool allValid = true;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    allValid &= receiver.deliver(message);
    const Clock::time_point delivered = Clock::now();
    allValid &= EVP_DigestVerifyInit_ex(raw.get(), nullptr, "MD5", nullptr, nullptr, key.get(), nullptr) == 1 &&
                EVP_DigestVerify(raw.get(), bigEndian.data(), bigEndian.size(), covered.data(), covered.size()) == 1;
    const Clock::time_point verified = Clock::now();
    allValid &= EVP_PKEY_verify(rsa.get(), bigEndian.data(), bigEndian.size(), digest.data(), digestLength) == 1;
    const Clock::time_point end = Clock::now();
    shown += delivered - start;
    rawVerified += verified - delivered;
    rsaVerified += end - verified;
  }
  replaceConsole(std::move(previous));
  if (!allValid) state.SkipWithError("a signature did not verify");

  const auto perSecond = [&](Clock::duration total) {
    return static_cast<double>(state.iterations()) / std::chrono::duration<double>(total).count();
  };
  state.counters["shown_per_s"] = perSecond(shown);
  state.counters["raw_verify_per_s"] = perSecond(rawVerified);
  state.counters["rsa_verify_per_s"] = perSecond(rsaVerified);
  state.counters["ratio"] = perSecond(shown) / perSecond(rawVerified);
  state.counters["ratio_rsa"] = perSecond(shown) / perSecond(rsaVerified);
}
BENCHMARK(BM_ShownChannelMsg);

}  // namespace
}  // namespace corvatel
