// Measures how the default look renders colour:
//
//   talvane_colour_check [--film ID]... [--paper ID] [--set id=value]...
//       prints, per film, the colour checker's patches (input and output sRGB, Oklab ΔL,
//       chroma and hue shift) and the grey ramp from 2 stops under to 6 over mid grey;
//       without --film: Gold 200, Portra 400, Vision3 250D and Velvia 100 on Supra Endura;
//       --paper target prints each film on the print material its profile names;
//       --set changes a control as talvane --render's --set does;
//       --model prints instead, per negative (Gold 200, Portra 400 and Vision3 250D
//       without --film), the grey ramp of the profile generator's print road: per-step
//       normalised as its correction fits it, at one print exposure as a print is made,
//       and so through yellow and magenta filters that print mid grey neutral, as the
//       default look's neutral filters do;
//       --trust T corrects the curves again at that trustability first.
//   talvane_colour_check --couplers [--film ID]...
//       prints, per layer, how much steeper the DIR couplers at their default settings
//       make each film's curves before inhibition, and where the shifted axis folds back.
//   talvane_colour_check --encode IN OUT.png
//       re-encodes an sRGB picture into the default still encoding (DaVinci Wide Gamut /
//       DaVinci Intermediate) as a 16-bit PNG, for talvane --render.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <png.h>

#include "colour_check/colour_check.hpp"
#include "film_data/profile_loader.hpp"
#include "gamut/srgb_transfer.hpp"
#include "imageload/stills.hpp"

namespace {

namespace cc = talvane::colour_check;

int usage() {
  std::cerr << "usage: talvane_colour_check [--film ID]... [--paper ID] [--set id=value]...\n"
               "       talvane_colour_check --model [--trust T] [--film ID]... [--paper ID]\n"
               "       talvane_colour_check --couplers [--film ID]...\n"
               "       talvane_colour_check --encode IN OUT.png\n";
  return 2;
}

bool write_png16(const std::string& path, std::uint32_t width, std::uint32_t height,
                 const std::vector<std::uint16_t>& rgb) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_swap(png);  // the rows are in host order, little-endian here
    for (std::uint32_t y = 0; y < height; ++y)
      png_write_row(png, reinterpret_cast<png_const_bytep>(rgb.data() + static_cast<std::size_t>(y) * width * 3));
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
}

int encode(const std::filesystem::path& in, const std::string& out) {
  const auto kind = talvane::imageload::still_kind(in.extension().string().substr(in.has_extension() ? 1 : 0));
  if (!kind) {
    std::cerr << fmt::format("ERROR: {} is no PNG, JPEG or TIFF picture\n", in.string());
    return 1;
  }
  auto still = talvane::imageload::decode_still(in, *kind);
  if (!still) {
    std::cerr << fmt::format("ERROR: {}: {}\n", in.string(), still.error());
    return 1;
  }
  std::vector<std::uint16_t> rgb(still->values.size());
  for (std::size_t i = 0; i + 2 < still->values.size(); i += 3) {
    cc::Rgb linear{};
    for (int c = 0; c < 3; ++c) linear[c] = talvane::gamut::srgb_decode(still->values[i + c]);
    const cc::Rgb code = cc::rec709_to_default_still(linear);
    for (int c = 0; c < 3; ++c)
      rgb[i + c] = static_cast<std::uint16_t>(std::lround(std::clamp(code[c], 0.0f, 1.0f) * 65535.0f));
  }
  if (!write_png16(out, still->width, still->height, rgb)) {
    std::cerr << fmt::format("ERROR: could not write {}\n", out);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--encode") return args.size() == 3 ? encode(args[1], args[2]) : usage();
  std::vector<std::string> films;
  std::string paper = "kodak_supra_endura";
  std::vector<talvane::sidebar::panel::SetAssignment> set;
  bool model = false;
  bool couplers = false;
  std::optional<float> trust;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--model" || args[i] == "--couplers") {
      (args[i] == "--model" ? model : couplers) = true;
      continue;
    }
    if (i + 1 >= args.size()) return usage();
    if (args[i] == "--trust") {
      char* end = nullptr;
      trust = std::strtof(args[++i].c_str(), &end);
      if (end == args[i].c_str() || *end != '\0') return usage();
    }
    else if (args[i] == "--film")
      films.push_back(args[++i]);
    else if (args[i] == "--paper")
      paper = args[++i];
    else if (args[i] == "--set") {
      const std::string& text = args[++i];
      const auto eq = text.find('=');
      char* end = nullptr;
      const float value = eq == std::string::npos ? 0.0f : std::strtof(text.c_str() + eq + 1, &end);
      if (eq == std::string::npos || end == text.c_str() + eq + 1 || *end != '\0') return usage();
      set.push_back({text.substr(0, eq), value});
    }
    else
      return usage();
  }
  if (films.empty()) {
    films = {"kodak_gold_200", "kodak_portra_400", "kodak_vision3_250d"};
    if (!model) films.push_back("fujifilm_velvia_100");
  }
  if (couplers) {
    int status = 0;
    for (const std::string& film : films) {
      auto layers = cc::coupler_steepening(film);
      if (!layers) {
        std::cerr << fmt::format("ERROR: {}: {}\n", film, layers.error());
        status = 1;
        continue;
      }
      std::cout << cc::format_coupler_steepening(film, *layers) << '\n';
    }
    return status;
  }
  int status = 0;
  for (const std::string& film : films) {
    std::string on = paper;
    if (paper == "target") {
      auto profile = talvane::film_data::load_profile(film);
      on = profile && profile->info.target_print ? *profile->info.target_print : "kodak_supra_endura";
    }
    if (model) {
      auto ramp = cc::model_ramp(film, on, trust);
      if (!ramp) {
        std::cerr << fmt::format("ERROR: {}: {}\n", film, ramp.error());
        status = 1;
        continue;
      }
      std::cout << cc::format_model_ramp(film, on, *ramp) << '\n';
      continue;
    }
    auto report = cc::check_colours(film, on, set);
    if (!report) {
      std::cerr << fmt::format("ERROR: {}: {}\n", film, report.error());
      status = 1;
      continue;
    }
    std::cout << cc::format_report(*report) << '\n';
  }
  return status;
}
