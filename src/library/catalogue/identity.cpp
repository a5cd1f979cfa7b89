/*
 * Gives a picture's contents a 128-bit identity and converts identities and file memos to and from
 * fixed-width bytes. Both byte forms rest on one pair of big-endian helpers, so stored data reads
 * back only while the two stay inverse. Contents in memory and a file read in chunks go through
 * the same hash, so equal bytes give equal ids either way.
 */
#include "catalogue/identity.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <xxhash.h>

#include "util/regular_file.hpp"

namespace talvane::catalogue {

namespace {

// Writes the lowest byte last in the buffer and works backwards, so 0x0102 becomes six zero bytes,
// then 01, 02. The caller must supply eight writable bytes.
void put_be64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
}

std::uint64_t get_be64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
  return v;
}

FrameId from_hash(XXH128_hash_t h) { return FrameId{h.high64, h.low64}; }

struct StateDeleter {
  void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

}  // namespace

FrameId::Key FrameId::key() const {
  Key k{};
  put_be64(k.data(), high);
  put_be64(k.data() + 8, low);
  return k;
}

std::optional<FrameId> FrameId::from_key(std::span<const std::uint8_t> key) {
  if (key.size() != 16) return std::nullopt;
  return FrameId{get_be64(key.data()), get_be64(key.data() + 8)};
}

std::string FrameId::hex() const { return fmt::format("{:016x}{:016x}", high, low); }

// Upper-case digits are refused as well, so each id has exactly one text that reads back.
std::optional<FrameId> FrameId::from_hex(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  FrameId id;
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = text[i];
    std::uint64_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<std::uint64_t>(c - 'a' + 10);
    else
      return std::nullopt;
    // Each half takes 16 digits of four bits, which fills its 64 bits exactly and shifts no digit
    // out.
    std::uint64_t& half = i < 16 ? id.high : id.low;
    half = (half << 4) | digit;
  }
  return id;
}

FrameId frame_id_of(std::span<const std::byte> bytes) {
  return from_hash(XXH3_128bits(bytes.data(), bytes.size()));
}

Result<FrameId> identify_file(const std::filesystem::path& path, std::uint64_t limit) {
  Result<RegularFile> file = RegularFile::open(path);
  if (!file) return fail(file.error());
  if (Status fits = check_file_size(file->size(), limit); !fits) return fail(fits.error());
  std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
  if (!state || XXH3_128bits_reset(state.get()) == XXH_ERROR) return fail("the hash state could not be made");
  // One 1 MiB buffer is reused for every read, so memory use does not grow with the file.
  std::vector<std::byte> chunk(std::size_t{1} << 20);
  std::uint64_t total = 0;
  for (;;) {
    Result<std::size_t> n = file->read(chunk.data(), chunk.size());
    if (!n) return fail(n.error());
    // A read of zero bytes marks the end; an empty file therefore gets the hash of no bytes, not
    // an error.
    if (*n == 0) break;
    // A file that grew past the limit while it was read is declined all the same.
    total += *n;
    if (Status fits = check_file_size(total, limit); !fits) return fail(fits.error());
    XXH3_128bits_update(state.get(), chunk.data(), *n);
  }
  return from_hash(XXH3_128bits_digest(state.get()));
}

Memo::Bytes Memo::bytes() const {
  Bytes b{};
  put_be64(b.data(), length);
  put_be64(b.data() + 8, static_cast<std::uint64_t>(modified_ns));
  const FrameId::Key k = id.key();
  std::memcpy(b.data() + 16, k.data(), k.size());
  return b;
}

std::optional<Memo> Memo::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 32) return std::nullopt;
  Memo m;
  m.length = get_be64(bytes.data());
  m.modified_ns = static_cast<std::int64_t>(get_be64(bytes.data() + 8));
  // The size check leaves exactly 16 bytes after the first 16, so from_key cannot return none and
  // the dereference holds.
  m.id = *FrameId::from_key(bytes.subspan(16));
  return m;
}

Result<std::int64_t> modified_ns(std::int64_t seconds, std::int64_t nanoseconds) {
  if (nanoseconds < 0 || nanoseconds >= 1'000'000'000) return fail("invalid timestamp");
  // Unsigned because signed overflow would be undefined. Half a second before the epoch comes as
  // seconds -1 and nanoseconds 500,000,000, and gives -500,000,000.
  const std::uint64_t ns =
      static_cast<std::uint64_t>(seconds) * 1'000'000'000u + static_cast<std::uint64_t>(nanoseconds);
  return static_cast<std::int64_t>(ns);
}

}  // namespace talvane::catalogue
