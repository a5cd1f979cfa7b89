#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds), streaming. The
// program uses it with both key halves zero for settings fingerprints and cache keys.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace talvane {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

  void write(std::span<const std::uint8_t> bytes);
  void write(const void* data, std::size_t size) {
    write({static_cast<const std::uint8_t*>(data), size});
  }
  void write_u8(std::uint8_t v) { write(&v, 1); }
  void write_u64(std::uint64_t v);  // little-endian
  void write_str(std::string_view s) { write(s.data(), s.size()); }

  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  std::size_t ntail_ = 0;
  std::uint64_t length_ = 0;
};

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace talvane
