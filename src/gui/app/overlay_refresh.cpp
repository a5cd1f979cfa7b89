/*
 * Decides, from state the caller passes in, what the scopes and the mask overlay show next.
 * Measurements enter through take_scan_analysis, and those still on the device are fetched later
 * by collect_histogram_readback, so both work on the same readback and histogram pair. For the
 * mask, mask_step compares a key of samples and band settings to tell whether work is due;
 * mask_qualifiers and mask_image then supply the new overlay, pixel by pixel through mask_bytes
 * and mask_texel.
 */
#include "app/overlay_refresh.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "lut_bake/lut_checks.hpp"
#include "ui/kit/color.hpp"

namespace talvane::app {

namespace {

namespace st = film_simulation::stages;

// All three sets are needed; a block with only some of them is treated as having no counts.
bool has_counts(const fs::ScanAnalysis& a) { return a.linear && a.output_luminance && a.output_channels; }

}  // namespace

void take_scan_analysis(std::optional<fs::ScanAnalysis> fresh, std::optional<fs::PendingScan>& readback,
                        std::optional<fs::ScanAnalysis>& histogram) {
  if (!fresh) return;
  if (has_counts(*fresh)) {
    // An older read-back left here would later be collected over these newer counts.
    readback.reset();
    fresh->pending.reset();
    histogram = std::move(fresh);
    return;
  }
  if (fresh->pending) {
    readback = std::move(fresh->pending);
    return;
  }
  // The render measured and found nothing: what the scopes showed is not of this look.
  readback.reset();
  histogram.reset();
}

bool collect_histogram_readback(std::optional<fs::PendingScan>& readback, std::optional<fs::ScanAnalysis>& histogram) {
  if (!readback) return false;
  std::optional<fs::ScanAnalysis> counts = fs::collect_scan(*readback);
  // No counts yet: the read-back is kept so that the next call can ask again.
  if (!counts) return true;
  readback.reset();
  histogram = std::move(counts);
  return false;
}

std::optional<fs::ScanAnalysis> shown_histogram_of(const std::optional<fs::ScanAnalysis>& histogram) {
  if (!histogram) return std::nullopt;
  return fs::ScanAnalysis{histogram->linear, histogram->output_luminance, histogram->output_channels, std::nullopt};
}

MaskStep mask_step(BandFocus focus, bool show_mask, const fs::SettingsList& settings,
                   std::optional<std::uint64_t> samples, std::optional<std::pair<std::uint64_t, std::uint64_t>>& key) {
  const auto* selective = fs::find_settings<st::SelectiveSettings>(settings);
  const auto* colorize = fs::find_settings<st::ColorizeSettings>(settings);
  // Bands count here even when their stage is switched off, whereas mask_qualifiers skips a
  // disabled stage.
  const bool bands = (selective && !selective->bands.empty()) || (colorize && !colorize->bands.empty());
  if (focus.none() && !show_mask && !bands) {
    key.reset();
    return MaskStep::Drop;
  }
  // Only the two band stages feed the key, so other edits cause no rebuild while the samples stay
  // the same. XOR makes it independent of list order: 6 and 3 give 5 either way.
  std::uint64_t settings_key = 0;
  for (const auto& s : settings)
    if (s->as_any().get<st::SelectiveSettings>() || s->as_any().get<st::ColorizeSettings>())
      settings_key ^= s->fingerprint();
  // The key is left as it was, so the comparison is still due once samples arrive.
  if (!samples) return MaskStep::Wait;
  const std::pair wanted{*samples, settings_key};
  // An empty key equals no pair, so the first call with samples always gets past this.
  if (key == wanted) return MaskStep::Current;
  key = wanted;
  return show_mask ? MaskStep::Build : MaskStep::Release;
}

std::vector<fs::Qualifier> mask_qualifiers(const fs::SettingsList& settings) {
  std::vector<fs::Qualifier> qualifiers;
  if (const auto* selective = fs::find_settings<st::SelectiveSettings>(settings); selective && selective->enabled)
    qualifiers = main::selective_qualifiers(selective->bands);
  if (const auto* colorize = fs::find_settings<st::ColorizeSettings>(settings); colorize && colorize->enabled)
    std::ranges::copy(main::colorize_qualifiers(colorize->bands), std::back_inserter(qualifiers));
  return qualifiers;
}

std::vector<std::uint8_t> mask_bytes(std::span<const spectral::Vec3> samples, std::span<const fs::Qualifier> qualifiers) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size());
  for (const auto& lab : samples) {
    float w = 0.0f;
    // Taking the maximum joins the bands: a sample is covered as strongly as its best match, and
    // overlaps do not add up. A weight of 0.5 becomes lround(127.5) = 128.
    for (const fs::Qualifier& q : qualifiers) w = std::max(w, q.weight_oklab(lab[0], lab[1], lab[2]));
    bytes.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(w * 255.0f), 0l, 255l)));
  }
  return bytes;
}

std::array<std::uint8_t, 4> mask_texel(std::uint8_t k) {
  // The shade fades as the weight grows: k = 0 gives floor(183.6) = 183, k = 128 gives 91 and k =
  // 255 gives 0, fully clear.
  const auto alpha = static_cast<std::uint8_t>(std::clamp(std::floor((255.0f - k) * 0.72f), 0.0f, 255.0f));
  const kit::Color32 c = kit::Color32::from_rgba_unmultiplied(6, 7, 12, alpha);
  return {c.r, c.g, c.b, c.a};
}

kit::ColorImage mask_image(std::span<const spectral::Vec3> samples, std::size_t width, std::size_t height,
                           std::span<const fs::Qualifier> qualifiers) {
  // samples must hold width * height entries, as the pixels are appended one per sample: 3 x 2
  // needs 6 samples and yields 24 bytes.
  kit::ColorImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.rgba.reserve(samples.size() * 4);
  for (const std::uint8_t byte : mask_bytes(samples, qualifiers)) {
    const auto texel = mask_texel(byte);
    image.rgba.insert(image.rgba.end(), texel.begin(), texel.end());
  }
  return image;
}

}  // namespace talvane::app
