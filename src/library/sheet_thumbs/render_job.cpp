#include "sheet_thumbs/render_job.hpp"

#include <memory>
#include <mutex>

#include "catalogue/previews.hpp"
#include "export/export.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "logging/logging.hpp"
#include "presets/look.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/panel/headless.hpp"

namespace talvane::sheet_thumbs {

namespace fsim = film_simulation;
namespace fst = film_simulation::stages;

namespace {

auto log() { return logging::logger("talvane::sheet_thumbs"); }

// A picture decoded for a tile render: held by one render thread at a time, so the
// pool never holds two whole raws at once.
std::mutex& decode_slot() {
  static std::mutex slot;
  return slot;
}

}  // namespace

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
  render.film = presets::profile_for_stock(render.params.film_stock, nullptr);
  render.paper = presets::profile_for_stock(render.params.paper_stock, nullptr);
  Result<image_processing::Rgba8Image> rendered = [&] {
    std::unique_lock hold(decode_slot(), std::defer_lock);
    if (!render.developed) hold.lock();  // a decode holds the slot; the open picture needs none
    auto [events, ignored] = channel<export_::ExportEvent>();
    return export_::render_export(render, std::make_shared<export_::CancelFlag>(false), events);
  }();
  if (!rendered) {
    log()->warn("{}: {}", path, rendered.error());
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
