/*
 * Tests how a colour table becomes a .cube file and how colours are converted on either side of
 * the film render. cube_text makes the text and write_cube puts it on disk, and the two are
 * compared for identical content. to_working_rgb takes input code values to the film's working
 * space, and from_rendered_rgb takes rendered values to the chosen output encoding and gamut. The
 * last test covers the choice of folder, which depends on HOME; it changes that variable for the
 * whole process and puts it back at the end.
 */
#include "lut_export/lut_export.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace talvane::lut_export {
namespace {

using settings::Gamut;
using settings::InputGamma;
using settings::OutputGamma;

TEST(CubeText, HeaderThenOneLinePerNodeWithSixDecimals) {
  std::vector<Rgb> colours(17 * 17 * 17, Rgb{0.5f, 1.0f, 0.0625f});
  // Each of these would print badly with six decimals: -1e-9 rounds to a zero that keeps its minus
  // sign, just like -0.0, and a nan would print as a word.
  colours[1] = {-0.0f, -1e-9f, std::nanf("")};
  const std::string text = cube_text("t", 17, colours);
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // Four header lines are followed by 17 x 17 x 17 = 4913 nodes.
  ASSERT_EQ(lines.size(), 4u + 4913u);
  EXPECT_EQ(lines[0], "TITLE \"t\"");
  EXPECT_EQ(lines[1], "LUT_3D_SIZE 17");
  EXPECT_EQ(lines[2], "DOMAIN_MIN 0.0 0.0 0.0");
  EXPECT_EQ(lines[3], "DOMAIN_MAX 1.0 1.0 1.0");
  EXPECT_EQ(lines[4], "0.500000 1.000000 0.062500");
  EXPECT_EQ(lines[5], "0.000000 0.000000 0.000000") << "no negative zero, no nan";
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

TEST(CubeText, TitleLosesControlCharactersAndQuotesButKeepsAccents) {
  const std::vector<Rgb> colours(8, Rgb{});
  // The literal is split after \x7f and \x85 because a hex escape would otherwise swallow the
  // letter d or e that follows. The bytes c2 85 are one control character in UTF-8 and go as a
  // pair, while c3 a9 is an accented letter and stays.
  const std::string text = cube_text("a\"b\nc\x7f" "d\xc2\x85" "e \xc3\xa9t\xc3\xa9", 2, colours);
  // Had the line break inside the title survived, this first line would stop after "ab".
  EXPECT_EQ(text.substr(0, text.find('\n')), "TITLE \"abcde \xc3\xa9t\xc3\xa9\"");
}

TEST(WriteCube, CreatesTheFolderAndReportsWhatItCannotWrite) {
  const auto dir = std::filesystem::temp_directory_path() / "talvane_cube_test";
  std::filesystem::remove_all(dir);
  const std::vector<Rgb> colours(8, Rgb{0.25f, 0.5f, 0.75f});
  ASSERT_TRUE(write_cube(dir / "deep" / "a.cube", "x", 2, colours));
  std::ifstream in(dir / "deep" / "a.cube");
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), cube_text("x", 2, colours));

  // The temporary stream closes at the end of the statement, so a regular file now stands where
  // the next path needs a folder.
  std::ofstream(dir / "file") << "x";
  const auto bad = write_cube(dir / "file" / "a.cube", "x", 2, colours);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("cannot create " + (dir / "file").string() + ": ")) << bad.error();

  // The path is named once; an empty one is said to be empty.
  const auto special = write_cube("/dev/null", "x", 2, colours);
  ASSERT_FALSE(special);
  // The device exists and can be opened for writing, so it is refused for its kind.
  EXPECT_EQ(special.error(), "cannot write /dev/null: not a regular file");
  const auto empty = write_cube("", "x", 2, colours);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "no file to write: the path is empty");
  std::filesystem::remove_all(dir);
}

TEST(ColourSpaces, Rec709InputIsTheWorkingMatrixAlone) {
  // Linear-branch code value of DaVinci Intermediate, and its neighbour on the log branch.
  const double edge = 0.02740668;
  // The edge itself still belongs to the linear branch; the next double above it already takes the
  // logarithmic one.
  EXPECT_DOUBLE_EQ(decode_input(InputGamma::DaVinciIntermediate, edge), edge / 10.44426855);
  const double next = std::nextafter(edge, 1.0);
  EXPECT_DOUBLE_EQ(decode_input(InputGamma::DaVinciIntermediate, next), std::exp2(next / 0.07329248 - 7.0) - 0.0075);

  // The code value that decodes to 0.18 reaches the matrix as 0.184 in each channel; the
  // working matrix's rows each sum to 1, so a grey stays 0.184.
  const double code = (std::log2(0.18 + 0.0075) + 7.0) * 0.07329248;
  const float c = static_cast<float>(code);
  const Rgb w = to_working_rgb(Gamut::Rec709, InputGamma::DaVinciIntermediate, {c, c, c});
  for (float v : w) EXPECT_NEAR(v, 0.184f, 2e-5f);
  // A red-only code: the other channels decode to the black level, so the first column
  // of the working matrix shows through the difference against a black code.
  const Rgb red = to_working_rgb(Gamut::Rec709, InputGamma::DaVinciIntermediate, {c, 0.0f, 0.0f});
  const Rgb black = to_working_rgb(Gamut::Rec709, InputGamma::DaVinciIntermediate, {0.0f, 0.0f, 0.0f});
  // The code is about 0.336 and decodes to 0.18, which the grey scale lifts to 0.184. Code 0
  // decodes to 0, so dividing by this value leaves the matrix entry: red rises by about 0.0974,
  // and 0.0974 / 0.184 is 0.529.
  const float lin = static_cast<float>(decode_input(InputGamma::DaVinciIntermediate, c)) * kGreyScale;
  EXPECT_NEAR((red[0] - black[0]) / lin, 0.529280f, 1e-5f);
  EXPECT_NEAR((red[1] - black[1]) / lin, 0.098366f, 1e-5f);
  EXPECT_NEAR((red[2] - black[2]) / lin, 0.016875f, 1e-5f);
}

