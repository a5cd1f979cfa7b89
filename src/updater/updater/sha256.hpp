#pragma once
// A running SHA-256 digest, written as 64 lower-case hexadecimal digits.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <openssl/types.h>

#include "util/result.hpp"

namespace talvane::updater {

class Sha256 {
 public:
  Sha256();
  void update(std::span<const char> bytes);
  // Feeds `count` zero bytes (the holes of a sparse file).
  void update_zeros(std::uint64_t count);
  // The digest of everything fed so far; the digest is finished by it.
  std::string hex();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const;
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

// The size and digest of what `fd` reads from offset 0 to its end; fails with the
// system's text.
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;
};
Result<FileDigest> digest_of(int fd);

}  // namespace talvane::updater
