/*
 * Evaluates a spectral integral on the device by two routes that share their input checks, NaN
 * silencing and table upload. One route fills a 3-D table in a single dispatch over a cube of grid
 * points; the other integrates each pixel of a frame and turns the sums into exposures in a second
 * pass. The checks have to come before the silencing, which indexes the vectors by band without
 * looking at their sizes.
 */
#include "gpu/spectral_bake.hpp"

#include <fmt/format.h>

#include <cmath>

#include "gpu/image.hpp"
#include "spectral/transmittance.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

namespace fs = film_simulation;

// The two pads bring the scalars to 32 bytes, so preflash starts on the 16-byte boundary that a
// four-float vector needs in a uniform block; 32 + 16 gives the 48 asserted below.
struct BakeParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  float base_factor = 1.0f;
  float scale = 1.0f;
  std::uint32_t resolution = 0;
  float exposure = 1.0f;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
  std::array<float, 4> preflash{};
};
static_assert(sizeof(BakeParams) == 48);

struct IntegrateParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  float base_factor = 1.0f;
  float scale = 1.0f;
};
static_assert(sizeof(IntegrateParams) == 16);

// Three scalars and one pad fill the first 16 bytes, which puts preflash at offset 16 and the
// whole at 32.
struct PrintExposureParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  float exposure = 1.0f;
  std::uint32_t pad = 0;
  std::array<float, 4> preflash{};
};
static_assert(sizeof(PrintExposureParams) == 32);

// The integral's five tables (bindings 2 to 6 of both kernels): the film's channel and
// base densities, the lamp, the paper's sensitivity and the transmittance table.
struct SpectralTables {
  std::unique_ptr<DeviceBuffer> channel, base, light, response, trans;

  // Fills the first five slots of the span in a fixed order, so the span must hold at least five.
  // Both callers pass subspan(2, 5), which makes to[0] binding 2 and to[4] binding 6.
  void bind(std::span<Bind> to) const {
    to[0] = Bind::whole(*channel);
    to[1] = Bind::whole(*base);
    to[2] = Bind::whole(*light);
    to[3] = Bind::whole(*response);
    to[4] = Bind::whole(*trans);
  }
};

// Expects inputs that were already checked and silenced. All five uploads are attempted before a
// result is looked at; the first failure in table order is the one returned, and the uploads that
// succeeded are released with the locals.
Result<SpectralTables> upload_tables(VulkanContext& context, const fs::SpectralBakeInputs& clean) {
  auto channel = upload_storage(context, std::span<const float>(clean.channel_density));
  auto base = upload_storage(context, std::span<const float>(clean.base_density));
  auto light = upload_storage(context, std::span<const float>(clean.illuminant));
  auto response = upload_storage(context, std::span<const float>(clean.response));
  auto trans = upload_storage(context, std::span<const float>(*spectral::TRANSMITTANCE_TABLE));
  for (const auto* r : {&channel, &base, &light, &response, &trans})
    if (!*r) return fail(r->error());
  return SpectralTables{std::move(*channel), std::move(*base), std::move(*light), std::move(*response),
                        std::move(*trans)};
}

Status check_table(const char* name, const std::vector<float>& values) {
  // Only the total of 243 values is compared. With 240 values the message says [80, 3], and with
  // 241 it says the same, because the division drops the remainder.
  if (values.size() == kBakeBands * 3) return {};
  // A table that is not 81 x 3 is reported as its rows of three.
  return fail(fmt::format("{} must be [{}, 3], got [{}, {}]", name, kBakeBands, values.size() / 3, 3));
}

}  // namespace

// Stops at the first mismatch: channel density, then response, then the two spectra, which share
// one message.
Status check_spectral_inputs(const fs::SpectralBakeInputs& inputs) {
  if (auto s = check_table("channel density", inputs.channel_density); !s) return s;
  if (auto s = check_table("response", inputs.response); !s) return s;
  if (inputs.base_density.size() != kBakeBands || inputs.illuminant.size() != kBakeBands)
    return fail(fmt::format("a spectrum must have {} bands", kBakeBands));
  return {};
}

fs::SpectralBakeInputs silence_spectral_inputs(const fs::SpectralBakeInputs& inputs) {
  fs::SpectralBakeInputs out = inputs;
  for (std::size_t wl = 0; wl < kBakeBands; ++wl) {
    const bool silent = std::isnan(out.channel_density[3 * wl]) || std::isnan(out.channel_density[3 * wl + 1]) ||
                        std::isnan(out.channel_density[3 * wl + 2]) || std::isnan(out.base_density[wl]) ||
                        std::isnan(out.illuminant[wl]);
    if (!silent) continue;
    // One NaN term would turn a whole sum into NaN, so the band is taken out as a unit. A NaN in
    // base_density[40] clears entries 120 to 122 of channel_density and response as well as
    // illuminant[40].
    for (std::size_t c = 0; c < 3; ++c) out.channel_density[3 * wl + c] = out.response[3 * wl + c] = 0.0f;
    out.base_density[wl] = out.illuminant[wl] = 0.0f;
  }
  return out;
}

