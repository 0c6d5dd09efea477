// Owning pointers for the OpenSSL objects of the crypto services: each frees
// its object with the matching OpenSSL call.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace corvatel {

template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using OpenSslOwned = std::unique_ptr<T, OpenSslDeleter<T, Free>>;

using OwnedMdContext = OpenSslOwned<EVP_MD_CTX, EVP_MD_CTX_free>;
using OwnedPkeyContext = OpenSslOwned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using OwnedPkey = OpenSslOwned<EVP_PKEY, EVP_PKEY_free>;
using OwnedBignum = OpenSslOwned<BIGNUM, BN_free>;
using OwnedParamBuilder = OpenSslOwned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using OwnedParams = OpenSslOwned<OSSL_PARAM, OSSL_PARAM_free>;
using OwnedCipherContext = OpenSslOwned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

}  // namespace corvatel
