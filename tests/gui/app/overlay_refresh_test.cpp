/*
 * Checks how a finished render updates the histogram, and how the mask overlay is decided and
 * drawn. In the histogram tests take_scan_analysis files a render's counts either as the histogram
 * or as a pending read-back, and collect_histogram_readback later moves the pending ones over;
 * both work on the same two optionals, which the test owns. A fake read-back lets the test choose
 * the moment the device counts arrive. In the mask tests mask_step picks an action from state and
 * a key carried from call to call, and the remaining functions turn band qualifiers into weights
 * and pixels.
 */
#include "app/overlay_refresh.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/render/render_params.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "settings/settings.hpp"

namespace talvane::app {
namespace {

namespace st = fs::stages;

// Counts that a test hands over once it says the device has written them.
struct FakeReadback final : fs::DeviceHistogram {
  explicit FakeReadback(std::uint32_t fill, bool rgb) : fill(fill), rgb(rgb) {}
  // Stays false, with both results empty, until the test sets ready. The channels get fill + 1 so
  // that a check can tell them from the luminance counts.
  bool poll() override {
    if (!ready) return false;
    luma_.emplace();
    luma_->fill(fill);
    if (rgb) {
      channels_.emplace();
      for (auto& c : *channels_) c.fill(fill + 1);
    }
    return true;
  }
  const std::optional<fs::Histogram>& luma() const override { return luma_; }
  const std::optional<fs::RgbHistograms>& channels() const override { return channels_; }

