// The release manifest: what reads, what makes the whole document unreadable, and the
// signature that must cover its exact bytes.
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/release_fixture.hpp"

namespace talvane::updater {
namespace {

// Sixty-four lower-case hex digits have the shape the reader accepts. The refusal cases below
// change one thing about this value, or leave it alone so that another field is at fault.
const std::string DIGEST(64, 'a');

// `extra` is pasted in just before the closing brace, so it has to bring its own leading comma, as
// in `, "extra": true`.
std::string entry(const std::string& extra = "") {
  return R"({"url": "https://example.test/t.tar.gz", "sha256": ")" + DIGEST + R"(", "size": 10)" + extra + "}";
}

// Members the reader does not know are skipped, both beside `platforms` and inside a platform
// entry. Absent release notes read as an empty string.
TEST(Manifest, ReadsTheFieldsAndTheArrayForm) {
  // The array form gives its values by position: address, digest, size, unpacked size. Here 7
  // becomes `size` and 70 becomes `unpacked_size`.
  const Result<UpdateManifest> m = read_update_manifest(
      R"({"version": "0.8.0", "release_date": "1 Dec", "unknown": [1, {}],
          "platforms": {"linux-x86_64": )" +
      entry(R"(, "extra": true)") + R"(, "other": ["https://example.test/o", ")" + DIGEST + R"(", 7, 70]}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.8.0");
  EXPECT_EQ(m->release_notes, "");
  const PlatformUpdate* p = m->platform(PLATFORM_KEY);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->url, "https://example.test/t.tar.gz");
  EXPECT_EQ(p->size, 10u);
  EXPECT_EQ(p->unpacked_size, 0u) << "not stated";
  ASSERT_NE(m->platform("other"), nullptr);
  EXPECT_EQ(m->platform("other")->size, 7u);
  EXPECT_EQ(m->platform("other")->unpacked_size, 70u);
  EXPECT_EQ(m->platform(PACKAGE_PLATFORM_KEY), nullptr);

  // A platform key that occurs twice is no error: the later entry wins. A repeated field such as
  // `version` or `url` is refused in the next test.
  const Result<UpdateManifest> twice = read_update_manifest(
      R"({"version": "1.0.0", "release_date": "d", "release_notes": "n", "platforms": {"k": )" + entry() +
      R"(, "k": {"url": "https://example.test/second", "sha256": ")" + DIGEST + R"(", "size": 2}}})");
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->platform("k")->url, "https://example.test/second");
}

TEST(Manifest, RefusesDocumentsThatAreNotWhole) {
  struct Case {
    // By the time it is read this is a whole document. Cases that pass only platform entries have
    // them wrapped by `doc` first.
    std::string platforms_or_document;
    const char* message_part;
  };
  // Supplies valid top-level fields and closes both the `platforms` object and the document, so a
  // wrapped case can fail only through its entries.
  auto doc = [](const std::string& platforms) {
    return R"({"version": "0.8.0", "release_date": "d", "platforms": {)" + platforms + "}}";
  };
  // Each document has one flaw. A bad entry under "other" or "k" refuses the document even though
  // another platform would use it. 1073741825 is one byte above the limit of 1073741824, and zero
  // is refused as a size too.
  const Case cases[] = {
      {R"({"version": "0.8.0", "platforms": {}})", "missing field `release_date`"},
      {R"({"version": "0.8.0", "version": "0.9.0", "release_date": "d", "platforms": {}})",
       "duplicate field `version`"},
      {R"({"version": 8, "release_date": "d", "platforms": {}})", "invalid type"},
      {R"({"version": "0.8.0", "release_date": "d", "platforms": {})", "line 1"},
      {doc(R"("other": {"url": "https://example.test/o", "size": 1})"), "missing field `sha256`"},
      {doc(R"("k": {"url": "https://example.test/o", "sha256": ")" + DIGEST + R"(", "size": -1})"), "invalid"},
      {doc(R"("k": {"url": "https://example.test/o", "sha256": ")" + DIGEST + R"(", "size": "10"})"), "invalid type"},
      {doc(R"("k": {"url": "http://example.test/o", "sha256": ")" + DIGEST + R"(", "size": 1})"), "https"},
      {doc(R"("k": {"url": "https://example.test/a b", "sha256": ")" + DIGEST + R"(", "size": 1})"), "https"},
      {doc(R"("k": {"url": "https://example.test/o", "sha256": ")" + std::string(64, 'A') + R"(", "size": 1})"),
       "lower-case"},
      {doc(R"("k": {"url": "https://example.test/o", "sha256": "abc", "size": 1})"), "64"},
      {doc(R"("k": {"url": "https://example.test/o", "sha256": ")" + DIGEST + R"(", "size": 1073741825})"),
       "size must be"},
      {doc(R"("k": {"url": "https://example.test/o", "sha256": ")" + DIGEST + R"(", "size": 0})"), "size must be"},
      {doc(R"("k": {"url": "https://example.test/o", "sha256": ")" + DIGEST +
           R"(", "size": 1, "unpacked_size": 1073741825})"),
       "unpacked_size must be at most 1073741824 bytes"},
      {doc(R"("k": {"url": "https://example.test/o", "url": "https://x.test/", "sha256": ")" + DIGEST +
           R"(", "size": 1})"),
       "duplicate field `url`"},
  };
  for (const Case& c : cases) {
    const Result<UpdateManifest> m = read_update_manifest(c.platforms_or_document);
    // The assertion comes first because the next line reads the error, which exists only on
    // failure.
    ASSERT_FALSE(m) << c.platforms_or_document;
    EXPECT_NE(m.error().find(c.message_part), std::string::npos) << m.error();
  }
}

TEST(Manifest, OnlyTheReleaseKeysSignatureOfTheExactBytesCounts) {
  const testing::SigningKey release;
  const testing::SigningKey other;
  // This text lacks `release_date` and `platforms`, yet its signature verifies: the check concerns
  // bytes and does not parse them.
  const std::string manifest = R"({"version": "0.8.0"})";
  // The span does not own the bytes. A temporary passed to it, such as a fresh signature, lives
  // until the end of the full expression, which covers the call.
  auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  const std::string signature = release.sign(manifest);
  EXPECT_TRUE(verify_manifest_signature(manifest, bytes(signature), release.public_key()));

  std::string altered = manifest;
  // Index 14 is the first dot of the version, so `0.8.0` becomes `098.0`. The length stays the
  // same and one byte differs.
  altered[14] = '9';
  EXPECT_FALSE(verify_manifest_signature(altered, bytes(signature), release.public_key()));
  EXPECT_FALSE(verify_manifest_signature(manifest, bytes(other.sign(manifest)), release.public_key()));
  std::string flipped = signature;
  // Flipping the lowest bit changes the byte whatever its value was. The signature keeps its
  // length, so the refusal comes from its content.
  flipped[0] = static_cast<char>(flipped[0] ^ 1);
  EXPECT_FALSE(verify_manifest_signature(manifest, bytes(flipped), release.public_key()));
  // A wrong length has its own message, which names the count found, here 63.
  const Status short_one = verify_manifest_signature(manifest, bytes(signature.substr(0, 63)), release.public_key());
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error(), "the signature has 63 bytes, not 64");
}

}  // namespace
}  // namespace talvane::updater
