// Previews and renders under a picture's id, and the hash that keys a render to a look.
#include "catalogue/previews.hpp"

#include <gtest/gtest.h>

#include <set>

#include "catalogue/catalogue_fixture.hpp"

namespace talvane::catalogue {
namespace {

using settings::ModuleId;
using testing::CatalogueTest;
using testing::id_of;
using testing::RawStore;

TEST_F(CatalogueTest, PreviewsAndRendersAreStoredAndReplaced) {
  std::shared_ptr<Catalogue> catalogue = open();
  const FrameId a = id_of(1), b = id_of(2);
  EXPECT_EQ(get_preview(*catalogue, a).value(), std::nullopt);
  EXPECT_EQ(get_render(*catalogue, a).value(), std::nullopt);

  ASSERT_TRUE(put_preview(*catalogue, a, Bytes{1, 2, 3}));
  ASSERT_TRUE(put_preview(*catalogue, a, Bytes{4}));
  ASSERT_TRUE(put_preview(*catalogue, b, Bytes{}));
  EXPECT_EQ(get_preview(*catalogue, a).value(), Bytes{4});
  EXPECT_EQ(get_preview(*catalogue, b).value(), Bytes{});

  ASSERT_TRUE(put_render(*catalogue, a, Rendered{{0xFF, 0xD8}, 0x0102030405060708}));
  ASSERT_TRUE(put_render(*catalogue, b, Rendered{{}, 1}));
  EXPECT_EQ(get_render(*catalogue, a).value(), (Rendered{{0xFF, 0xD8}, 0x0102030405060708}));
  EXPECT_EQ(get_render(*catalogue, b).value(), (Rendered{{}, 1}));
  RawStore raw(file);
  EXPECT_EQ(raw.value("renders", a), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\xFF\xD8", 10));
  EXPECT_EQ(raw.value("renders", b), std::string("\0\0\0\0\0\0\0\x01", 8));
  EXPECT_EQ(raw.count("previews"), 2u);
}

// A value over the store's limit is refused with a store error and the earlier value
// stays; a render's eight hash bytes count towards its value.
TEST_F(CatalogueTest, AValueOverTheStoresLimitIsRefusedAndTheOldOneKept) {
  StoreOptions options;
  options.value_limit = 100;
  std::shared_ptr<Catalogue> catalogue = open(options);
  const FrameId a = id_of(1);
  const Bytes kept{7};
  ASSERT_TRUE(put_preview(*catalogue, a, kept));
  ASSERT_TRUE(put_render(*catalogue, a, Rendered{kept, 3}));
  struct Case {
    std::size_t preview, render;
    bool fits;
  };
  for (const Case c : {Case{100, 92, true}, Case{101, 93, false}}) {
    SCOPED_TRACE(c.preview);
    const CatalogueStatus preview = put_preview(*catalogue, a, Bytes(c.preview, 1));
    const CatalogueStatus render = put_render(*catalogue, a, Rendered{Bytes(c.render, 2), 4});
    EXPECT_EQ(preview.has_value(), c.fits);
    EXPECT_EQ(render.has_value(), c.fits);
    if (c.fits) {
      ASSERT_TRUE(put_preview(*catalogue, a, kept));
      ASSERT_TRUE(put_render(*catalogue, a, Rendered{kept, 3}));
      continue;
    }
    ASSERT_FALSE(preview);
    ASSERT_FALSE(render);
    EXPECT_EQ(preview.error().kind, CatalogueError::Kind::Store);
    EXPECT_EQ(preview.error().message,
              "the catalogue could not be written: a value of 101 bytes is over the store's limit of 100 bytes");
    EXPECT_EQ(render.error().kind, CatalogueError::Kind::Store);
    EXPECT_EQ(get_preview(*catalogue, a).value(), kept);
    EXPECT_EQ(get_render(*catalogue, a).value(), (Rendered{kept, 3}));
  }
}

// The hash of a look is SipHash-1-3 (zero keys) over 01, then per module in ModuleId
// order its number as a u64 little-endian, its compact JSON text and FF; 00 alone for no
// look. The digests were computed apart from the program, over the bytes written out by
// hand (Python's siphash13 with a zero seed, and OpenSSL's SIPHASH with one compression
// and three finalisation rounds, agreeing).
TEST(LookHash, IsTheDigestOfTheModulesNumbersAndCompactJson) {
  auto object = [](std::vector<json::Object::Member> members) {
    return json::Value(json::Object::from_members(std::move(members)));
  };
  struct Case {
    const char* what;  // the bytes hashed
    std::optional<Look> look;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {"00", std::nullopt, 0x68a914128e01e473},
      {"01", Look{}, 0x44bc103b1f8540ed},
      {R"(01 0d00000000000000 {"amount":0.5} ff)", Look{{ModuleId::grain, object({{"amount", 0.5}})}},
       0x10f6d7b8dcd016c9},
      {R"(01 0100000000000000 {"a":1.0,"b":2} ff 0900000000000000 "portra" ff)",
       Look{{ModuleId::film_stock, "portra"}, {ModuleId::crop, object({{"b", 2}, {"a", 1.0}})}}, 0x8c10a357de5d578e},
      {R"(01 0d00000000000000 {"x":[1,true,null],"y":{"z":"é"}} ff)",
       Look{{ModuleId::grain,
             object({{"y", object({{"z", "\u00e9"}})}, {"x", json::Array{1, true, json::Value()}}})}},
       0xd730be07bc79df17},
  };
  for (const Case& c : cases) EXPECT_EQ(look_hash(c.look), c.digest) << c.what;
}

TEST(LookHash, ChangesWithWhatTheLookHolds) {
  auto object = [](std::vector<json::Object::Member> members) {
    return json::Value(json::Object::from_members(std::move(members)));
  };
  const std::optional<Look> looks[] = {
      std::nullopt,
      Look{},
      Look{{ModuleId::grain, object({{"strength", 0.5}})}},
      Look{{ModuleId::grain, object({{"strength", 0.25}})}},
      Look{{ModuleId::grain, object({{"size", 0.5}})}},
      Look{{ModuleId::crop, object({{"strength", 0.5}})}},
      Look{{ModuleId::grain, object({{"strength", 1}})}},
      Look{{ModuleId::grain, object({{"strength", 1.0}})}},  // a number of another kind
      Look{{ModuleId::film_stock, "portra"}},
      Look{{ModuleId::film_stock, "portr"}, {ModuleId::grain, json::Value("a")}},
      Look{{ModuleId::film_stock, json::Array{1, 2}}},
      Look{{ModuleId::film_stock, json::Array{json::Array{1}, 2}}},
  };
  std::set<std::uint64_t> hashes;
  for (const auto& look : looks) hashes.insert(look_hash(look));
  EXPECT_EQ(hashes.size(), std::size(looks));
  // Member order in the text does not matter: the look's values hold their keys sorted.
  EXPECT_EQ(look_hash(Look{{ModuleId::grain, object({{"a", 1}, {"b", 2}})}}),
            look_hash(Look{{ModuleId::grain, object({{"b", 2}, {"a", 1}})}}));
}

}  // namespace
}  // namespace talvane::catalogue
