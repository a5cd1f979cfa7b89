/*
 * Looks up embedded files by path and inflates their contents on demand. EmbeddedSet::get finds
 * the entry by binary search and asks its blob for bytes(), which inflates under a once flag and
 * then serves the same buffer. A path that is not found inflates nothing.
 */
#include "embedded/embedded.hpp"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "util/assert.hpp"

namespace talvane::embedded {

namespace {
std::atomic<std::size_t> inflations{0};
}

std::size_t inflation_count() { return inflations.load(); }

std::optional<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> compressed) {
  z_stream z{};
  // Negative window bits tell zlib to expect a bare deflate stream with no header or checksum.
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.resize(std::max<std::size_t>(compressed.size() * 4, 4096));
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  bool complete = false;
  for (;;) {
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    // Set anew on each round, because growing the vector may have moved the buffer.
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    const int status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      complete = true;
      break;
    }
    // A full output buffer only calls for more room. Z_BUF_ERROR with room left means the input
    // ran out, so the loop stops there instead of spinning.
    if (status == Z_OK || (status == Z_BUF_ERROR && z.avail_out == 0)) continue;
    break;  // damaged data, or the input ended before the stream did
  }
  out.resize(z.total_out);
  inflateEnd(&z);
  if (!complete) return std::nullopt;
  out.shrink_to_fit();
  return out;
}

std::span<const std::uint8_t> CompressedBlob::bytes() const {
  std::call_once(once_, [this] {
    auto inflated = inflate_raw({compressed_, size_});
    TALVANE_ASSERT(inflated.has_value(), "an embedded file is a sound raw deflate stream");
    inflations.fetch_add(1);
    inflated_.store(new std::vector<std::uint8_t>(std::move(*inflated)));  // kept until exit
  });
  return *inflated_.load();
}

bool CompressedBlob::is_decompressed() const {
  return inflated_.load() != nullptr;
}

std::optional<EmbeddedFile> EmbeddedSet::get(std::string_view path) const {
  std::string key(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  // Relies on the table's byte-wise order, and compares again afterwards because lower_bound may
  // land on a neighbouring path.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const EmbeddedEntry& e, const std::string& k) { return e.path < k; });
  if (it == entries_.end() || it->path != key) return std::nullopt;
  return EmbeddedFile{it->blob->bytes(), it->hash, it->last_modified, it->created};
}

}  // namespace talvane::embedded
