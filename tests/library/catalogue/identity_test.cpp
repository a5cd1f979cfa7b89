// A picture's identity and the byte forms of the stored keys and values.
#include "catalogue/identity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "catalogue/records.hpp"
#include "support/still_files.hpp"
#include "support/temp_dir.hpp"

namespace talvane::catalogue {
namespace {

using testing::TempDir;

// Takes ints so that expected bytes can be written as plain numbers; the cast keeps only the low
// eight bits of each.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Copies whatever byte container a key or value comes in to a vector, so that it compares with
// what `bytes` builds.
template <class C>
std::vector<std::uint8_t> as_vector(const C& c) {
  return {c.begin(), c.end()};
}

TEST(FrameId, KeyIsTheValueBigEndianAndSortsLikeIt) {
  const FrameId id{0x0102030405060708, 0x090A0B0C0D0E0F10};
  EXPECT_EQ(as_vector(id.key()), bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(FrameId::from_key(id.key()), id);
  // One byte short of the sixteen a key has, so no id comes back.
  EXPECT_FALSE(FrameId::from_key(std::vector<std::uint8_t>(15)));
  EXPECT_EQ(id.hex(), "0102030405060708090a0b0c0d0e0f10");
  EXPECT_EQ(FrameId::from_hex(id.hex()), id);
  // The same value in capitals is refused: `hex` writes small letters, and that is the form read
  // back.
  EXPECT_FALSE(FrameId::from_hex("0102030405060708090A0B0C0D0E0F10"));

  // The values straddle byte boundaries. 0xFF and 0x100 give keys ending 00 FF and 01 00, which
  // sort as the numbers do; with the low byte first they would be FF 00 and 00 01, the wrong way
  // round.
  const FrameId ids[] = {{0, 0}, {0, 0xFF}, {0, 0x100}, {1, 0}, {0x100, 0}, {~0ull, ~0ull}};
  for (const FrameId& a : ids)
    for (const FrameId& b : ids) EXPECT_EQ(a < b, a.key() < b.key()) << a.hex() << " " << b.hex();
}

TEST(FrameId, IsXxh3Of128BitsOverTheWholeContents) {
  // The reference value of the empty input.
  EXPECT_EQ(frame_id_of({}), (FrameId{0x99AA06D3014798D8, 0x6001C324468D497F}));

  TempDir dir;
  // Larger than one read, so the hash runs over several chunks.
  std::vector<std::uint8_t> contents(5 * (1 << 19) + 3);
  // `i * 31` alone repeats every 256 bytes; `i >> 11` moves the pattern on by one every 2048, so
  // it repeats only after 524288 bytes.
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
  testing::write_bytes(dir / "a.raw", contents);
  testing::write_bytes(dir / "b.raw", contents);
  // One bit in the middle differs in c.raw, well away from both ends of the file.
  contents[contents.size() / 2] ^= 1;
  testing::write_bytes(dir / "c.raw", contents);

  const auto a = identify_file(dir / "b.raw");
  ASSERT_TRUE(a) << a.error();
  // The second flip of the same bit restores the contents that a.raw and b.raw hold.
  contents[contents.size() / 2] ^= 1;
  EXPECT_EQ(*a, frame_id_of(std::as_bytes(std::span(contents))));
  EXPECT_EQ(identify_file(dir / "a.raw"), a);
  EXPECT_NE(identify_file(dir / "c.raw"), a);
}

TEST(FrameId, OnlyRegularFilesNoLargerThanTheLimitAreRead) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.dng").c_str(), 0600), 0);
  EXPECT_EQ(identify_file(dir / "pipe.dng").error(), "not a regular file");  // and does not wait for a writer
  EXPECT_EQ(identify_file(dir.path()).error(), "Is a directory");
  EXPECT_EQ(identify_file(dir / "gone.dng").error(), "No such file or directory");
  // A sparse 20 GiB file is declined at once, before a byte of it is read.
  const auto huge = dir / "huge.dng";
  const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // The shift is done in 64 bits, since 20 * 2^30 does not fit an int.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(std::uint64_t{20} << 30)), 0);
  ::close(fd);
  EXPECT_EQ(identify_file(huge, std::uint64_t{1} << 30).error(),
            "the file holds 21474836480 bytes (20.0 GiB), more than the 1073741824 bytes a picture file may have here");
  EXPECT_FALSE(identify_file(huge).has_value()) << "the default limit is at most 2 GiB";
}

TEST(Memo, ThirtyTwoBytesBigEndian) {
  const FrameId id{0x0102030405060708, 0x090A0B0C0D0E0F10};
  const Memo memo{1234, 1'500'000'000, id};
  // 1234 is 0x04D2 and 1'500'000'000 is 0x59682F00, each padded to eight bytes; the id's key
  // follows.
  EXPECT_EQ(as_vector(memo.bytes()), bytes({0, 0, 0, 0, 0, 0, 0x04, 0xD2, 0, 0, 0, 0, 0x59, 0x68, 0x2F, 0x00,
                                            1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(Memo::from_bytes(memo.bytes()), memo);

  // In two's complement -1 is eight FF bytes, and reading them back must give a negative time
  // again.
  const Memo before_epoch{0, -1, {}};
  const auto b = before_epoch.bytes();
  EXPECT_TRUE(std::all_of(b.begin() + 8, b.begin() + 16, [](std::uint8_t x) { return x == 0xFF; }));
  EXPECT_EQ(Memo::from_bytes(b), before_epoch);
  EXPECT_FALSE(Memo::from_bytes(std::vector<std::uint8_t>(31)));
}

TEST(Memo, ModificationTimesInNanoseconds) {
  struct Case {
    std::int64_t seconds, nanoseconds;
    std::int64_t ns;
  };
  // The nanoseconds count forward from the second even before the epoch: -2 s and 500'000'000 ns
  // make -2'000'000'000 + 500'000'000 = -1'500'000'000.
  const Case cases[] = {
      {0, 0, 0},
      {1, 500'000'000, 1'500'000'000},
      {-1, 999'999'999, -1},  // one nanosecond before the epoch
      {-2, 500'000'000, -1'500'000'000},
      // Wraps instead of failing: 2^63 / 10^9 seconds is past what the count holds.
      {9'223'372'037, 0, static_cast<std::int64_t>(9'223'372'037'000'000'000ull)},
  };
  for (const Case& c : cases) EXPECT_EQ(modified_ns(c.seconds, c.nanoseconds), c.ns) << c.seconds;
  // The nanoseconds must lie in 0 to 999'999'999; these two are the nearest values outside.
  EXPECT_EQ(modified_ns(5, 1'000'000'000).error(), "invalid timestamp");
  EXPECT_EQ(modified_ns(5, -1).error(), "invalid timestamp");
}

TEST(Rendered, TheHashBigEndianThenTheImage) {
  // The image comes first in the braces but last in the stored bytes; with no image the eight hash
  // bytes remain.
  const Rendered empty{{}, 1};
  EXPECT_EQ(empty.stored(), bytes({0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(Rendered::from_stored(empty.stored()), empty);

  // No length is stored: whatever follows the eighth byte is the image, here two bytes of ten.
  const Rendered jpeg{bytes({0xFF, 0xD8}), 0x0102030405060708};
  EXPECT_EQ(jpeg.stored(), bytes({1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xD8}));
  EXPECT_EQ(Rendered::from_stored(jpeg.stored()), jpeg);
  // Seven bytes cannot hold the hash, so nothing is read from them.
  EXPECT_FALSE(Rendered::from_stored(bytes({1, 2, 3, 4, 5, 6, 7})));
}

}  // namespace
}  // namespace talvane::catalogue
