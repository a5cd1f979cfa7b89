// The presets in the window: the dock in the left column, its floating menus, the
// preview of a hovered preset, the applied mark and the thumbnails' worker.
#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "json/write.hpp"
#include "logging/logging.hpp"
#include "presets/look.hpp"
#include "sheet_thumbs/render_job.hpp"
#include "sidebar/panel/apply.hpp"
#include "sidebar/presets_panel/draw/panel.hpp"
#include "ui/kit/panels.hpp"
#include "util/siphash.hpp"

namespace talvane::app {

namespace {

namespace pp = sidebar::presets_panel;

// The thumbnail callback keeps a reference to the dock, so the arguments must not outlive it.
// Textures are looked up when the panel calls back, not when the arguments are made.
pp::PresetsPanelArgs panel_args(PresetDockState& dock, sidebar::PresetView& preset_view, std::string_view file_name) {
  return pp::PresetsPanelArgs{
      .entries = dock.presets.entries(),
      .status = dock.presets.status(),
      .thumbnail = [&dock](std::string_view stem) { return dock.preset_thumbs.texture(stem); },
      .actions = dock.preset_panel,
      .view = dock.presets_view,
      .preset_view = preset_view,
      .file_name = file_name,
  };
}

std::uint64_t picture_key(const std::optional<std::filesystem::path>& path, const imageload::Develop& source) {
  SipHasher13 h;
  // The leading 1 or 0 keeps a picture without a path apart from one with a path.
  h.write_u64(path ? 1 : 0);
  if (path) h.write_str(path->string());
  // The size is part of the key, so the same file at another resolution counts as another picture.
  const std::uint32_t size[2] = {static_cast<std::uint32_t>(source.width()),
                                 static_cast<std::uint32_t>(source.height())};
  h.write(size, sizeof size);
  return h.finish();
}

}  // namespace

// Measures with the same arguments that presets_dock draws with, so the two should be changed
// together. Without a frame context there is nothing to measure with and the height is 0.
float App::presets_dock_height(float width) {
  if (!frame_context_) return 0.0f;
  const std::string name =
      loaded_picture_.current_path ? loaded_picture_.current_path->filename().string() : std::string();
  const pp::PresetsPanelArgs args = panel_args(preset_dock_, sidebar_.preset_view, name);
  return pp::dock_height(*frame_context_, args, width);
}

std::optional<presets::PresetAction> App::presets_dock(kit::Ui& ui, float column_width, kit::Rect dock) {
  // A named string rather than a temporary, because panel_args takes a view of it and the text
  // must live until the panel is drawn.
  const std::string name =
      loaded_picture_.current_path ? loaded_picture_.current_path->filename().string() : std::string();
  pp::PresetsPanelArgs args = panel_args(preset_dock_, sidebar_.preset_view, name);
  return pp::dock(ui, column_width, dock, args);
}

std::optional<presets::PresetAction> App::presets_menus(kit::Ui& ui, kit::Rect area) {
  pp::PresetsPanelArgs args = panel_args(preset_dock_, sidebar_.preset_view, {});
  const bool pinned = std::ranges::any_of(sidebar_.bar_pinned, [](const auto& c) { return c.is_reset_all(); });
  std::optional<presets::PresetAction> out;
  if (!preset_dock_.presets_view.menu && !preset_dock_.presets_view.reset_menu) return out;
  // The action comes back through the captured out, which is returned right after, so the callback
  // has to run within this call.
  kit::floating_area(ui.ctx(), kit::Id::from("presets-menus"), area,
                     [&](kit::Ui& layer) { out = pp::show_open_menu(layer, area, args, pinned); });
  return out;
}

// Works in a fixed order: drop an outdated applied mark, store finished thumbnails, settle the
// small source, refresh the keys, then send at most one request. The keys need the source, and
// next() can only choose well once results and keys are up to date.
void App::presets_step(kit::Context& ctx) {
  // The mark holds the settings hash it was made with. The first change to the look clears it, and
  // changing the look back does not restore it here.
  if (preset_dock_.preset_panel.applied &&
      preset_dock_.preset_panel.applied->settings_hash != look_state_.settings_hash())
    preset_dock_.preset_panel.applied.reset();

  const bool wanted =
      sidebar_.preset_view == sidebar::PresetView::thumbs && left_shown() && !preset_dock_.preset_panel.editor;
  if (!wanted) {
    // Besides the worker, the prepared input is let go, so no pixels are held for thumbnails that
    // are not on show.
    preset_dock_.preset_thumbs.stop();
    preset_dock_.thumbs_input = RequestSource{};
    return;
  }

  // Results.
  for (;;) {
    auto [state, reply] = preset_dock_.preset_thumbs.results.try_recv();
    if (state != TryRecv::Value) break;
    // The id is read before the kind of reply is known, so arrived() hears of failed renders too
    // and not just of finished ones.
    const std::uint64_t id = std::visit([](const auto& r) { return r.id; }, *reply);
    const std::optional<ThumbKey> key = preset_dock_.preset_thumbs.arrived(id);
    auto* result = std::get_if<fs::RenderResult>(&*reply);
    if (!key || !result) continue;
    auto image = image_of(*result);
    if (!image) continue;
    auto uploaded = PreviewImage::from_rgba(ctx, "preset-thumb", *image, {}, error_stream());
    if (uploaded)
      preset_dock_.preset_thumbs.store(*key, std::move(*uploaded));
    else
      logging::logger("talvane::app")->warn("the thumbnail of {} could not be shown: {}", key->stem, uploaded.error());
  }

  // The source: the picture at a sixteenth of its working resolution.
  if (!loaded_picture_.develop) return;
  // Compares the picture the source was made from, not the source itself, which is a different
  // object whenever it was reduced.
  if (preset_dock_.preset_thumbs.source_of != loaded_picture_.develop || !preset_dock_.preset_thumbs.source) {
    const settings::ResolutionMode setting = look_state_.look.params.input.resolution_mode;
    // Goes four steps further in the enum but not past Sixteenth, so the order of the enumerators
    // matters here. If the picture is at Sixteenth already, level equals setting and the picture
    // itself is used.
    const auto level = static_cast<settings::ResolutionMode>(
        std::min<int>(static_cast<int>(setting) + 4, static_cast<int>(settings::ResolutionMode::Sixteenth)));
    preset_dock_.preset_thumbs.source =
        level == setting ? loaded_picture_.develop : imageload::at_resolution(loaded_picture_.develop, setting, level);
    preset_dock_.preset_thumbs.source_of = loaded_picture_.develop;
    // The prepared input was cut from the earlier source and has to be made again.
    preset_dock_.thumbs_input = RequestSource{};
  }
  const imageload::DevelopPtr& source = preset_dock_.preset_thumbs.source;

  // The keys, once no pointer button is held.
  if (!ctx.pointer().any_down()) {
    preset_dock_.preset_thumbs.set_picture(picture_key(loaded_picture_.current_path, *source));
    // This hash stands for the whole list: the current look plus the stem and text of each preset.
    // A change to any of them gives set_presets a new value.
    SipHasher13 h;
    h.write_u64(look_state_.settings_hash());
    std::vector<ThumbKey> keys;
    for (const presets::PresetEntry& e : preset_dock_.presets.entries()) {
      h.write_str(e.stem);
      // The byte 0xFF does not occur in UTF-8, so it marks where a stem ends: stem "ab" with text
      // "c" hashes differently from "a" with "bc".
      h.write_u8(0xFF);
      if (auto text = presets::preset_to_text(e.preset)) h.write_str(*text);
      // The key is the hash of the look with the preset laid over it, after switch_off_spatial.
      // The request below repeats these two calls; if one place changed alone, thumbnails would be
      // stored under keys that do not describe them.
      settings::RenderDefaults with = look_with_preset(look_state_.look, loaded_picture_.as_shot, &e.preset);
      sheet_thumbs::switch_off_spatial(with.params, with.settings);
      keys.push_back({e.stem, settings::settings_hash(with.params, with.settings)});
    }
    preset_dock_.preset_thumbs.set_presets(h.finish(), std::move(keys));
  }

  // The next request.
  const std::optional<ThumbKey> next = preset_dock_.preset_thumbs.next();
  if (!next) return;
  const presets::PresetEntry* entry = preset_dock_.presets.find(next->stem);
  if (!entry) return;
  settings::RenderDefaults with = look_with_preset(look_state_.look, loaded_picture_.as_shot, &entry->preset);
  sheet_thumbs::switch_off_spatial(with.params, with.settings);
  // The crop is kept in fractions, so it is resolved against the small source's own size.
  const Extent extent = look_state_.look.params.crop ? Extent::from_crop(fractions(*look_state_.look.params.crop),
                                                                         source->width(), source->height())
                                                     : Extent{0, 0, source->width(), source->height()};
  const RequestSource& input = request_source(preset_dock_.thumbs_input, source, extent);
  fs::RenderRequest request;
  // The stocks are read from with.params, which is moved into the request further down, so this
  // has to come first.
  if (loaded_picture_.film_profile || loaded_picture_.paper_profile) {
    request.film_profile = presets::profile_for_stock(with.params.film_stock, loaded_picture_.film_profile);
    request.paper_profile = presets::profile_for_stock(with.params.paper_stock, loaded_picture_.paper_profile);
  }
  request.snapshot = fs::SettingsSnapshot::take(with.settings);
  request.params = std::move(with.params);
  request.input = input.input;
  request.metering = input.metering;
  request.placement = input.placement;
  request.cancel = std::make_shared<fs::CancelFlag>(false);
  // The worker is started by the first request that needs it. Its callback wakes the window, so
  // that a later call of this step collects the reply.
  if (!preset_dock_.preset_thumbs.worker) {
    auto [sender, receiver] = channel<fs::WorkerReply>();
    preset_dock_.preset_thumbs.results = std::move(receiver);
    preset_dock_.preset_thumbs.worker =
        services_.spawn_worker(1, std::move(sender), [waker = ctx.waker()] { waker.wake(); }).handle;
  }
  // sent() ties the id to the key, and arrived() turns the id back into that key when the reply
  // comes.
  request.id = preset_dock_.preset_thumbs.sent(*next);
  preset_dock_.preset_thumbs.worker->submit(std::move(request));
}

}  // namespace talvane::app