Result<std::shared_ptr<const GpuLut3D>> bake_spectral_lut(VulkanContext& context, const fs::Lut3D& header,
                                                          std::span<const float> axis,
                                                          const fs::SpectralBakeInputs& inputs,
                                                          const std::array<float, 3>& preflash, float exposure) {
  if (auto s = check_spectral_inputs(inputs); !s) return fail(s.error());
  // The axis is uploaded as it stands while the shader is told the header's resolution, so the two
  // lengths have to agree.
  if (axis.size() != header.resolution)
    return fail(fmt::format("a {}-point grid for a {}-wide table", axis.size(), header.resolution));
  // A header with a uniform grid passes with a pq table of any size; other headers need exactly
  // PQ_ENTRIES values.
  if (header.pq.size() != fs::Lut3D::PQ_ENTRIES && !header.uniform_grid)
    return fail(fmt::format("a table of {} entries for a {}-wide grid", header.pq.size(), header.resolution));
  const fs::SpectralBakeInputs clean = silence_spectral_inputs(inputs);
  const auto side = static_cast<std::uint32_t>(header.resolution);

  auto grid = upload_storage(context, axis);
  if (!grid) return fail(grid.error());
  auto tables = upload_tables(context, clean);
  if (!tables) return fail(tables.error());
  // The last upload comes before the volume is created, so no failed upload can return while a
  // volume exists that nothing owns yet.
  auto pq = upload_storage(context, std::span<const float>(header.pq));
  if (!pq) return fail(pq.error());
  auto volume = context.create_volume(side, true);
  if (!volume) return fail(volume.error());
  // From here on the table owns the volume, which it retires when dropped.
  auto table = std::make_shared<const GpuLut3D>(context.handle(), *volume, std::move(*pq), TableGrid::of(header));

  // One item per lattice point, multiplied in 64 bits; a side of 33 gives 35,937.
  const std::uint64_t n = std::uint64_t{side} * side * side;
  const Launch launch = context.launch(n);
  const BakeParams p{.n = static_cast<std::uint32_t>(n),
                     .row_stride = launch.row_stride,
                     .base_factor = clean.base_factor,
                     .scale = clean.scale,
                     .resolution = side,
                     .exposure = exposure,
                     .preflash = {preflash[0], preflash[1], preflash[2], 0.0f}};
  // Slots 2 to 7 start out as default Binds. The next two lines fill them, and all eight have to
  // be set before the dispatch.
  Bind bindings[8] = {Bind::whole(**grid), Bind::storage_image(volume->view)};
  tables->bind(std::span(bindings).subspan(2, 5));
  bindings[7] = Bind::uniform(p);
  // A shader can write a storage image only in a layout that allows it, so this step has to
  // precede the dispatch.
  if (auto s = to_general(context, *volume); !s) return fail(s.error());
  if (auto s = context.dispatch(context.pipeline(Kernel::SpectralBake), bindings, {launch.x, launch.y}, "spectral bake");
      !s)
    return fail(s.error());
  return table;
}

Result<GpuImagePtr> spectral_integrate(VulkanContext& context, const GpuImage& dyes,
                                       const fs::SpectralBakeInputs& inputs) {
  if (auto s = check_spectral_inputs(inputs); !s) return fail(s.error());
  // Callers with dyes at another precision convert them first, as project_print does.
  TALVANE_ASSERT(dyes.precision() == Precision::Full, "the spectral integral reads 32-bit dye amounts");
  const fs::SpectralBakeInputs clean = silence_spectral_inputs(inputs);
  auto tables = upload_tables(context, clean);
  if (!tables) return fail(tables.error());
  const std::uint64_t n = std::uint64_t{dyes.width()} * dyes.height();
  return image_pass(context, Kernel::SpectralIntegrate, "spectral integrate", Precision::Full, dyes.width(),
                    dyes.height(), [&](const GpuImage& out, const Launch& launch) {
                      std::vector<Bind> b(8);
                      b[0] = Bind::image(dyes);
                      b[1] = Bind::image(out);
                      // The tables take the same slots 2 to 6 as in the bake, with the dyes and
                      // the output in place of the grid and the volume.
                      tables->bind(std::span(b).subspan(2, 5));
                      b[7] = Bind::uniform(IntegrateParams{.n = static_cast<std::uint32_t>(n),
                                                           .row_stride = launch.row_stride,
                                                           .base_factor = clean.base_factor,
                                                           .scale = clean.scale});
                      return b;
                    });
}

Result<GpuImagePtr> print_exposure(VulkanContext& context, const GpuImage& sums, const std::array<float, 3>& preflash,
                                   float exposure, Precision precision) {
  TALVANE_ASSERT(sums.precision() == Precision::Full, "spectral integrals are 32-bit");
  const std::uint64_t n = std::uint64_t{sums.width()} * sums.height();
  return image_pass(context, Kernel::PrintExposure, "print exposure", precision, sums.width(), sums.height(),
                    [&](const GpuImage& out, const Launch& launch) {
                      const PrintExposureParams p{.n = static_cast<std::uint32_t>(n),
                                                  .row_stride = launch.row_stride,
                                                  .exposure = exposure,
                                                  .preflash = {preflash[0], preflash[1], preflash[2], 0.0f}};
                      return std::vector<Bind>{Bind::image(sums), Bind::image(out), Bind::uniform(p)};
                    });
}

Result<GpuImagePtr> project_print(VulkanContext& context, const GpuImage& dyes, const fs::SpectralBakeInputs& inputs,
                                  const std::array<float, 3>& preflash, float exposure) {
  // spectral_integrate checks the inputs again; doing it here as well refuses malformed ones
  // before a conversion pass is spent on them.
  if (auto s = check_spectral_inputs(inputs); !s) return fail(s.error());
  // Stays null when the dyes are already 32-bit, in which case they are read directly without a
  // copy. Otherwise it owns the converted image until the function returns.
  GpuImagePtr full;
  if (dyes.precision() != Precision::Full) {
    auto converted = convert_image(context, dyes, Precision::Full);
    if (!converted) return fail(converted.error());
    full = std::move(*converted);
  }
  auto sums = spectral_integrate(context, full ? *full : dyes, inputs);
  if (!sums) return fail(sums.error());
  // The precision is taken from dyes and not from the image that was integrated, which is 32-bit
  // in either case.
  return print_exposure(context, **sums, preflash, exposure, dyes.precision());
}

}  // namespace talvane::gpu
