/*
 * Pixels live as interleaved floats, three to a pixel, in buffers that the operations copy, change
 * and wrap again, so a source image is never altered. New images are built by image(), which
 * applies the half rounding, and the four chain entry points share chain() and differ only in how
 * they package its result. Buffers and curve sets are cast back to the emulated types without a
 * check, so only objects made for this device may be passed in. The public counters and switches
 * are plain members that a test reads or sets between calls.
 */
#pragma once
// A compute device emulated in host memory, so that the device side of the run driver
// (resident input, fusion, forks, seeds, fallbacks, folded finishes) runs in tests. It
// evaluates scale, boost and curve steps, uploads curve sets and applies them, combines
// images and makes the exact print; table, band and tint steps, table uploads (unless
// told to hold tables, which it still cannot read), the DIR passes, the blurs and the
// grain and sharpen passes fail as a missing kernel would.
// It counts what it was asked to do and can be told to fail its chains.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "film_simulation/film/density.hpp"
#include "film_simulation/film/optical.hpp"
#include "film_simulation/core/device.hpp"
#include "spectral/transmittance.hpp"
#include "util/half.hpp"

namespace talvane::film_simulation::testing {

// Holds 32-bit floats even for a half precision image. Such an image differs only in that its
// values were rounded to what a half can represent.
struct HostBuffer final : PooledBuffer {
  std::vector<float> values;
};

// The function gets the channel, 0 to 2, and the input after any log10 and inhibitor have been
// applied. Its callers clamp the result at 0, so the function itself may return negatives.
struct EmulatedCurves final : CurveTables {
  std::function<float(std::size_t channel, float x)> curve;
};

struct EmulatedTexture final : RenderTexture {
  std::size_t w = 0, h = 0;
  image_processing::PictureBytes rgba;
  std::size_t width() const override { return w; }
  std::size_t height() const override { return h; }
};

// Reports no summary, so code that brackets a frame with timestamps runs through while finding no
// timings to read.
struct EmulatedTimestamps final : FrameTimestamps {
  std::optional<TimestampSummary> read() override { return std::nullopt; }
};

class EmulatedGpu final : public GpuContext {
 public:
  // Creates the device under a shared_ptr, which image() relies on through shared_from_this. An
  // instance on the stack could not produce images.
  static std::shared_ptr<EmulatedGpu> make(std::uint32_t max_texture = 16384, bool half = true) {
    auto gpu = std::make_shared<EmulatedGpu>();
    gpu->max_texture_ = max_texture;
    gpu->half_ = half;
    return gpu;
  }

  int uploads = 0;
  // Counts whole frame downloads only. Strided samples and byte output also bring pixels to the
  // host but leave this count alone.
  int downloads = 0;
  int scale_passes = 0;
  int banded_passes = 0;
  int timestamps_begun = 0;
  int exact_prints = 0;
  // An entry is added only when a chain completes, so failed chains leave no trace here.
  std::vector<std::size_t> chain_lengths;  // steps of every chain pass, in order
  bool fail_chains = false;
  std::size_t max_frame_pixels = SIZE_MAX;  // larger frames are refused
  bool holds_tables = false;  // uploads tables it still cannot read

  // Returns a reference into the image's own buffer, so the image has to outlive its use. The cast
  // is unchecked and needs a buffer made by image().
  static const std::vector<float>& values(const GpuImage& image) {
    return static_cast<const HostBuffer&>(image.buffer()).values;
  }

  // Takes the values by copy or by move and rounds them before they are stored, so later reads of
  // a half image already see the loss. The vector is not checked against width and height, and the
  // banded pass uses that to make an image of no rows.
  std::shared_ptr<const GpuImage> image(std::vector<float> v, std::size_t width, std::size_t height, Precision p) {
    if (p == Precision::Half) round_through_half(std::span<float>(v));
    auto buffer = std::make_unique<HostBuffer>();
    buffer->values = std::move(v);
    return std::make_shared<const GpuImage>(shared_from_this(), std::move(buffer), width, height, p);
  }

