/*
 * The tests look files up by path in a generated fixture table and check what comes back. A file's
 * data is inflated on its first lookup and later lookups share that buffer, which inflation_count
 * and the data pointers make visible. The last test feeds inflate_raw directly with a stream
 * packed here by zlib.
 */
#include "embedded/embedded.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include "embedded/fixture_files.hpp"

namespace talvane::embedded {
namespace {

std::string text(const EmbeddedFile& f) { return {f.data.begin(), f.data.end()}; }

TEST(EmbeddedSet, LooksUpExactPathsOnly) {
  struct Case {
    const char* path;
    bool found;
  };
  // Letter case, a leading "./" or "/" and a trailing slash all make a path miss, and a folder
  // alone is no entry. A backslash is the one variation that is accepted.
  const Case cases[] = {
      {"kodak_2383.json", true},
      {"Kodak_2383.json", false},
      {"./kodak_2383.json", false},
      {"kodak_2383", false},
      {"", false},
      {"/kodak_2383.json", false},
      {"kodak_2383.json/", false},
      {"durst_digital_light/filter_c.csv", true},
      {"durst_digital_light\\filter_c.csv", true},
      {"durst_digital_light", false},
      {"kodak_vision3_500t.json", true},
      {"kodak_vision3_50d.json", true},
  };
  for (const auto& c : cases) EXPECT_EQ(FIXTURE_FILES.get(c.path).has_value(), c.found) << c.path;
}

TEST(EmbeddedSet, TableIsSortedBytewise) {
  const auto entries = FIXTURE_FILES.entries();
  ASSERT_GE(entries.size(), 5u);
  // The strict comparison rules out duplicate paths as well.
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].path, entries[i].path);
  // '0' sorts before 'd'.
  std::vector<std::string_view> paths;
  for (const auto& e : entries) paths.push_back(e.path);
  // Both names share "kodak_vision3_50", so the next character decides their order.
  auto a = std::find(paths.begin(), paths.end(), "kodak_vision3_500t.json");
  auto b = std::find(paths.begin(), paths.end(), "kodak_vision3_50d.json");
  ASSERT_NE(a, paths.end());
  ASSERT_NE(b, paths.end());
  EXPECT_LT(a, b);
}

TEST(EmbeddedSet, ReturnsTheFileWithItsHashAndTimes) {
  const auto backslash = FIXTURE_FILES.get("durst_digital_light\\filter_c.csv");
  const auto slash = FIXTURE_FILES.get("durst_digital_light/filter_c.csv");
  ASSERT_TRUE(backslash && slash);
  // Equal pointers show that both spellings reach one buffer and not two copies.
  EXPECT_EQ(backslash->data.data(), slash->data.data());
  EXPECT_EQ(text(*slash).substr(0, 4), "380,");

  const auto f = FIXTURE_FILES.get("kodak_2383.json");
  ASSERT_TRUE(f);
  EXPECT_EQ(text(*f), "{\"stock\":\"kodak_2383\"}\n");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // The hash is that of the inflated content, not of the packed bytes.
  SHA256(f->data.data(), f->data.size(), digest);
  EXPECT_TRUE(std::equal(f->hash.begin(), f->hash.end(), digest));
  ASSERT_TRUE(f->last_modified && f->created);
  EXPECT_EQ(*f->last_modified, *f->created);
  EXPECT_GT(*f->last_modified, 1'500'000'000u);
}

TEST(EmbeddedSet, SecondLookupReusesTheBuffer) {
  const auto first = FIXTURE_FILES.get("kodak_vision3_50d.json");
  // Read after the first lookup, so the test holds whether or not another test has already
  // inflated this file.
  const std::size_t inflated = inflation_count();
  const auto second = FIXTURE_FILES.get("kodak_vision3_50d.json");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->data.data(), second->data.data());
  EXPECT_EQ(inflation_count(), inflated);
}

TEST(EmbeddedSet, ConcurrentFirstLookupsInflateOnce) {
  const auto& entry = *std::find_if(FIXTURE_FILES.entries().begin(), FIXTURE_FILES.entries().end(),
                                    [](const EmbeddedEntry& e) { return e.path == "durst_digital_light/filter_m.csv"; });
  // Looks at the blob through the table entry, because get() would inflate it and spoil the test.
  ASSERT_FALSE(entry.blob->is_decompressed()) << "no other test may touch this file";
  const std::size_t before = inflation_count();
  // Sized before the threads start, so each one writes its own element without a lock; the
  // elements are read only after the joins.
  std::vector<const std::uint8_t*> seen(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = FIXTURE_FILES.get("durst_digital_light/filter_m.csv")->data.data(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(inflation_count(), before + 1);
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(InflateRaw, RefusesDamagedAndTruncatedStreams) {
  std::string input(10000, 'x');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + (i * 7919) % 26);
  // Negative window bits make zlib write raw deflate data, without the zlib header and checksum.
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the worst case, so a single call with Z_FINISH reaches the end of
  // the stream.
  std::vector<std::uint8_t> packed(deflateBound(&z, input.size()));
  z.next_in = reinterpret_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  deflateEnd(&z);

  const auto whole = inflate_raw(packed);
  ASSERT_TRUE(whole);
  EXPECT_EQ(std::string(whole->begin(), whole->end()), input);
  // Half a stream never reaches its end, and must give an error rather than the part inflated so
  // far.
  EXPECT_FALSE(inflate_raw(std::span(packed).first(packed.size() / 2)));
  // The low bits of 0xff announce a last block of the reserved type 3, which no deflate stream may
  // contain.
  std::vector<std::uint8_t> junk(64, 0xff);
  EXPECT_FALSE(inflate_raw(junk));
}

}  // namespace
}  // namespace talvane::embedded
