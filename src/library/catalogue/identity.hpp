#pragma once
// A picture's identity and what the catalogue remembers of a file on disk.
//
// `FrameId` is the XXH3 128-bit hash (seed 0) of the file's whole contents. As a store
// key it is 16 bytes big-endian, high half first (the hash's canonical form), so keys
// sort in the numeric order of the 128-bit value. A `Memo` ties a path to the identity
// its file had when it was last read, with the file's size and modification time.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/memory_budget.hpp"
#include "util/result.hpp"

namespace talvane::catalogue {

// A stored byte string.
using Bytes = std::vector<std::uint8_t>;

struct FrameId {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  using Key = std::array<std::uint8_t, 16>;
  Key key() const;
  // None unless `key` is exactly 16 bytes.
  static std::optional<FrameId> from_key(std::span<const std::uint8_t> key);

  // 32 lower-case hexadecimal digits, high half first.
  std::string hex() const;
  static std::optional<FrameId> from_hex(std::string_view text);

  friend constexpr auto operator<=>(const FrameId&, const FrameId&) = default;
};

FrameId frame_id_of(std::span<const std::byte> bytes);

// A file's identity, hashed as its chunks arrive; none of it is kept. A file larger than
// `limit` bytes is declined before it is read (check_file_size's text); other failures
// give the system's text.
Result<FrameId> identify_file(const std::filesystem::path& path, std::uint64_t limit = file_limit_bytes());

struct Memo {
  std::uint64_t length = 0;      // bytes
  std::int64_t modified_ns = 0;  // since the Unix epoch; negative before it
  FrameId id;

  using Bytes = std::array<std::uint8_t, 32>;
  // length, then modified_ns (two's complement), each big-endian, then the id's key.
  Bytes bytes() const;
  // None unless `bytes` is exactly 32 bytes.
  static std::optional<Memo> from_bytes(std::span<const std::uint8_t> bytes);

  friend bool operator==(const Memo&, const Memo&) = default;
};

// A modification time as nanoseconds since the epoch: seconds x 10^9 + nanoseconds in
// wrapping 64-bit arithmetic (which is also the negated distance for times before the
// epoch, whose seconds are negative and nanoseconds count forward). "invalid timestamp"
// for a nanosecond part outside 0..999,999,999.
Result<std::int64_t> modified_ns(std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace talvane::catalogue
