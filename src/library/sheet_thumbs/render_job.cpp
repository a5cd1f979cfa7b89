#include "sheet_thumbs/render_job.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "catalogue/previews.hpp"
#include "export/export.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "librawload/librawload.hpp"
#include "logging/logging.hpp"
#include "presets/look.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/panel/headless.hpp"
#include "util/lru_cache.hpp"
#include "util/memory_budget.hpp"

namespace talvane::sheet_thumbs {

namespace fsim = film_simulation;
namespace fst = film_simulation::stages;

namespace {

auto log() { return logging::logger("talvane::sheet_thumbs"); }

// The two render threads' decodes together: room for two raws of 24 megapixels (about
// 0.35 GiB each at their peak), never more than half of what one picture may take.
constexpr std::uint64_t kTileDecodeShare = std::uint64_t{768} << 20;

// The profiles kept for the tiles: at most this many stocks, the least recently used
// going first.
constexpr std::size_t kKeptProfiles = 8;

}  // namespace

std::shared_ptr<const film_data::Profile> tile_profile(std::string_view stock) {
  static LruCache<std::string, film_data::Profile> kept(kKeptProfiles);
  const std::string key(stock);
  if (auto hit = kept.get(key)) return *hit;
  // Parsed outside the cache's lock; a stock that will not load is not kept, so each tile warns.
  std::shared_ptr<const film_data::Profile> loaded = presets::profile_for_stock(stock, nullptr);
  if (loaded) kept.put(key, loaded);
  return loaded;
}

std::uint64_t tile_decode_bytes(std::uint64_t pixels) {
  // 16-bit photosites, the half-size development at three floats a pixel with the
  // development's working copies of it, and the sixteenth with its render frames.
  return pixels * 2 + pixels / 4 * kDecodedBytesPerPixel * 3 + pixels / 256 * kRenderBytesPerPixel;
}

std::uint64_t tile_decode_estimate(const std::filesystem::path& path, std::uint64_t unknown) {
  const std::optional<librawload::ShotInfo> shot = librawload::read_shot_info(librawload::FileSource{path});
  if (!shot || shot->width == 0 || shot->height == 0) return unknown;
  return tile_decode_bytes(std::uint64_t{shot->width} * shot->height);
}

MemoryGate& tile_decode_gate() {
  static MemoryGate gate(std::min(kTileDecodeShare, picture_budget_bytes() / 2));
  return gate;
}

settings::RenderDefaults sheet_tile_job(const std::optional<Look>& look) {
  settings::RenderDefaults out = settings::default_render_params();
  if (look) {
    auto app = sidebar::panel::app_params_of(out.params, out.further);
    sidebar::modules::ModuleContext ctx{app, out.settings, out.further.crop_ratio};
    presets::apply_look(ctx, *look, true);
    sidebar::panel::store_app_params(app, out.params, out.further);
  }
  return out;
}

void switch_off_spatial(settings::RenderParams& params, fsim::SettingsList& stages) {
  params.denoise.enabled = false;
  params.capture_sharpen.enabled = false;
  for (auto& s : stages) {
    s->set_fast(true);
    s->drop_spatial();
  }
}

std::optional<Tile> sheet_render_job(Catalogue& catalogue, const TileJob& job) {
  return render_tile_within(catalogue, job, tile_decode_gate());
}

std::optional<Tile> render_tile_within(Catalogue& catalogue, const TileJob& job, MemoryGate& gate) {
  const std::string path = job.path.string();
  // A stored render that cannot be read is simply rendered anew.
  if (auto stored = catalogue::get_render(catalogue, job.id); stored && *stored && (*stored)->look_hash == job.look_hash) {
    if (std::optional<Rgb8Image> image = decode_stored_tile((*stored)->bytes))
      return Tile{TileKind::Render, job.look_hash, std::move(*image)};
  }

  settings::RenderDefaults input = sheet_tile_job(job.look);
  auto* hdr = fsim::find_settings<fst::HdrSettings>(input.settings);
  const bool hdr_on = hdr && hdr->enabled;
  switch_off_spatial(input.params, input.settings);
  if (hdr) hdr->enabled = hdr_on;  // a tile keeps the look's HDR compression

  // The pool's flag, which the render checks between its steps.
  const auto cancel = job.cancel ? job.cancel : std::make_shared<export_::CancelFlag>(false);
  export_::ExportJob render;
  render.source = job.path;
  render.params = input.params;
  render.params.performance.gpu = job.device;
  render.export_params.resolution = settings::ResolutionMode::Sixteenth;
  render.snapshot = fsim::SettingsSnapshot::take(input.settings);
  // The open picture is rendered as the viewport developed it; a look without a white
  // balance of its own shows the picture's as-shot balance.
  if (job.open) {
    render.developed = job.open->develop;
    render.as_shot_gains = job.open->as_shot_gains;
  }
  render.as_shot = !(job.look && job.look->contains(settings::ModuleId::white_balance));
  render.film = tile_profile(render.params.film_stock);
  render.paper = tile_profile(render.params.paper_stock);
  Result<image_processing::Rgba8Image> rendered = [&] {
    // The open picture needs no decode; a picture of unknown size decodes alone.
    MemoryGate::Reservation held;
    if (!render.developed) held = gate.reserve(tile_decode_estimate(job.path, gate.capacity()));
    auto [events, ignored] = channel<export_::ExportEvent>();
    return export_::render_export(render, cancel, events);
  }();
  if (!rendered) {
    if (!cancel->load()) log()->warn("{}: {}", path, rendered.error());
    return std::nullopt;
  }
  Rgb8Image shrunk = shrink_tile(image_processing::rgba_to_rgb8(*rendered));
  std::optional<std::vector<std::uint8_t>> encoded = encode_tile(shrunk);
  if (!encoded) {
    log()->warn("{}: the picture would not encode", path);
    return Tile{TileKind::Render, job.look_hash, std::move(shrunk)};
  }
  if (auto put = catalogue::put_render(catalogue, job.id, catalogue::Rendered{*encoded, job.look_hash}); !put)
    log()->warn("{}: {}", path, put.error().message);
  std::optional<Rgb8Image> again = decode_stored_tile(*encoded);
  return Tile{TileKind::Render, job.look_hash, again ? std::move(*again) : std::move(shrunk)};
}

}  // namespace talvane::sheet_thumbs