  std::uint32_t max_texture_dimension_2d() const override { return max_texture_; }
  bool supports_half() const override { return half_; }
  // The limit is inclusive and is on the pixel count, not the sides. Only this query applies it;
  // upload does not check it.
  bool takes_frame(std::size_t width, std::size_t height) const override {
    return width * height <= max_frame_pixels;
  }

  Result<std::shared_ptr<const GpuImage>> upload(const HostFrame& frame, Precision p) override {
    ++uploads;
    const auto v = frame.values();
    return image({v.begin(), v.end()}, frame.width(), frame.height(), p);
  }
  Result<HostFrame> download(const GpuImage& image) override {
    ++downloads;
    return HostFrame::from_values(image.width(), image.height(), values(image));
  }
  // Going to half rounds the values. Going back to full keeps them as they are, since the lost
  // digits cannot be recovered.
  Result<std::shared_ptr<const GpuImage>> convert(const GpuImage& from, Precision p) override {
    return image(values(from), from.width(), from.height(), p);
  }
  Result<HostFrame> stride_sample(const GpuImage& from, std::size_t n) override {
    // Rounds up, so 5 pixels with n of 2 give (5 + 1) / 2 = 3. The last sample then sits at (w -
    // 1) * n, which is still inside the source. n must not be 0.
    const std::size_t w = (from.width() + n - 1) / n, h = (from.height() + n - 1) / n;
    HostFrame out = HostFrame::uninitialised(w, h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c < 3; ++c) out.at(y, x, c) = values(from)[((y * n) * from.width() + x * n) * 3 + c];
    return out;
  }
  Result<std::shared_ptr<const RenderTexture>> texture_from_image(const GpuImage& from) override {
    auto t = std::make_shared<EmulatedTexture>();
    t->w = from.width();
    t->h = from.height();
    t->rgba = quantise(values(from));
    return std::shared_ptr<const RenderTexture>(t);
  }
  Result<image_processing::PictureBytes> quantise_to_bytes(const GpuImage& from) override {
    return quantise(values(from));
  }
  Result<std::shared_ptr<const GpuImage>> scale_channels(const GpuImage& from, const std::array<float, 3>& g) override {
    ++scale_passes;
    std::vector<float> v = values(from);
    // Values are interleaved, so the index modulo 3 is the channel.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] *= g[i % 3];
    return image(std::move(v), from.width(), from.height(), from.precision());
  }

  Result<std::shared_ptr<const CurveTables>> upload_curve_tables(std::span<const Sampled> curves) override {
    auto tables = std::make_shared<EmulatedCurves>();
    // The closure owns a copy of the curves because the span only borrows the caller's storage,
    // while the tables may be applied much later.
    tables->curve = [kept = std::vector<Sampled>(curves.begin(), curves.end())](std::size_t c, float x) {
      return kept[c].at(x);
    };
    return std::shared_ptr<const CurveTables>(tables);
  }
  Result<std::shared_ptr<const DeviceLut>> upload_lut3d(const Lut3D&) override {
    // With the switch set the upload succeeds with an empty table, so the failure moves on to the
    // pass that applies it.
    if (holds_tables) return std::shared_ptr<const DeviceLut>(std::make_shared<DeviceLut>());
    return fail("the emulated device has no tables");
  }
  // Does the same arithmetic as the curve step in chain(), and the two must change together or a
  // separate pass and a fused one will disagree. The other image is read only for Log10Less and
  // then needs at least as many values as the source.
  Result<std::shared_ptr<const GpuImage>> apply_curves(const GpuImage& from, const CurveTables& tables, CurveInput input,
                                                       const GpuImage& other) override {
    const auto& curves = static_cast<const EmulatedCurves&>(tables);
    std::vector<float> v = values(from);
    for (std::size_t i = 0; i < v.size(); ++i) {
      float x = v[i];
      // Zero, negatives and NaN all fail the comparison and become -1e30, which stands in for the
      // log of nothing and avoids an infinity or NaN reaching the curve.
      if (input != CurveInput::Direct) x = x > 0.0f ? log10_exposure(x) : -1e30f;
      // The inhibitor is subtracted after the log: an exposure of 100 with an inhibitor of 0.5 is
      // looked up at 2 - 0.5 = 1.5.
      if (input == CurveInput::Log10Less) x -= values(other)[i];
      v[i] = std::max(curves.curve(i % 3, x), 0.0f);
    }
    return image(std::move(v), from.width(), from.height(), from.precision());
  }
  Result<std::shared_ptr<const GpuImage>> dir_release(const GpuImage&, const DirConstants&) override {
    return fail("the emulated device has no DIR kernels");
  }
  Result<std::shared_ptr<const GpuImage>> dir_release_fused(const GpuImage&, const CurveTables&,
                                                            const DirConstants&) override {
    return fail("the emulated device has no DIR kernels");
  }
  Result<std::shared_ptr<const GpuImage>> dir_receive(const GpuImage&, const DirConstants&) override {
    return fail("the emulated device has no DIR kernels");
  }
  Result<std::shared_ptr<const GpuImage>> apply_boost(const GpuImage& from, float boost_ev, float boost_range,
                                                      float protect_ev, float boost_ceiling_ev) override {
    const auto curve = boost_curve(boost_ev, boost_range, protect_ev, boost_ceiling_ev);
    // No curve means the settings change nothing. That is an error here, so callers have to leave
    // such a pass out instead of asking for it.
    if (!curve) return fail("a highlight boost that is the identity");
    std::vector<float> v = values(from);
    for (std::size_t p = 0; p < v.size() / 3; ++p) at_pixel(*curve, v.data() + 3 * p);
    return image(std::move(v), from.width(), from.height(), from.precision());
  }

