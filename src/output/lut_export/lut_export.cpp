/*
 * Converts colours at the two ends of a bake and writes the finished lattice as .cube text.
 * to_working_rgb and from_rendered_rgb each work on one colour, decoding to linear light before a
 * matrix is applied. write_cube has cube_text build the whole file in memory, then makes the
 * parent folder and hands the text to the atomic writer. The folder functions at the end only name
 * a place and create nothing.
 */
#include "lut_export/lut_export.hpp"

#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "util/assert.hpp"
#include "util/atomic_file.hpp"

namespace talvane::lut_export {

namespace {

using settings::Gamut;
using settings::InputGamma;
using settings::OutputGamma;

std::array<std::array<float, 3>, 3> to_float(const Mat3d& m) {
  std::array<std::array<float, 3>, 3> out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = static_cast<float>(m[r][c]);
  return out;
}

Rgb apply_matrix(const std::array<std::array<float, 3>, 3>& m, const Rgb& v) {
  Rgb out{};
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
  return out;
}

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// A value as the file writes it: six decimals, never "-0.000000", never a non-number.
void append_value(std::string& out, float v) {
  // Values under half of the last decimal place become plain zero, because a small negative such
  // as -0.0000003 would otherwise print with a minus sign. NaN and infinity also become zero.
  double d = v;
  if (!std::isfinite(d) || std::abs(d) < 0.0000005) d = 0.0;
  fmt::format_to(std::back_inserter(out), "{:.6f}", d);
}

// The title without control characters and double quotes.
std::string clean_title(std::string_view title) {
  std::string out;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const auto c = static_cast<unsigned char>(title[i]);
    // A double quote inside the title would end the quoted TITLE string early. Bytes from 0x80 up
    // pass this test, so UTF-8 letters survive.
    if (c < 0x20 || c == 0x7f || c == '"') continue;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xc2 && i + 1 < title.size()) {
      const auto next = static_cast<unsigned char>(title[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        // Skips the second byte too; dropping only the C2 would leave a stray continuation byte in
        // the title.
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

Rgb to_working_rgb(Gamut gamut, InputGamma gamma, const Rgb& code) {
  Rgb linear{};
  // The scale belongs after decoding, since it is a factor on linear light: a decoded 0.18 becomes
  // about 0.184.
  for (int c = 0; c < 3; ++c) linear[c] = static_cast<float>(decode_input(gamma, code[c])) * kGreyScale;
  const auto m = to_float(spectral::gamut_to_working(gamut));
  return apply_matrix(m, linear);
}

Rgb from_rendered_rgb(OutputGamma gamma, Gamut gamut, const Rgb& rendered) {
  Rgb linear{};
  for (int c = 0; c < 3; ++c) {
    const float v = rendered[c];
    linear[c] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
  }
  // The product applies its right-hand matrix first: linear Rec.709 to XYZ, then XYZ to the chosen
  // gamut.
  const auto m = to_float(spectral::mul(spectral::inverse(gamut_to_xyz(gamut)), gamut_to_xyz(Gamut::Rec709)));
  const Rgb out = apply_matrix(m, linear);
  Rgb encoded{};
  for (int c = 0; c < 3; ++c) {
    // A colour outside the target gamut can have a negative channel, and std::pow of a negative
    // base with a fractional exponent is NaN, so it is cut to 0 before encoding.
    const float l = std::max(0.0f, out[c]);
    // The Rec709 choice is a pure 1/2.4 power without a linear part; the other branch is the sRGB
    // curve. With a Rec709 gamut, a grey of 0.5 decodes to about 0.214 and leaves as about 0.526
    // here, but as 0.5 there.
    if (gamma == OutputGamma::Rec709)
      encoded[c] = clamp01(std::pow(l, 0.41666666f));
    else
      encoded[c] = clamp01(l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f);
  }
  return encoded;
}

std::uint32_t cube_size(settings::LutExportSize size) {
  switch (size) {
    case settings::LutExportSize::Coarse: return 17;
    case settings::LutExportSize::Standard: return 33;
    case settings::LutExportSize::Fine: return 65;
  }
  return 33;
}

std::string cube_text(std::string_view title, std::uint32_t n, std::span<const Rgb> colours) {
  // Widened to 64 bits before multiplying, so a large n cannot wrap round and match a wrong count.
  const std::uint64_t nodes = std::uint64_t{n} * n * n;
  if (colours.size() != nodes) fatal(fmt::format("a {}-point cube wants {} nodes", n, nodes));
  std::string out;
  // A line of three values from 0 to 1 takes 27 bytes: three times eight characters, two spaces
  // and a newline.
  out.reserve(nodes * 30 + 256);
  fmt::format_to(std::back_inserter(out), "TITLE \"{}\"\nLUT_3D_SIZE {}\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n",
                 clean_title(title), n);
  for (const Rgb& c : colours) {
    append_value(out, c[0]);
    out.push_back(' ');
    append_value(out, c[1]);
    out.push_back(' ');
    append_value(out, c[2]);
    out.push_back('\n');
  }
  return out;
}

Status write_cube(const std::filesystem::path& path, std::string_view title, std::uint32_t n,
                  std::span<const Rgb> colours) {
  if (path.empty()) return fail("no file to write: the path is empty");
  const std::string text = cube_text(title, n, colours);
  const auto parent = path.parent_path();
  // A bare file name has no parent, and there is then no folder to create.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(fmt::format("cannot create {}: {}", parent.string(), ec.message()));
  }
  // The writer's errors name the path already ("cannot write {path}: ...").
  return write_file_atomically(path, std::string_view(text));
}

std::optional<std::filesystem::path> default_lut_dir() {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  const auto folder = std::filesystem::path(home) / ".local/share/DaVinciResolve/LUT";
  std::error_code ec;
  // Only the LUT folder has to exist already; the product folder below it may be missing, as
  // write_cube creates it.
  if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return folder / kProductFolder;
}

Result<std::filesystem::path> lut_beside_image(settings::Destination destination,
                                               const std::optional<std::filesystem::path>& picture) {
  // When the Resolve folder is absent, control falls through to the picture's folder without an
  // error. /photos/a.tif then gives /photos/Talvane.
  if (destination == settings::Destination::Resolve)
    if (auto folder = default_lut_dir()) return *folder;
  if (!picture || !picture->has_relative_path())
    return fail("no image is loaded, so there is nowhere beside it");
  return picture->parent_path() / kProductFolder;
}

}  // namespace talvane::lut_export
