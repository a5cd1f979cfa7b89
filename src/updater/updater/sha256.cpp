/*
 * Computes SHA-256 through the libcrypto table, either piece by piece with Sha256 or for a whole
 * descriptor with digest_of. A Sha256 object is fed any number of times and then read once with
 * hex, which finishes its context.
 */
#include "updater/sha256.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "updater/libraries.hpp"

namespace talvane::updater {

// unique_ptr calls this only for a non-null context, and one exists only if the library was
// loaded, so the result needs no test.
void Sha256::Free::operator()(EVP_MD_CTX* ctx) const { crypto_api()->md_ctx_free(ctx); }

// Without the library there is no context: nothing is fed and the digest is empty, which
// matches no file's.
Sha256::Sha256() {
  const Result<CryptoApi>& api = crypto_api();
  if (!api) return;
  ctx_.reset(api->md_ctx_new());
  if (ctx_) api->digest_init(ctx_.get(), api->sha256(), nullptr);
}

void Sha256::update(std::span<const char> bytes) {
  if (ctx_) crypto_api()->digest_update(ctx_.get(), bytes.data(), bytes.size());
}

void Sha256::update_zeros(std::uint64_t count) {
  static constexpr char zeros[65536] = {};
  while (count > 0) {
    // A count of 100000 is fed as 65536 and then 34464 zeros.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof zeros));
    update({zeros, n});
    count -= n;
  }
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (ctx_) crypto_api()->digest_final(ctx_.get(), digest, &n);
  std::string out;
  for (unsigned int i = 0; i < n; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

Result<FileDigest> digest_of(int fd) {
  // Reports a missing library as an error; Sha256 alone would only give an empty digest.
  if (const Result<CryptoApi>& api = crypto_api(); !api) return fail(api.error());
  Sha256 sha;
  FileDigest out;
  char buffer[65536];
  for (;;) {
    // The bytes counted so far are the next offset, so an interrupted read is retried at the same
    // place and the descriptor's own position is left alone.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(out.size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    sha.update({buffer, static_cast<std::size_t>(n)});
    out.size += static_cast<std::uint64_t>(n);
  }
  out.sha256 = sha.hex();
  return out;
}

}  // namespace talvane::updater
