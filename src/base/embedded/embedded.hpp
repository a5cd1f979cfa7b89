#pragma once
// Data files compiled into the program, compressed with raw deflate and inflated once,
// on first request.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace talvane::embedded {

// One embedded file's compressed bytes and the slot that holds them inflated.
class CompressedBlob {
 public:
  constexpr CompressedBlob(const unsigned char* compressed, std::size_t size)
      : compressed_(compressed), size_(size) {}
  CompressedBlob(const CompressedBlob&) = delete;
  CompressedBlob& operator=(const CompressedBlob&) = delete;

  // The inflated contents; the first call inflates, concurrent first calls wait for it.
  // The buffer lives until the process ends.
  std::span<const std::uint8_t> bytes() const;

  // Whether a call to bytes() has inflated it.
  bool is_decompressed() const;

 private:
  const unsigned char* compressed_;
  std::size_t size_;
  mutable std::once_flag once_;
  mutable std::atomic<const std::vector<std::uint8_t>*> inflated_{nullptr};
};

struct EmbeddedFile {
  std::span<const std::uint8_t> data;
  std::array<std::uint8_t, 32> hash;  // SHA-256 of `data`
  std::optional<std::uint64_t> last_modified;
  std::optional<std::uint64_t> created;
};

struct EmbeddedEntry {
  std::string_view path;
  CompressedBlob* blob;
  std::array<std::uint8_t, 32> hash;
  std::uint64_t last_modified;
  std::uint64_t created;
};

// A constant table of files sorted byte-wise by path.
class EmbeddedSet {
 public:
  constexpr EmbeddedSet() = default;
  template <std::size_t N>
  constexpr explicit EmbeddedSet(const EmbeddedEntry (&entries)[N]) : entries_(entries, N) {}

  // The file at `path` ('\\' read as '/'; nothing else normalised), or none.
  std::optional<EmbeddedFile> get(std::string_view path) const;

  std::span<const EmbeddedEntry> entries() const { return entries_; }

 private:
  std::span<const EmbeddedEntry> entries_;
};

// Number of blobs inflated so far in this process.
std::size_t inflation_count();

// Inflates a raw deflate stream; none when the stream is damaged or incomplete.
std::optional<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> compressed);

}  // namespace talvane::embedded