  Result<std::shared_ptr<const GpuImage>> linear_combine(const GpuImage& a, const GpuImage& b,
                                                         const std::array<float, 3>& k0,
                                                         const std::array<float, 3>& k1) override {
    std::vector<float> v = values(a);
    // Weights are chosen per channel: values 2 and 4 with weights 0.5 and 0.25 give 1 + 1 = 2. The
    // output takes its size and precision from a, and b must hold at least as many values.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = v[i] * k0[i % 3] + values(b)[i] * k1[i % 3];
    return image(std::move(v), a.width(), a.height(), a.precision());
  }
  // The spatial and table passes fail as missing kernels would.
  Result<std::shared_ptr<const GpuImage>> gpu_gaussian_blur(const GpuImage&, float) override {
    return fail("the emulated device has no blurs");
  }
  Result<std::shared_ptr<const GpuImage>> blur_mixture(const GpuImage&, const ChannelMixture&) override {
    return fail("the emulated device has no blurs");
  }
  Result<std::shared_ptr<const GpuImage>> blur_mixture_banded(const GpuImage&, std::span<const GaussianTerm>,
                                                              const GpuImage*) override {
    return fail("the emulated device has no blurs");
  }
  Result<std::shared_ptr<const GpuImage>> print_diffusion(const GpuImage&, const ChannelMixture&) override {
    return fail("the emulated device has no blurs");
  }
  Result<std::shared_ptr<const GpuImage>> apply_lut3d(const GpuImage&, const DeviceLut&, bool) override {
    return fail("the emulated device has no tables");
  }
  Result<std::shared_ptr<const DeviceLut>> gpu_bake_spectral_lut(const Lut3D&, std::span<const float>,
                                                                 const SpectralBakeInputs&, const std::array<float, 3>&,
                                                                 float) override {
    return fail("the emulated device has no tables");
  }
  // The exact print as the host's arithmetic gives it, band by band.
  Result<std::shared_ptr<const GpuImage>> project_print(const GpuImage& dyes, const SpectralBakeInputs& in,
                                                        const std::array<float, 3>& preflash,
                                                        float exposure) override {
    ++exact_prints;
    const spectral::TransmittanceReader transmittance;
    std::vector<float> v = values(dyes);
    for (std::size_t p = 0; p < v.size() / 3; ++p) {
      float* px = v.data() + 3 * p;
      std::array<float, 3> sum{};
      // Walks 81 bands. Dye densities and responses are stored as three values per band, while
      // base density and illuminant have one, hence the two ways of indexing.
      for (std::size_t wl = 0; wl < 81; ++wl) {
        float d = 0.0f;
        d += in.channel_density[3 * wl] * px[0];
        d += in.channel_density[3 * wl + 1] * px[1];
        d += in.channel_density[3 * wl + 2] * px[2];
        // The densities of the three dyes and the scaled base add up first and turn into
        // transmitted light once, since densities add where transmittances multiply.
        const float lit = transmittance(d + in.base_factor * in.base_density[wl]) * in.illuminant[wl];
        // A band that comes out as NaN is left out. Adding it would turn all three sums, and so
        // the whole pixel, into NaN.
        if (std::isnan(lit)) continue;
        for (std::size_t k = 0; k < 3; ++k) sum[k] += lit * in.response[3 * wl + k];
      }
      for (std::size_t k = 0; k < 3; ++k) {
        // The preflash is added before the exposure is applied, so exposure scales it too: (0.03 +
        // 0.02) * 2 = 0.1, which is stored as -1. The pixel is overwritten only here, after all
        // bands have read its dye amounts.
        const float e = (in.scale * sum[k] + preflash[k]) * exposure;
        // Zero, negative and NaN exposures get a floor of -10, so the output stays finite for
        // them.
        px[k] = e > 0.0f ? std::log10(e) : -10.0f;
      }
    }
    return image(std::move(v), dyes.width(), dyes.height(), dyes.precision());
  }
  Result<std::shared_ptr<const GpuImage>> apply_grain_on_device(const GpuImage&, const DeviceGrainModel&,
                                                                const GrainPassOptions&) override {
    return fail("the emulated device has no grain kernels");
  }
  Result<std::shared_ptr<const GpuImage>> sharpen_on_device(const GpuImage&, float, float, float) override {
    return fail("the emulated device has no blurs");
  }

