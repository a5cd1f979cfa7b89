// Build tool: turns a WOFF 1.0 font file into the TrueType (sfnt) file it wraps.
//
//   talvane_woff2ttf IN.woff OUT.ttf
//
// Each table is inflated (zlib) when stored compressed, checked against its recorded
// length and checksum, and written back 4-byte aligned in the directory's order.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "talvane_woff2ttf: %s\n", message.c_str());
  std::exit(1);
}

// The bounds test comes before any byte is read, so a short or empty input ends in die(). The
// bytes are widened to unsigned 32 bits so that shifting by 24 cannot reach a sign bit.
std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at) {
  if (at + 4 > b.size()) die("truncated file");
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::uint16_t be16(const std::vector<unsigned char>& b, std::size_t at) {
  if (at + 2 > b.size()) die("truncated file");
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}
void put16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

// The sfnt table checksum: the sum of the big-endian words, the last one zero-padded.
std::uint32_t checksum(const unsigned char* data, std::size_t size) {
  // The sum wraps modulo 2^32, as sfnt checksums do. The five bytes 00 00 00 01 02 make the words
  // 0x00000001 and 0x02000000, giving 0x02000001.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < size ? data[i + k] : 0);
    sum += word;
  }
  return sum;
}

// The checksum is the one recorded in the WOFF directory; main compares it with the data before
// keeping the table, so it can be written out again without recomputing.
struct Table {
  std::uint32_t tag, checksum;
  std::vector<unsigned char> data;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: talvane_woff2ttf IN.woff OUT.ttf");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) die(std::string("cannot read ") + argv[1]);
  const std::vector<unsigned char> woff{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  if (be32(woff, 0) != 0x774F4646) die("not a WOFF file (no wOFF signature)");
  const std::uint32_t flavor = be32(woff, 4);
  if (be32(woff, 8) != woff.size()) die("the header's length is not the file's");
  const std::uint16_t count = be16(woff, 12);
  if (count == 0) die("no tables");

  std::vector<Table> tables;
  for (std::uint16_t i = 0; i < count; ++i) {
    // The directory follows the 44-byte header with 20 bytes per entry, so entry 2 starts at 84.
    const std::size_t at = 44 + std::size_t{i} * 20;
    const std::uint32_t tag = be32(woff, at), offset = be32(woff, at + 4), stored = be32(woff, at + 8),
                        length = be32(woff, at + 12), sum = be32(woff, at + 16);
    // The addition is done in size_t so that, where that is 64 bits wide, two large 32-bit values
    // cannot wrap past the test.
    if (std::size_t{offset} + stored > woff.size() || stored > length) die("a table lies outside the file");
    Table t{tag, sum, std::vector<unsigned char>(length)};
    // Equal lengths mark a table stored uncompressed, which also covers an empty one.
    if (stored == length) {
      std::copy_n(woff.begin() + offset, length, t.data.begin());
    } else {
      // On entry size is the room in the buffer, on return the bytes produced; a stream that ends
      // early is caught by comparing it with length.
      uLongf size = length;
      if (uncompress(t.data.data(), &size, woff.data() + offset, stored) != Z_OK || size != length)
        die("a table does not inflate to its recorded length");
    }
    // 'head' holds checkSumAdjustment, which its own checksum counts as zero.
    std::vector<unsigned char> counted = t.data;
    if (tag == 0x68656164 && counted.size() >= 12) std::fill_n(counted.begin() + 8, 4, 0);
    if (checksum(counted.data(), counted.size()) != sum) die("a table's checksum does not match");
    tables.push_back(std::move(t));
  }

  std::vector<unsigned char> out;
  put32(out, flavor);
  put16(out, count);
  // These are the sfnt binary search fields, built on the largest power of two not above count.
  // Ten tables give power 8 and log2 3, so 128, 3 and 32 are written.
  std::uint16_t power = 1, log2 = 0;
  while (power * 2 <= count) power *= 2, ++log2;
  put16(out, static_cast<std::uint16_t>(power * 16));
  put16(out, log2);
  put16(out, static_cast<std::uint16_t>(count * 16 - power * 16));
  // Table data begins after the 12-byte header and 16 bytes per directory entry: 172 for ten
  // tables.
  std::uint32_t offset = 12 + 16 * std::uint32_t{count};
  for (const Table& t : tables) {
    put32(out, t.tag);
    put32(out, t.checksum);
    put32(out, offset);
    put32(out, static_cast<std::uint32_t>(t.data.size()));
    // This rounding must match the padding in the loop below, or later offsets would point to the
    // wrong place; a 54-byte table advances the offset by 56.
    offset += static_cast<std::uint32_t>((t.data.size() + 3) & ~std::size_t{3});
  }
  for (const Table& t : tables) {
    out.insert(out.end(), t.data.begin(), t.data.end());
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
  }

  // The output is opened only after every table has passed its checks, so a rejected input leaves
  // an existing file untouched.
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) die(std::string("cannot write ") + argv[2]);
  return 0;
}
