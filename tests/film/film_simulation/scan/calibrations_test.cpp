/*
 * Checks the helpers that turn a stock profile into calibration inputs: the re-developed profile,
 * the print exposure correction for mid-grey, the log exposure of a mid-grey patch, and constant
 * frames. Profiles come from the library loader through library_profile and are shared as const,
 * so a test that needs a distorted profile copies it first and edits the copy. Expected values
 * come from a second route to the same result, such as a direct develop_paper call or an
 * explicitly named light, or from the sign of a shift worked out by hand.
 */
#include "film_simulation/scan/calibrations.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/film/chemistry.hpp"

namespace talvane::film_simulation {
namespace {

// A failed load becomes a null pointer and its error text is dropped, so each test asserts the
// pointer before it dereferences it.
std::shared_ptr<const film_data::Profile> library_profile(std::string_view id) {
  auto p = film_data::load_profile(id);
  return p ? std::make_shared<const film_data::Profile>(std::move(*p)) : nullptr;
}

// Equal value by value, a NaN equal to a NaN.
bool same_values(const std::vector<float>& a, const std::vector<float>& b) {
  // The loop indexes b by a's length, so unequal sizes have to be turned away first.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  return true;
}

TEST(DevelopedProfile, RebuildsTheCurvesAndCopiesEverythingElse) {
  const auto paper = library_profile("kodak_supra_endura");
  ASSERT_TRUE(paper);
  ChemistryParams chemistry;
  // A gamma factor other than 1 moves the curves away from the stored ones; without it the
  // EXPECT_FALSE below could not tell rebuilding from copying.
  chemistry.gamma_factor = 1.2f;
  const film_data::Profile developed = developed_profile(*paper, chemistry);
  // The same model, axis and chemistry go straight to develop_paper, so this test covers how
  // developed_profile passes them on, not the curve maths itself.
  const DevelopedCurves expected = develop_paper(paper->data.density_curves_model, paper->data.log_exposure,
                                                 chemistry, false);
  EXPECT_TRUE(same_values(developed.data.density_curves.values, expected.density_curves.values));
  EXPECT_TRUE(same_values(developed.data.density_curves_layers.values, expected.density_curves_layers.values));
  EXPECT_FALSE(same_values(developed.data.density_curves.values, paper->data.density_curves.values));
  EXPECT_EQ(developed.info.stock, paper->info.stock);
  // Compared with plain ==, so a NaN on the exposure axis would fail here, while the same_values
  // checks accept a NaN that sits in both profiles.
  EXPECT_EQ(developed.data.log_exposure, paper->data.log_exposure);
  EXPECT_TRUE(same_values(developed.data.channel_density.values, paper->data.channel_density.values));
  EXPECT_TRUE(same_values(developed.data.log_sensitivity.values, paper->data.log_sensitivity.values));
  EXPECT_TRUE(same_values(developed.data.base_density, paper->data.base_density));
}

TEST(MidgrayExposureFactor, NoCorrectionKeepsTheExposure) {
  const auto paper = library_profile("kodak_supra_endura");
  ASSERT_TRUE(paper);
  // Slope 1 and offset 0 map 0.184 to itself, and the factor has to come out as exactly 1, not
  // merely close.
  EXPECT_EQ(midgray_exposure_factor(*paper, 1.0f, 0.0f), 1.0f);
}

// The correction brightens what it maps to 0.184 when it is steeper or lifts black, so
// the grey must print denser (more exposure on a negative paper); a lowered black wants
// it lighter.
TEST(MidgrayExposureFactor, MovesTheExposureTowardsTheDensityTheCorrectionWants) {
  const auto paper = library_profile("kodak_supra_endura");
  ASSERT_TRUE(paper);
  // Slope 2 asks for a transmittance of 0.184 / 2 = 0.092, density 1.04 instead of 0.74. Offset
  // 0.05 asks for 0.134, density 0.87, and offset -0.05 for 0.234, density 0.63, hence the factor
  // below 1.
  EXPECT_GT(midgray_exposure_factor(*paper, 2.0f, 0.0f), 1.05f);
  EXPECT_GT(midgray_exposure_factor(*paper, 1.0f, 0.05f), 1.03f);
  EXPECT_LT(midgray_exposure_factor(*paper, 1.0f, -0.05f), 0.97f);
}

TEST(MidgrayExposureFactor, AnUnmeasuredBaseCountsAsZero) {
  auto paper = library_profile("kodak_supra_endura");
  ASSERT_TRUE(paper);
  film_data::Profile nan_base = *paper;
  film_data::Profile zero_base = *paper;
  for (float& v : nan_base.data.base_density) v = std::numeric_limits<float>::quiet_NaN();
  for (float& v : zero_base.data.base_density) v = 0.0f;
  // The correction must not be the identity: that gives 1 whatever the base is, and the comparison
  // would prove nothing. A NaN that leaked through would fail too, since it equals nothing.
  EXPECT_EQ(midgray_exposure_factor(nan_base, 1.5f, -0.01f), midgray_exposure_factor(zero_base, 1.5f, -0.01f));
}

// (0.184 − offset) / slope must be a positive transmittance; otherwise the density is
// not a number and the factor would silently read as 0.
TEST(MidgrayExposureFactor, ACorrectionThatReachesNoDensityKeepsTheExposureAndWarns) {
  const auto paper = library_profile("kodak_supra_endura");
  ASSERT_TRUE(paper);
  struct Case {
    float slope, offset;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In order, the transmittances are 0, -0.116, -0.184 and NaN. The first is the boundary case:
  // exactly zero already has no finite density.
  for (const Case c : {Case{1.0f, 0.184f}, Case{1.0f, 0.3f}, Case{-1.0f, 0.0f}, Case{nan, 0.0f}}) {
    ::testing::internal::CaptureStderr();
    const float f = midgray_exposure_factor(*paper, c.slope, c.offset);
    // Ends the capture started in this pass. Each case therefore has to print its own warning, and
    // the next pass can start a new capture.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(f, 1.0f) << c.slope << " " << c.offset;
    EXPECT_NE(err.find("WARNING"), std::string::npos) << err;
  }
}

TEST(MidgrayLogExposure, ExposesUnderTheReferenceLightUnlessANameIsGiven) {
  const auto film = library_profile("kodak_gold_200");
  ASSERT_TRUE(film);
  const auto compression = InputCompression::TowardLocus;
  auto reference = midgray_log_exposure(*film, std::nullopt, true, compression);
  auto named = midgray_log_exposure(*film, film->info.reference_illuminant, true, compression);
  auto d65 = midgray_log_exposure(*film, "D65", true, compression);
  ASSERT_TRUE(reference && named && d65) << reference.error();
  EXPECT_EQ(*reference, *named);
  // Guards against a light name that is accepted but ignored; one differing channel is enough to
  // pass.
  EXPECT_NE(*reference, *d65);
  for (float l : *reference) EXPECT_TRUE(std::isfinite(l));

  auto bad = midgray_log_exposure(*film, "moonlight", true, compression);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("Unknown illuminant moonlight"), std::string::npos) << bad.error();
}

TEST(MidgrayLogExposure, AnUnexposedLayerIsAnError) {
  auto film = library_profile("kodak_gold_200");
  ASSERT_TRUE(film);
  film_data::Profile blind = *film;
  auto& s = blind.data.log_sensitivity;
  // A log sensitivity of minus infinity is a sensitivity of zero. Values are stored band by band,
  // so stepping by cols with offset 0 blinds channel 0 alone, the channel the error must name.
  for (std::size_t band = 0; band < s.rows; ++band) s.values[band * s.cols + 0] = -std::numeric_limits<float>::infinity();
  auto out = midgray_log_exposure(blind, std::nullopt, false, InputCompression::Off);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "'kodak_gold_200' gives midgray no channel-0 exposure");
}

TEST(CalibrationFrames, FilledAndUniformFramesHoldTheirValues) {
  // The arguments are height, then width: 2, 3 gives two rows of three, the reverse of
  // HostFrame::zeros.
  const HostFrame zeros = filled_frame(2, 3, 0.0f);
  const HostFrame grey = filled_frame(2, 3, MIDGRAY);
  const HostFrame rgb = uniform_frame(1, 2, {1.0f, 2.0f, 3.0f});
  EXPECT_EQ(zeros.height(), 2u);
  EXPECT_EQ(zeros.width(), 3u);
  for (float v : zeros.values()) EXPECT_EQ(v, 0.0f);
  for (float v : grey.values()) EXPECT_EQ(v, MIDGRAY);
  EXPECT_EQ(std::vector<float>(rgb.values().begin(), rgb.values().end()),
            (std::vector<float>{1.0f, 2.0f, 3.0f, 1.0f, 2.0f, 3.0f}));
}

}  // namespace
}  // namespace talvane::film_simulation
