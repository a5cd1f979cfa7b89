#pragma once
// Releases for the updater's tests: a throwaway signing key, SHA-256 digests, tar.gz
// archives written by libarchive and manifest texts.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvane::testing {

class SigningKey {
 public:
  SigningKey();  // a fresh Ed25519 key
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::array<unsigned char, 32> public_key() const;
  // The 64-byte signature of `message`, as bytes in a string.
  std::string sign(std::string_view message) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

std::string sha256_hex(std::string_view bytes);

struct TarEntry {
  enum class Type : std::uint8_t { file, folder, symlink, hardlink, fifo, device };
  std::string path;
  Type type = Type::file;
  std::string data;  // a file's contents, or a link's target
  unsigned mode = 0644;
};

// The entries as a gzip-compressed tar archive, in order.
std::string tar_gz(const std::vector<TarEntry>& entries);

struct ManifestPlatform {
  std::string key;
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  std::uint64_t unpacked_size = 0;  // written only when not 0
};

// A manifest object with the given version, fixed release date and notes, and the
// platform entries.
std::string manifest_text(std::string_view version, const std::vector<ManifestPlatform>& platforms);

}  // namespace talvane::testing