TEST(ColourSpaces, PrimaryMatrixMapsWhiteToD65AndGamutsRoundTrip) {
  const auto m = gamut_to_xyz(Gamut::Rec709);
  // The second row gives luminance, and white, the sum of the three primaries, must have luminance
  // 1.
  EXPECT_NEAR(m[1][0] + m[1][1] + m[1][2], 1.0, 1e-12);
  EXPECT_NEAR(m[0][0], 0.4123908, 1e-6);  // the sRGB standard's matrix
  EXPECT_NEAR(m[1][1], 0.7151688, 1e-6);
  for (auto g : {Gamut::DaVinciWideGamut, Gamut::CanonCinemaGamut, Gamut::Rec2020, Gamut::Rec709}) {
    const auto x = gamut_to_xyz(g);
    // White at luminance 1 has X = x / y, here 0.3127 / 0.3290, about 0.9505. The same figure
    // holds for the four gamuts because they share the D65 white.
    EXPECT_NEAR(x[0][0] + x[0][1] + x[0][2], 0.3127 / 0.3290, 1e-9);
  }
}

TEST(ColourSpaces, RenderedValuesToOutputEncodings) {
  const Rgb one = from_rendered_rgb(OutputGamma::Rec709, Gamut::Rec709, {1.0f, 1.0f, 1.0f});
  const Rgb one_s = from_rendered_rgb(OutputGamma::Srgb, Gamut::Rec709, {1.0f, 1.0f, 1.0f});
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(one[c], 1.0f, 1e-6f);
    EXPECT_NEAR(one_s[c], 1.0f, 1e-6f);
  }
  const Rgb half = from_rendered_rgb(OutputGamma::Srgb, Gamut::Rec709, {0.5f, 0.5f, 0.5f});
  // With the same gamut and encoding on both sides, decoding and encoding cancel, so 0.5 comes
  // back.
  EXPECT_NEAR(half[0], 0.5f, 1e-5f);
  const Rgb half_709 = from_rendered_rgb(OutputGamma::Rec709, Gamut::Rec709, {0.5f, 0.5f, 0.5f});
  // The inner power decodes the sRGB value to linear light and the outer one encodes it with a
  // plain 2.4 gamma. They cancel to 0.555 / 1.055, about 0.526, so the result is a little lighter
  // than 0.5.
  EXPECT_NEAR(half_709[0], std::pow(std::pow((0.5f + 0.055f) / 1.055f, 2.4f), 1.0f / 2.4f), 1e-5f);
  // Pure Rec.709 red lies inside Rec.2020: no channel goes negative; pure Rec.2020 green
  // does not fit in Rec.709, but the other direction clips negatives to 0.
  const Rgb red = from_rendered_rgb(OutputGamma::Srgb, Gamut::Rec2020, {1.0f, 0.0f, 0.0f});
  for (float v : red) EXPECT_GE(v, 0.0f);
  // Rec.709 red is not a primary of Rec.2020, so it needs some green there.
  EXPECT_GT(red[1], 0.0f);
  const Rgb black = from_rendered_rgb(OutputGamma::Srgb, Gamut::Rec709, {0.0f, 0.0f, 0.0f});
  for (float v : black) EXPECT_EQ(v, 0.0f);
}

TEST(LutFolders, ResolveFolderWhenPresentElseBesideThePicture) {
  const auto home = std::filesystem::temp_directory_path() / "talvane_home_test";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const char* old = std::getenv("HOME");
  // The value is copied because a later setenv may invalidate the pointer; from then on the
  // pointer only tells whether HOME was set.
  const std::string saved = old ? old : "";
  setenv("HOME", home.c_str(), 1);
  using settings::Destination;
  EXPECT_EQ(default_lut_dir(), std::nullopt);
  EXPECT_EQ(*lut_beside_image(Destination::Resolve, std::filesystem::path("/pics/a.dng")),
            std::filesystem::path("/pics/Talvane"));
  EXPECT_EQ(lut_beside_image(Destination::Resolve, std::nullopt).error(),
            "no image is loaded, so there is nowhere beside it");
  // The root has no picture name in it, so there is no folder beside it to offer.
  EXPECT_FALSE(lut_beside_image(Destination::BesideImage, std::filesystem::path("/")));
  std::filesystem::create_directories(home / ".local/share/DaVinciResolve/LUT");
  // Once the Resolve folder exists, no picture is needed.
  EXPECT_EQ(*lut_beside_image(Destination::Resolve, std::nullopt), home / ".local/share/DaVinciResolve/LUT/Talvane");
  EXPECT_EQ(*lut_beside_image(Destination::BesideImage, std::filesystem::path("/pics/a.dng")),
            std::filesystem::path("/pics/Talvane"));
  unsetenv("HOME");
  // The folder is still on disk, but without HOME it cannot be located.
  EXPECT_EQ(default_lut_dir(), std::nullopt);
  // If HOME was not set at the start, the unsetenv above has already restored that state.
  if (old) setenv("HOME", saved.c_str(), 1);
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace talvane::lut_export