  // Never offers a composed replacement for the steps it is given.
  std::optional<std::vector<Step>> compose_lut(std::span<const Step>) override { return std::nullopt; }

  Result<std::shared_ptr<const GpuImage>> run_chain(const GpuImage& source, std::span<const Step> steps) override {
    auto v = chain(source, steps);
    if (!v) return fail(v.error());
    return image(std::move(*v), source.width(), source.height(), source.precision());
  }
  Result<BandedChainOutput> run_chain_banded(const GpuImage& source, std::span<const Step> steps,
                                             const Fork& fork) override {
    auto v = chain(source, steps);
    if (!v) return fail(v.error());
    ++banded_passes;
    BandedChainOutput out;
    // The copy has to be made before the values are moved into out.image below. Both images
    // therefore hold the same finished chain result.
    out.released.full = image(*v, source.width(), source.height(), source.precision());  // stands for the inhibitor
    // A ladder factor above 1 yields an image with no rows, enough to show that a banded result is
    // present but with no pixels to read.
    if (fork.ladder_factor > 1) out.released.banded = image({}, source.width(), 0, source.precision());
    out.image = image(std::move(*v), source.width(), source.height(), source.precision());
    return out;
  }
  // Goes straight from the chain's values to bytes, without building an image or counting a
  // download.
  Result<image_processing::PictureBytes> run_chain_to_bytes(const GpuImage& source,
                                                            std::span<const Step> steps) override {
    auto v = chain(source, steps);
    if (!v) return fail(v.error());
    return quantise(*v);
  }
  Result<std::shared_ptr<const RenderTexture>> run_chain_to_texture(const GpuImage& source,
                                                                    std::span<const Step> steps) override {
    auto v = chain(source, steps);
    if (!v) return fail(v.error());
    auto t = std::make_shared<EmulatedTexture>();
    t->w = source.width();
    t->h = source.height();
    t->rgba = quantise(*v);
    return std::shared_ptr<const RenderTexture>(t);
  }

  // Only counts the request. The public counters and chain_lengths keep their values, so a test
  // can still read totals for the whole run.
  void reset_statistics() override { statistics_resets_++; }
  void begin_frame_timestamps() override { ++timestamps_begun; }
  std::unique_ptr<FrameTimestamps> end_frame_timestamps() override { return std::make_unique<EmulatedTimestamps>(); }
  std::string statistics() const override { return "emulated device, " + std::to_string(chain_lengths.size()) + " chains"; }
  std::optional<std::string> kernel_report() const override { return std::nullopt; }