  std::uint32_t fill;
  bool rgb;
  bool ready = false;
  std::optional<fs::Histogram> luma_;
  std::optional<fs::RgbHistograms> channels_;
};

// Keeps shared ownership of both read-backs, so a test can mark them ready after the analysis has
// been handed on. Only the output one carries channels.
struct DeviceCounts {
  std::shared_ptr<FakeReadback> linear, output;
  // The three host pointers stay null and just the pending part is set: the counts exist, but are
  // still on the device.
  fs::ScanAnalysis analysis() const { return {nullptr, nullptr, nullptr, fs::PendingScan{linear, output}}; }
  void arrive() const { linear->ready = output->ready = true; }
};

DeviceCounts device_counts(std::uint32_t fill) {
  return {std::make_shared<FakeReadback>(fill, false), std::make_shared<FakeReadback>(fill, true)};
}

// The opposite of device_counts: all counts are present at once and nothing is pending.
fs::ScanAnalysis host_counts(std::uint32_t fill) {
  fs::Histogram h;
  h.fill(fill);
  fs::RgbHistograms c;
  for (auto& x : c) x.fill(fill);
  return {std::make_shared<const fs::Histogram>(h), std::make_shared<const fs::Histogram>(h),
          std::make_shared<const fs::RgbHistograms>(c), std::nullopt};
}

// The helpers fill every bin with the same number, so the first bin identifies the render the
// counts came from. A missing histogram gives nullopt, which equals no number.
std::optional<std::uint32_t> shown_luma(const std::optional<fs::ScanAnalysis>& h) {
  if (!h || !h->output_luminance) return std::nullopt;
  return (*h->output_luminance)[0];
}

// A device render's counts wait in the read-back while the scopes keep the last ones;
// once the device has written them they replace the histogram and the read-back ends.
TEST(HistogramReadback, DeviceCountsReplaceTheHistogramOnceCollected) {
  std::optional<fs::PendingScan> readback;
  std::optional<fs::ScanAnalysis> histogram;
  // Host counts need no read-back and show at once. This 3 is the value that must outlast the wait
  // below.
  take_scan_analysis(host_counts(3), readback, histogram);
  EXPECT_FALSE(readback);
  EXPECT_EQ(shown_luma(shown_histogram_of(histogram)), 3u);

  const DeviceCounts device = device_counts(7);
  take_scan_analysis(device.analysis(), readback, histogram);
  ASSERT_TRUE(readback);
  EXPECT_EQ(shown_luma(histogram), 3u) << "the last complete counts stay up";
  EXPECT_TRUE(collect_histogram_readback(readback, histogram)) << "not written yet: still pending";
  EXPECT_EQ(shown_luma(histogram), 3u);

  device.arrive();
  // The result tells whether something is still pending, not whether something was collected, so
  // the successful collection returns false just like the idle call at the end.
  EXPECT_FALSE(collect_histogram_readback(readback, histogram));
  EXPECT_FALSE(readback) << "marked done";
  ASSERT_TRUE(histogram && histogram->linear && histogram->output_channels);
  EXPECT_EQ(shown_luma(histogram), 7u);
  EXPECT_EQ((*histogram->linear)[5], 7u);
  // 7 + 1: the channel counts come from the output read-back, which adds one.
  EXPECT_EQ((*histogram->output_channels)[2][5], 8u);
  const auto shown = shown_histogram_of(histogram);
  EXPECT_EQ(shown->output_luminance, histogram->output_luminance) << "the same counts, shared";
  EXPECT_FALSE(shown->pending);
  EXPECT_FALSE(collect_histogram_readback(readback, histogram)) << "nothing left to collect";
}

// A newer render supersedes what an older one still has on its way: its host counts drop
// the older read-back, its read-back replaces the older one; a result without the block
// changes nothing, and a block holding neither part forgets both.
TEST(HistogramReadback, NewerRendersSupersedeOlderReadbacks) {
  std::optional<fs::PendingScan> readback;
  std::optional<fs::ScanAnalysis> histogram;
  const DeviceCounts older = device_counts(1);
  take_scan_analysis(older.analysis(), readback, histogram);
  // Complete counts arrive while the older read-back still waits, so the later arrive() must have
  // no effect.
  take_scan_analysis(host_counts(2), readback, histogram);
  older.arrive();
  EXPECT_FALSE(collect_histogram_readback(readback, histogram));
  EXPECT_EQ(shown_luma(histogram), 2u) << "the older device counts never come back over newer ones";

  const DeviceCounts first = device_counts(4), second = device_counts(5);
  take_scan_analysis(first.analysis(), readback, histogram);
  take_scan_analysis(second.analysis(), readback, histogram);
  // Only the second read-back is still held. The first being ready changes nothing: the call still
  // reports pending and the 2 stays up.
  first.arrive();
  EXPECT_TRUE(collect_histogram_readback(readback, histogram));
  EXPECT_EQ(shown_luma(histogram), 2u);
  second.arrive();
  EXPECT_FALSE(collect_histogram_readback(readback, histogram));
  EXPECT_EQ(shown_luma(histogram), 5u);

  take_scan_analysis(std::nullopt, readback, histogram);
  EXPECT_EQ(shown_luma(histogram), 5u) << "no block: the scopes stay as they were";
  EXPECT_FALSE(shown_histogram_of(std::nullopt));

  const DeviceCounts waiting = device_counts(6);
  take_scan_analysis(waiting.analysis(), readback, histogram);
  // An empty block is not the same as no block. With nullopt above the histogram stayed, while
  // this one has neither counts nor a read-back and so clears both.
  take_scan_analysis(fs::ScanAnalysis{}, readback, histogram);
  EXPECT_FALSE(histogram) << "a block with neither part clears the scopes";
  EXPECT_FALSE(readback);
  waiting.arrive();
  EXPECT_FALSE(collect_histogram_readback(readback, histogram));
  EXPECT_FALSE(histogram) << "the forgotten read-back never comes back";
}

// Default settings for a test to edit. The accessors find a stage by its type and return a
// reference, so edits reach live directly. They dereference the lookup unchecked, which relies on
// the defaults containing both stages.
struct MaskLook {
  settings::RenderDefaults live = settings::default_render_params();
  st::SelectiveSettings& selective() { return *fs::find_settings<st::SelectiveSettings>(live.settings); }
  st::ColorizeSettings& colorize() { return *fs::find_settings<st::ColorizeSettings>(live.settings); }
};

// What each frame does with the overlay, from the focus, the mask view, the bands and the
// samples; the key follows the samples and the bands.
TEST(MaskStep, FromFocusViewBandsAndSamples) {
  using Key = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  // The focus names Colorize band 0 although that stage has no band yet; focus alone is enough to
  // avoid a Drop.
  const BandFocus none, focused{BandKind::Colorize, 0};
  MaskLook look;
  Key key;

  EXPECT_EQ(mask_step(none, false, look.live.settings, 1, key), MaskStep::Drop) << "no band, no focus, no view";
  EXPECT_FALSE(key);
  // Without a sample number there is nothing to build from, so the step waits.
  EXPECT_EQ(mask_step(focused, false, look.live.settings, std::nullopt, key), MaskStep::Wait);
  // Release stores the key too. That is why switching the view on next, with the same samples,
  // gives Current and not Build.
  EXPECT_EQ(mask_step(focused, false, look.live.settings, 1, key), MaskStep::Release) << "the view is off";
  ASSERT_TRUE(key);
  EXPECT_EQ(key->first, 1u);
  EXPECT_EQ(mask_step(none, true, look.live.settings, 1, key), MaskStep::Current) << "samples and bands unchanged";
  // Build records the new key in the same call, so repeating the call gives Current.
  EXPECT_EQ(mask_step(none, true, look.live.settings, 2, key), MaskStep::Build) << "new samples";
  EXPECT_EQ(mask_step(none, true, look.live.settings, 2, key), MaskStep::Current);

  look.selective().bands.emplace_back();
  // The new band changes the key, but this Release already takes it over, so the next step finds
  // nothing to rebuild.
  EXPECT_EQ(mask_step(none, false, look.live.settings, 2, key), MaskStep::Release) << "a band keeps the key";
  EXPECT_EQ(mask_step(none, true, look.live.settings, 2, key), MaskStep::Current);
  look.selective().bands[0].qualifier.opacity = 0.5f;
  EXPECT_EQ(mask_step(none, true, look.live.settings, 2, key), MaskStep::Build) << "a qualifier changed";
  look.colorize().bands.emplace_back();
  EXPECT_EQ(mask_step(none, true, look.live.settings, 2, key), MaskStep::Build) << "a Colorize band came";

  look.selective().bands.clear();
  look.colorize().bands.clear();
  // With bands, focus and view all gone the key is reset. The sample number is still 2 afterwards,
  // and only the empty key makes the last step build again.
  EXPECT_EQ(mask_step(none, false, look.live.settings, 2, key), MaskStep::Drop);
  EXPECT_FALSE(key) << "emptied, so the next samples rebuild the overlay";
  EXPECT_EQ(mask_step(none, true, look.live.settings, 2, key), MaskStep::Build);
}

// Only the stages that are on lend their bands' qualifiers, Selective first.
TEST(MaskStep, QualifiersOfTheStagesThatAreOn) {
  // The two opacities serve as labels: they show which stage a qualifier came from and, with both
  // stages on, in which order. A band in a stage that is off must not appear.
  MaskLook look;
  look.selective().bands.emplace_back();
  look.selective().bands[0].qualifier.opacity = 0.25f;
  look.colorize().bands.emplace_back();
  look.colorize().bands[0].qualifier.opacity = 0.75f;
  struct Case {
    bool selective, colorize;
    std::vector<float> opacities;
  };
  for (const Case& c : {Case{false, false, {}}, Case{true, false, {0.25f}}, Case{false, true, {0.75f}},
                        Case{true, true, {0.25f, 0.75f}}}) {
    look.selective().enabled = c.selective;
    look.colorize().enabled = c.colorize;
    std::vector<float> opacities;
    for (const fs::Qualifier& q : mask_qualifiers(look.live.settings)) opacities.push_back(q.opacity);
    EXPECT_EQ(opacities, c.opacities) << c.selective << c.colorize;
  }
}

// A sample's byte is its strongest qualifier's weight; the texel darkens what the bands do
// not take by up to 72 %.
TEST(MaskBytes, StrongestWeightAndItsTexel) {
  // The default qualifier takes every sample used here in full, so the variants below differ from
  // it in one property each.
  fs::Qualifier all;
  fs::Qualifier half = all;
  half.opacity = 0.5f;
  fs::Qualifier none = all;
  none.opacity = 0.0f;
  fs::Qualifier inverted = all;
  inverted.invert = true;
  fs::Qualifier hue = all;
  // The window runs over the full circle from 0 to 360, so no hue is left out and the rows using
  // it depend on chroma alone.
  hue.hue = fs::AxisWindow{fs::Axis::Hue, {0.0f, 0.0f, 360.0f, 360.0f}, 1.0f, 1.0f, true};
  struct Case {
    std::vector<fs::Qualifier> qualifiers;
    spectral::Vec3 lab;
    std::uint8_t byte;
  };
  // Weights become bytes by rounding: 0.5 x 255 = 127.5 gives 128. The row with none, half and
  // inverted has weights 0, 0.5 and 0 and also gives 128, so the largest counts, not a sum or a
  // product. No qualifiers at all gives 0.
  const Case cases[] = {
      {{}, {0.5f, 0.1f, 0.0f}, 0},
      {{none}, {0.5f, 0.1f, 0.0f}, 0},
      {{half}, {0.5f, 0.1f, 0.0f}, 128},
      {{none, half, inverted}, {0.5f, 0.1f, 0.0f}, 128},
      {{all}, {0.5f, 0.1f, 0.0f}, 255},
      {{inverted}, {0.5f, 0.1f, 0.0f}, 0},
      // The hue factor fades in with chroma over 0 … 0.03: none at grey, half at 0.015.
      {{hue}, {0.5f, 0.0f, 0.0f}, 0},
      {{hue}, {0.5f, 0.0f, 0.015f}, 128},
      {{hue}, {0.5f, -0.04f, 0.0f}, 255},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes = mask_bytes(std::span(&c.lab, 1), c.qualifiers);
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0], c.byte) << c.lab[0] << " " << c.lab[1] << " " << c.lab[2] << " / " << c.qualifiers.size();
  }
  // floor((255 - k) x 0.72) over (6, 7, 12), premultiplied.
  EXPECT_EQ(mask_texel(0), (std::array<std::uint8_t, 4>{4, 5, 9, 183}));
  // For the byte 0 above, 255 x 0.72 = 183.6 gives alpha 183, and the blue part is 12 x 183 / 255
  // = 8.6, rounded to 9.
  EXPECT_EQ(mask_texel(255), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "fully taken: transparent";
  // (255 - 128) x 0.72 = 91.4, cut to 91.
  EXPECT_EQ(mask_texel(128)[3], 91);

  const spectral::Vec3 samples[] = {{0.5f, 0.1f, 0.0f}, {0.5f, 0.1f, 0.0f}, {0.5f, 0.1f, 0.0f}};
  // Runs weight and texel together: half opacity gives byte 128 and so alpha 91. Three pixels of
  // four bytes make 12, and index 11 is the last pixel's alpha.
  const kit::ColorImage image = mask_image(samples, 3, 1, std::vector{half});
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 1u);
  ASSERT_EQ(image.rgba.size(), 12u);
  EXPECT_EQ(image.rgba[11], 91);
}

}  // namespace
}  // namespace talvane::app
