/*
 * Checks the SipHash-1-3 code against OpenSSL's and then against itself. The oracle hashes the
 * same bytes under the same key, and the first two tests hold the one-shot function to it, without
 * and with a key argument. The last test feeds the streaming hasher in pieces and compares it with
 * the one-shot result, so it leans on the first two for correct values. Inputs are fixed or come
 * from a fixed seed, so a failure repeats.
 */
#include "util/siphash.hpp"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <random>
#include <vector>

namespace talvane {
namespace {

// OpenSSL's SipHash with one compression and three finalisation rounds.
std::uint64_t oracle(const std::vector<std::uint8_t>& bytes, const std::uint8_t key[16]) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  unsigned int c_rounds = 1, d_rounds = 3;
  // OpenSSL's SipHash gives 16 bytes unless 8 are asked for. The parameters hold the addresses of
  // these locals, which must outlive the init call.
  size_t size = 8;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                         OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                         OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds), OSSL_PARAM_construct_end()};
  EXPECT_EQ(EVP_MAC_init(ctx, key, 16, params), 1);
  EXPECT_EQ(EVP_MAC_update(ctx, bytes.data(), bytes.size()), 1);
  unsigned char out[8];
  size_t out_len = 0;
  EXPECT_EQ(EVP_MAC_final(ctx, out, &out_len, sizeof out), 1);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | out[i];
  return v;
}

TEST(SipHash13, MatchesOpenSslForEveryTailLength) {
  const std::uint8_t zero_key[16] = {};
  std::mt19937 rng(7);
  // Up to 70 bytes: from no input to eight whole 8-byte words and a tail of six.
  for (std::size_t n = 0; n <= 70; ++n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(siphash13(bytes), oracle(bytes, zero_key)) << "length " << n;
  }
}

TEST(SipHash13, MatchesOpenSslWithAKey) {
  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i);
  std::uint64_t k0 = 0, k1 = 0;
  // Both halves are read lowest byte first, so k0 becomes 0x0706050403020100 and k1
  // 0x0f0e0d0c0b0a0908.
  for (int i = 7; i >= 0; --i) {
    k0 = (k0 << 8) | key[i];
    k1 = (k1 << 8) | key[8 + i];
  }
  std::vector<std::uint8_t> bytes(33);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 3);
  EXPECT_EQ(siphash13(bytes, k0, k1), oracle(bytes, key));
}

TEST(SipHash13, StreamingEqualsOneShotWhateverTheSplit) {
  std::vector<std::uint8_t> bytes(41);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  const std::uint64_t whole = siphash13(bytes);
  // Pieces may be empty: with a and b both 0, the third write carries all 41 bytes.
  for (std::size_t a = 0; a <= bytes.size(); a += 3)
    for (std::size_t b = a; b <= bytes.size(); b += 5) {
      SipHasher13 h;
      h.write(std::span(bytes).subspan(0, a));
      h.write(std::span(bytes).subspan(a, b - a));
      h.write(std::span(bytes).subspan(b));
      EXPECT_EQ(h.finish(), whole) << a << "," << b;
    }
  SipHasher13 h;
  h.write_u64(0x0807060504030201ULL);
  const std::vector<std::uint8_t> le = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(h.finish(), siphash13(le));
}

}  // namespace
}  // namespace talvane