  int statistics_resets() const { return statistics_resets_; }

 private:
  // Rounds to nearest, where the host's byte conversion truncates: 0.5 scales to 127.5 and gives
  // 128 here but 127 there. Expected bytes therefore depend on which side made them.
  static image_processing::PictureBytes quantise(const std::vector<float>& v) {
    image_processing::PictureBytes out(v.size() / 3 * 4);
    for (std::size_t p = 0; p < v.size() / 3; ++p) {
      for (std::size_t c = 0; c < 3; ++c) {
        const float s = std::round(std::clamp(v[p * 3 + c] * 255.0f, 0.0f, 255.0f));
        // The clamp lets NaN through, so it is caught before the cast, which would be undefined
        // for it.
        out[p * 4 + c] = static_cast<std::uint8_t>(std::isnan(s) ? 0.0f : s);
      }
      out[p * 4 + 3] = 255;
    }
    return out;
  }

  // Runs the steps in order on one copy of the source, each over the whole frame before the next
  // begins. An unknown step fails the call and drops the partial work, and the source stays
  // untouched in either case.
  Result<std::vector<float>> chain(const GpuImage& source, std::span<const Step> steps) {
    if (fail_chains) return fail("the chain kernel ran out of device buffers");
    std::vector<float> v = values(source);
    for (const Step& step : steps) {
      if (const auto* s = std::get_if<ScaleStep>(&step.op)) {
        for (std::size_t i = 0; i < v.size(); ++i) v[i] *= s->gains[i % 3];
      } else if (const auto* b = std::get_if<BoostStep>(&step.op)) {
        const BoostCurve& k = b->curve;
        for (std::size_t p = 0; p < v.size() / 3; ++p) {
          const float m = std::max({v[3 * p], v[3 * p + 1], v[3 * p + 2]});
          // Written as a negated comparison so that a NaN peak also leaves the pixel alone. Past
          // this point m is above the protected level, so with a level of 0 or more the division
          // below cannot be by zero.
          if (!(m > k.protected_level)) continue;
          const float t = std::min((m - k.protected_level) * k.rate, k.t_max);
          // The lift is zero at the protected level and grows from there without a kink. With
          // level, rate and lift all 1 and t_max at least 1, a peak of 2 gives t = 1 and f = (2 +
          // 0.718) / 2 = 1.359. One factor for all three channels keeps their ratios.
          const float f = (m + k.lift * (std::expm1(t) - t)) / m;
          for (std::size_t c = 0; c < 3; ++c) v[3 * p + c] *= f;
        }
      } else if (const auto* c = std::get_if<CurveStep>(&step.op)) {
        const auto& curves = static_cast<const EmulatedCurves&>(*c->tables);
        // A Log10Less step has to carry an inhibitor with at least as many values as the source,
        // because the field is then read at every index.
        const std::vector<float>* field = c->inhibitor ? &values(*c->inhibitor) : nullptr;
        for (std::size_t i = 0; i < v.size(); ++i) {
          float x = v[i];
          if (c->input != CurveInput::Direct) x = x > 0.0f ? log10_exposure(x) : -1e30f;
          if (c->input == CurveInput::Log10Less) x -= (*field)[i];
          v[i] = std::max(curves.curve(i % 3, x), 0.0f);
        }
      } else {
        return fail("the emulated device has no kernel for this step");
      }
    }
    chain_lengths.push_back(steps.size());
    // Rounds once at the end and not between steps, so at half precision a fused chain can differ
    // slightly from the same steps run as separate passes. It has to happen here because the byte
    // and texture outputs do not pass through image().
    if (source.precision() == Precision::Half) round_through_half(std::span<float>(v));
    return v;
  }

  std::uint32_t max_texture_ = 16384;
  bool half_ = true;
  int statistics_resets_ = 0;
};

}  // namespace talvane::film_simulation::testing
