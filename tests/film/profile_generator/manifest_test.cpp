/*
 * Checks how a stock's TOML manifest becomes a typed record and how an illuminant's name becomes a
 * spectrum of 81 bands. The parsing tests start from one valid text of required keys, change or
 * extend it, write it to a temporary folder and parse it from there. A bad manifest comes back as
 * an error whose text names the file and the problem, with separate wording for files that cannot
 * be read and files that cannot be parsed. The illuminant lookup does not fail: it warns on the
 * stream it is given and returns D50.
 */
#include "profile_generator/manifest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <sstream>

#include <fmt/format.h>

#include "support/temp_dir.hpp"

namespace talvane::profile_generator {
namespace {

using testing::TempDir;
using testing::write_text;

constexpr std::string_view REQUIRED =
    "name = \"Kodak Test 100\"\ntype = \"negative\"\nuse = \"still\"\nantihalation = \"strong\"\n"
    "densitometer = \"status_M\"\nreference_illuminant = \"D55\"\n";

// The required keys with one line replaced (or removed, when `with` is empty).
std::string replacing(std::string_view key, std::string_view with) {
  std::string text(REQUIRED);
  const std::size_t at = text.find(std::string(key) + " = ");
  const std::size_t end = text.find('\n', at);
  // The newline goes with the line, so a removed key leaves no blank line behind. The key must be
  // one of those in REQUIRED: otherwise `at` is npos and replace() throws.
  text.replace(at, end - at + 1, with.empty() ? "" : std::string(with) + "\n");
  return text;
}

TEST(StockManifest, RequiredKeysAndDefaults) {
  TempDir dir;
  write_text(dir / "manifest.toml", std::string(REQUIRED));
  const auto m = parse_stock_manifest(dir / "manifest.toml");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->name, "Kodak Test 100");
  EXPECT_EQ(m->use, film_data::ProfileUse::Still);
  EXPECT_EQ(m->antihalation, film_data::Antihalation::Strong);
  EXPECT_EQ(m->log_sensitivity_density_over_min, 0.2);
  EXPECT_EQ(m->data_trustability, 1.0);
  // The optional keys are joined with ||, so a single one that is set without being in the file
  // fails the check.
  EXPECT_FALSE(m->viewing_illuminant || m->dye_density_cmy_donor || m->log_sensitivity_donor ||
               m->density_curves_donor || m->dye_density_min_mid_donor || m->target_paper || m->align_mid_exp);
}

TEST(StockManifest, OptionalKeysNumbersAndUnknownKeys) {
  TempDir dir;
  // `use` is replaced and not appended, because TOML refuses a repeated key. The two keys the
  // parser does not know, antihalation_note and notes, must not cause an error.
  write_text(dir / "manifest.toml",
             replacing("use", "use = \"cine\"") +
                 "antihalation_note = 3\nnotes = \"ignored\"\ndata_trustability = 1\n"
                 "log_sensitivity_density_over_min = 1.0\ntarget_paper = \"kodak_2383\"\n"
                 "dye_density_cmy_donor = \"kodak_vision3_250d\"\nalign_mid_exp = \"g\"\n");
  const auto m = parse_stock_manifest(dir / "manifest.toml");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->use, film_data::ProfileUse::Cine);
  EXPECT_EQ(m->data_trustability, 1.0);  // an integer reads as a double
  EXPECT_EQ(m->log_sensitivity_density_over_min, 1.0);
  EXPECT_EQ(m->target_paper, "kodak_2383");
  EXPECT_EQ(m->dye_density_cmy_donor, "kodak_vision3_250d");
  EXPECT_EQ(m->align_mid_exp, "g");
}

TEST(StockManifest, RefusedManifestsNameTheProblem) {
  struct Case {
    std::string text;
    std::string message_part;
  };
  const Case cases[] = {
      {replacing("use", ""), "missing field `use`"},
      {replacing("antihalation", ""), "missing field `antihalation`"},
      {replacing("densitometer", ""), "missing field `densitometer`"},
      {replacing("reference_illuminant", ""), "missing field `reference_illuminant`"},
      {replacing("name", "name = 5"), "invalid type: integer `5`, expected a string for key `name`"},
      {std::string(REQUIRED) + "data_trustability = \"high\"\n", "expected a number for key `data_trustability`"},
      {std::string(REQUIRED) + "target_paper = 1.5\n", "expected a string for key `target_paper`"},
      {replacing("use", "use = \"Still\""), "unknown variant `Still`, expected `still` or `cine`"},
      {replacing("antihalation", "antihalation = \"none\""),
       "unknown variant `none`, expected one of `strong`, `weak`, `no`"},
      {std::string(REQUIRED) + "name = \"twice\"\n", "line 7"},  // TOML refuses a repeated key
      {std::string(REQUIRED) + "broken = \n", "line 7"},
  };
  TempDir dir;
  const auto path = dir / "manifest.toml";
  for (const Case& c : cases) {
    write_text(path, c.text);
    const auto m = parse_stock_manifest(path);
    // Stops at the first manifest that is accepted, since the lines below need an error to look
    // at.
    ASSERT_FALSE(m) << c.message_part;
    EXPECT_TRUE(m.error().starts_with("Failed to parse " + path.string() + ": ")) << m.error();
    EXPECT_NE(m.error().find(c.message_part), std::string::npos) << m.error();
  }
}

TEST(StockManifest, UnreadableFilesFailToRead) {
  TempDir dir;
  const auto missing = parse_stock_manifest(dir / "none.toml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to read " + (dir / "none.toml").string() + ": No such file or directory");

  // The byte E9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence, which
  // the closing quote breaks. Such a file counts as unreadable, not as a parse error.
  write_text(dir / "latin1.toml", std::string(REQUIRED) + "comment = \"caf\xe9\"\n");
  const auto latin1 = parse_stock_manifest(dir / "latin1.toml");
  ASSERT_FALSE(latin1);
  EXPECT_TRUE(latin1.error().starts_with("Failed to read " + (dir / "latin1.toml").string() + ": ")) << latin1.error();
}

TEST(IlluminantFromName, NamesMapExactlyAndOthersFallBackToD50) {
  std::ostringstream quiet;
  const auto d50 = illuminant_from_name("D50", quiet);
  EXPECT_EQ(illuminant_from_name("Incandescent", quiet), illuminant_from_name("T", quiet));
  EXPECT_NE(illuminant_from_name("T", quiet), d50);
  EXPECT_NE(illuminant_from_name("TH-KG3-L", quiet), d50);
  EXPECT_EQ(quiet.str(), "");

  // Near misses are unknown names too: the match is case-sensitive, and TH-KG3 does not stand in
  // for TH-KG3-L.
  for (const char* name : {"d50", "D75", "BB3200", "TH-KG3"}) {
    std::ostringstream err;
    EXPECT_EQ(illuminant_from_name(name, err), d50) << name;
    EXPECT_EQ(err.str(), fmt::format("Warning: unknown illuminant '{}', falling back to D50\n", name));
  }
  for (const char* name : {"D50", "D55", "D65", "T", "TH-KG3-L", "K75P"}) {
    const auto s = illuminant_from_name(name, quiet);
    EXPECT_NEAR(std::accumulate(s.begin(), s.end(), 0.0) / 81.0, 1.0, 1e-6) << name;
  }
}

}  // namespace
}  // namespace talvane::profile_generator
