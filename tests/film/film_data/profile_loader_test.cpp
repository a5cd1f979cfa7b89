/*
 * Checks that load_profile finds a stock by its exact id and returns either a parsed profile or an
 * error text. It also checks nan_tokens_to_null, which rewrites NaN, a token JSON does not allow,
 * as null. Most loads name the fixture set, while the one-argument overload searches the library's
 * own stocks.
 */
#include "film_data/profile_loader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "embedded/profile_fixtures.hpp"

namespace talvane::film_data {
namespace {

const embedded::EmbeddedSet& fixtures() { return embedded::PROFILE_FIXTURES; }

TEST(ProfileLoader, LoadsStocksOfTheSet) {
  const auto negative = load_profile(fixtures(), "tiny_negative");
  ASSERT_TRUE(negative) << negative.error();
  EXPECT_EQ(negative->info.stock, "tiny_negative");
  // Every NaN of the text is replaced, wherever it stands.
  EXPECT_EQ(negative->info.name, "Tiny nullo Negative");
  // A null in the number data has to load as a float NaN, so the gap is kept.
  EXPECT_TRUE(std::isnan(negative->data.base_density[0]));

  const auto slide = load_profile(fixtures(), "tiny_slide");
  ASSERT_TRUE(slide) << slide.error();
  EXPECT_EQ(slide->info.type, ProfileType::Positive);

  // Two loads give two equal, independent profiles.
  const auto again = load_profile(fixtures(), "tiny_negative");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data.density_curves.values, negative->data.density_curves.values);
  // Different buffers with equal values show that the loads share no curve storage.
  EXPECT_NE(again->data.density_curves.values.data(), negative->data.density_curves.values.data());
}

TEST(ProfileLoader, ReportsWhatWentWrong) {
  struct Case {
    const char* id;
    const char* error;
  };
  // The first four ids fail at lookup; the last two are found but fail at decoding and at parsing.
  const Case cases[] = {
      {"tiny_neg", "Stock 'tiny_neg' not found"},  // a prefix of an id
      {"Tiny_Negative", "Stock 'Tiny_Negative' not found"},
      {"tiny_negative.json", "Stock 'tiny_negative.json' not found"},
      {"", "Stock '' not found"},
      {"not_utf8", "Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 43"},
      {"broken", "Failed to parse profile 'broken': EOF while parsing an object at line 4 column 0"},
  };
  for (const auto& c : cases) {
    const auto p = load_profile(fixtures(), c.id);
    // error() is read only on failure, so an unexpected success shows up as "loaded".
    EXPECT_EQ(p ? "loaded" : p.error(), c.error) << c.id;
  }
  // The library knows no such stock, whether or not it is built in yet.
  EXPECT_EQ(load_profile("no_such_stock").error(), "Stock 'no_such_stock' not found");
}

TEST(ProfileLoader, TurnsNanTokensIntoNull) {
  struct Case {
    const char* text;
    const char* replaced;
  };
  // Matching is case-sensitive and runs left to right without overlap: in "NaNaN" the first three
  // characters are used up, leaving "aN".
  const Case cases[] = {
      {"[NaN, 1.0, NaN]", "[null, 1.0, null]"},
      {"NaNaN", "nullaN"},
      {"NNaNN", "NnullN"},
      {"nan NAN Nan", "nan NAN Nan"},
      {"\"NaNo\"", "\"nullo\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nan_tokens_to_null(c.text), c.replaced) << c.text;
}

}  // namespace
}  // namespace talvane::film_data
