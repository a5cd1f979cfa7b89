// The frame's actions, carried out in push order after the side panels: opening and
// stepping through pictures and stocks, the export and the LUT bake, resetting the look,
// the eyedropper, the band picks and the mask view, the crop tool, the project's pages
// and revealing a module.
#include <cctype>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/app.hpp"
#include "embedded/profile_sources.hpp"
#include "embedded/program_licence.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "lut_export/lut_export.hpp"
#include "sidebar/controls/stock_list.hpp"
#include "sidebar/modules/module.hpp"
#include "util/atomic_file.hpp"
#include "util/regular_file.hpp"
#include "util/table_store.hpp"

namespace talvane::app {

namespace {

namespace st = film_simulation::stages;

// The profile sources note (data/SOURCES.md) and the program's licence file (LICENSE)
// travel inside the program. To be opened they are written into the user's cache folder,
// where nothing else keeps them: the file is rewritten whenever it differs.
Result<std::string> note_address(std::string_view name, std::span<const std::uint8_t> bytes) {
  const auto cache = user_cache_folder();
  if (!cache) return fail(fmt::format("{} cannot be shown: there is no cache folder to put it in", name));
  const std::filesystem::path folder = *cache / "notes";
  std::error_code ec;
  // Creating a folder that already exists is no error, so later calls pass here too. With `ec`
  // given, a failure comes back as a value and becomes this function's error instead of an
  // exception.
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
  const std::filesystem::path path = folder / name;
  // The view spans the embedded bytes without copying them. Its length comes from the array, so
  // the text needs no terminating zero.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A file larger than the note differs from it and is not read further.
  const Result<std::string> held = read_regular_file(path, text.size());
  // A missing or unreadable file fails the read and is written just like one whose text differs.
  // An identical file is left untouched, so opening the note again costs one read and no write.
  if (!held || *held != text)
    if (Status written = write_file_atomically(path, text, NewFile::Shared, AtLink::Replace); !written)
      return fail(written.error());
  // A file address: every byte but the unreserved ones and the separators escaped.
  std::string address = "file://";
  for (const char c : path.string()) {
    // A plain char may be negative for bytes above 127, which `std::isalnum` must not be given.
    // The unsigned value also keeps the escape at two digits: a space becomes %20, the byte C3
    // becomes %C3.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') address += c;
    else address += fmt::format("%{:02X}", u);
  }
  return address;
}

// Moves one place round a list of `n` entries; only the sign of `step` counts, and zero steps
// back. Adding `n` before subtracting keeps the unsigned index from wrapping below zero: with n =
// 5, index 0 goes back to (0 + 4) % 5 = 4, and index 4 goes forward to 0. `n` must not be zero,
// which both callers ensure by having found an entry first.
std::size_t step_index(std::size_t i, std::size_t n, int step) { return step > 0 ? (i + 1) % n : (i + n - 1) % n; }

}  // namespace

std::optional<AppAction> command_action(std::uint8_t code, std::uint64_t payload) {
  // The title bars' and bodies' commands are numbered as the actions they ask for; a band
  // command names the stage in its payload.
  const auto band = [&] { return static_cast<std::uint8_t>(payload == 1 ? BandKind::Colorize : BandKind::Selective); };
  // Plain codes are cast straight to the enum, so the order of ActionKind is part of this
  // numbering: a kind inserted in the middle would shift the meaning of every code after it. The
  // explicit cases carry what a cast cannot, the stage and the band's index.
  switch (code) {
    case 11:
      return AppAction{ActionKind::AddBand, band()};
    case 24:
      return AppAction{ActionKind::PickBand, static_cast<std::uint8_t>(BandKind::Selective), payload};
    case 25:
      return AppAction{ActionKind::PickBand, static_cast<std::uint8_t>(BandKind::Colorize), payload};
    default:
      // 13 (a band pick without its band) and 23 (the sidebar's own jump) ask nothing of the window.
      if (code < kActionKinds && code != 13 && code != 23) return AppAction{static_cast<ActionKind>(code)};
      return std::nullopt;
  }
}

void App::dispatch_actions() {
  // Taking the list out first leaves `actions_` empty while the actions run. Anything pushed
  // meanwhile waits for the next dispatch and cannot invalidate the loop.
  const std::vector<AppAction> list = std::exchange(actions_, {});
  for (const AppAction& a : list) {
    if (static_cast<std::uint8_t>(a.kind) >= kActionKinds) break;
    // Clamped so that the cast yields a declared band kind: an argument of 7 becomes 2, None, for
    // which add_band appends nothing and band_qualifier finds nothing. RevealModule reads the raw
    // argument instead, since its module id may well be above 2.
    const auto band = static_cast<BandKind>(std::min<std::uint8_t>(a.argument, 2));
    switch (a.kind) {
      case ActionKind::OpenPicture:
        open_file(true);
        break;
      case ActionKind::PreviousInFolder:
        step_in_folder(-1);
        break;
      case ActionKind::NextInFolder:
        step_in_folder(1);
        break;
      case ActionKind::PreviousFilmStock:
        cycle_stock(false, -1);
        break;
      case ActionKind::NextFilmStock:
        cycle_stock(false, 1);
        break;
      case ActionKind::PreviousPaperStock:
        cycle_stock(true, -1);
        break;
      case ActionKind::NextPaperStock:
        cycle_stock(true, 1);
        break;
      case ActionKind::Export:
        start_export();
        break;
      case ActionKind::BakeLut:
        bake_lut();
        break;
      case ActionKind::ResetAll:
        preset_action(presets::action::ResetAll{});
        break;
      case ActionKind::ToggleEyedropper:
        pickers_.wb_eyedropper = !pickers_.wb_eyedropper;
        break;
      case ActionKind::AddBand:
        add_band(band);
        break;
      case ActionKind::ToggleMask:
        toggle_mask();
        break;
      case ActionKind::PickBand:
        pick_band(band, static_cast<std::size_t>(a.index));
        break;
      case ActionKind::EditCrop:
        // One action serves as a toggle: the press that finds the tool open keeps the edited box,
        // and leaving without it takes CancelCrop.
        if (crop_edit_.editing)
          commit_crop();
        else
          edit_crop();
        break;
      case ActionKind::CancelCrop:
        cancel_crop();
        break;
      case ActionKind::ResetCrop:
        reset_crop();
        break;
      case ActionKind::ResetCropAndLeave:
        // The tool is left before the reset because reset_crop looks at `editing`: while an edit
        // runs it only widens the box and stays in the tool.
        if (crop_edit_.editing) {
          crop_edit_.leave();
          viewport_workers_.drop_rendered();
        }
        reset_crop();
        break;
      case ActionKind::SaveNeutralFilters:
        save_neutral_filters();
        break;
      case ActionKind::LoadCalibrationChart:
        load_calibration_chart(false);
        break;
      case ActionKind::LoadCalibrationRampChart:
        load_calibration_chart(true);
        break;
      case ActionKind::OpenProfileSources:
      case ActionKind::OpenLicence: {
        // Checked before the note is prepared, so without a way to open addresses no file is
        // written to the cache.
        if (!services_.open_url) break;
        const bool sources = a.kind == ActionKind::OpenProfileSources;
        auto address = sources ? note_address("SOURCES.md", embedded::PROFILE_SOURCES.bytes())
                               : note_address("LICENSE", embedded::PROGRAM_LICENCE.bytes());
        if (address) {
          // A failure to open replaces the address with its error, so the single report below
          // covers both preparing the note and opening it.
          if (Status opened = services_.open_url(*address); !opened) address = fail(opened.error());
        }
        if (!address) error_stream() << fmt::format("ERROR: {}\n", address.error());
        break;
      }
      case ActionKind::RevealModule: {
        const auto module = static_cast<settings::ModuleId>(a.argument);
        for (const sidebar::modules::TabDef& tab : sidebar::modules::tab_table())
          for (const sidebar::modules::ModuleDef& def : tab.modules)
            if (def.id == module && sidebar_.tab != static_cast<sidebar::Tab>(tab.tab))
              sidebar_.tab = static_cast<sidebar::Tab>(tab.tab);
        // The card is made visible as well as requested, since a module hidden in the sidebar
        // could not be revealed. A module that no tab lists leaves the current tab as it is.
        sidebar_.visible[module] = true;
        sidebar_.reveal_module = module;
        sidebar_.changed = true;
        break;
      }
    }
  }
}

void App::start_export() {
  // One export at a time, and only of an open picture; a request that meets neither condition is
  // dropped, not queued.
  if (jobs_.export_job || !loaded_picture_.current_path) return;
  // The job carries its own settings, taken here as a snapshot, so edits made while it runs do not
  // change what is exported.
  export_::ExportJob job;
  job.source = *loaded_picture_.current_path;
  job.params = look_state_.look.params;
  job.export_params = look_state_.look.further.export_params;
  job.behaviour = look_state_.look.further.behaviour;
  job.snapshot = fs::SettingsSnapshot::take(look_state_.look.settings);
  job.film = loaded_picture_.film_profile;
  job.paper = loaded_picture_.paper_profile;
  job.cache_entries = look_state_.look.params.performance.cache_entries_per_stage;
  // The source is read from the job here, before the next line moves the job away.
  jobs_.export_started(job.source, true);
  jobs_.export_job = services_.spawn_export(std::move(job));
  jobs_.progress_bar = 0.0f;
}

// Opens the neighbour of the current picture in its folder's listing, wrapping at both ends. The
// position is looked up afresh on each call, so files added or removed in between are no trouble;
// a picture that is no longer listed goes nowhere. In a folder of one picture the step lands on
// that same picture and opens it again.
void App::step_in_folder(int step) {
  if (!loaded_picture_.current_path || !loaded_picture_.current_path->has_parent_path()) return;
  const auto listing = open_folder(loaded_picture_.current_path->parent_path());
  if (!listing || listing->files.empty()) return;
  const auto& files = listing->files;
  const auto at = std::find_if(files.begin(), files.end(), [&](const sheet::SheetEntry& e) {
    return sheet::same_path(e.path, *loaded_picture_.current_path);
  });
  if (at == files.end()) return;
  const auto i = static_cast<std::size_t>(at - files.begin());
  const std::filesystem::path next = files[step_index(i, files.size(), step)].path;
  open_frame(next);
}

void App::cycle_stock(bool print, int step) {
  const auto rows = sidebar::controls::stock_list(print);
  // A reference into the live look, so the assignment at the end is the whole edit; the changed
  // settings hash is what the frame follows.
  std::string& stock = print ? look_state_.look.params.paper_stock : look_state_.look.params.film_stock;
  const auto at = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.id == stock; });
  // A stock the list does not hold has no neighbours, so it is kept rather than replaced by the
  // first entry.
  if (at == rows.end()) return;
  stock = std::string(rows[step_index(static_cast<std::size_t>(at - rows.begin()), rows.size(), step)].id);
}

void App::bake_lut() {
  // The bake shares `progress_bar` with the export, so it waits for neither and simply does not
  // start while one of them runs.
  if (jobs_.export_job || jobs_.lut_job) return;
  auto prepared = fs::prepare_render(look_state_.look.params, look_state_.look.settings);
  if (!prepared) {
    error_stream() << fmt::format("[LUT] {}\n", prepared.error());
    return;
  }
  // Both steps that can fail, preparing the render and finding the folder, come before any job
  // state is touched, so a failure leaves no progress bar behind.
  auto folder =
      lut_export::lut_beside_image(look_state_.look.further.lut_export.destination, loaded_picture_.current_path);
  if (!folder) {
    error_stream() << fmt::format("[LUT] {}\n", folder.error());
    return;
  }
  lut_bake::LutBakeJob job{std::move(prepared->params), look_state_.look.further.lut_export,
                           std::move(prepared->snapshot), std::move(prepared->film_profile),
                           std::move(prepared->paper_profile)};
  jobs_.progress_bar = jobs_.lut_progress = 0.0f;
  jobs_.lut_job = services_.spawn_lut_bake(std::move(job), std::move(*folder));
}

void App::preset_action(presets::PresetAction action) {
  // Read before the action is moved into preset_file_actions below; afterwards the variant's
  // contents could no longer be relied on.
  const bool marks = std::holds_alternative<presets::action::Apply>(action) ||
                     std::holds_alternative<presets::action::SaveEditor>(action);
  // with_live_modules works on a bound copy of part of the settings and stores it back when the
  // lambda returns. The names and dialogs declared inside need only live as long as `window`,
  // which refers to them.
  with_live_modules([&](sidebar::modules::ModuleContext& live) {
    presets::DesktopFileDialogs dialogs;
    presets::ViewportRenders renders;
    const std::string file_name =
        loaded_picture_.current_path ? loaded_picture_.current_path->filename().string() : std::string();
    presets::PresetWindow window{live,
                                 [this] { return look_state_.settings_hash(); },
                                 preset_dock_.presets,
                                 dialogs,
                                 sidebar_,
                                 file_name,
                                 preset_dock_.preset_panel,
                                 renders,
                                 services_.move_to_trash};
    if (const auto* hover = std::get_if<presets::action::Preview>(&action)) preset_dock_.preview_preset(hover->stem);
    presets::preset_file_actions(window, std::move(action));
  });
  // The modules' window settings reach the look only once the binding above has ended:
  // a preset marked applied just now holds the hash of the look as it is now.
  if (marks && preset_dock_.preset_panel.applied)
    preset_dock_.preset_panel.applied->settings_hash = look_state_.settings_hash();
}

// --- the band picks and the mask view

fs::Qualifier* App::band_qualifier(BandKind kind, std::size_t index) {
  // The pointer leads into the stage's band list, so it holds only until a band is added or
  // removed. It is null when the look has no settings for the stage, when the index is past the
  // end, and for None.
  if (kind == BandKind::Selective) {
    auto* s = fs::find_settings<st::SelectiveSettings>(look_state_.look.settings);
    return s && index < s->bands.size() ? &s->bands[index].qualifier : nullptr;
  }
  if (kind == BandKind::Colorize) {
    auto* s = fs::find_settings<st::ColorizeSettings>(look_state_.look.settings);
    return s && index < s->bands.size() ? &s->bands[index].qualifier : nullptr;
  }
  return nullptr;
}

// Undoes a pick in one of two ways: a pick on an existing band puts back the qualifier pick_band
// saved, while a pick begun by add_band removes the band it appended.
void App::cancel_pick() {
  if (pickers_.pick.saved)
    if (fs::Qualifier* q = band_qualifier(pickers_.pick.kind, pickers_.pick.band)) {
      *q = *pickers_.pick.saved;
      viewport_workers_.render_working_again();
    }
  // Copied out before `end()` closes the pick, because the removal below still needs to know which
  // band was added.
  const BandKind added = pickers_.pick.added_kind;
  const std::size_t added_band = pickers_.pick.added_band;
  pickers_.pick.end();
  if (added == BandKind::None) return;
  auto remove = [&](auto* s) {
    // The index is checked again because the list may have become shorter since the band was
    // added.
    if (s && added_band < s->bands.size()) s->bands.erase(s->bands.begin() + static_cast<std::ptrdiff_t>(added_band));
  };
  if (added == BandKind::Selective)
    remove(fs::find_settings<st::SelectiveSettings>(look_state_.look.settings));
  else
    remove(fs::find_settings<st::ColorizeSettings>(look_state_.look.settings));
  viewport_workers_.render_working_again();
}

void App::add_band(BandKind kind) {
  // A running pick ends as a second press on its band ends it: what it sampled stays.
  if (pickers_.pick.active()) {
    // The press is used up by ending the pick: no band is added, whichever stage was asked for.
    pickers_.pick.end();
    return;
  }
  // A list holds at most the bands it is read back with.
  std::size_t index = 0;
  if (kind == BandKind::Selective) {
    auto* s = fs::find_settings<st::SelectiveSettings>(look_state_.look.settings);
    if (!s || s->bands.size() >= st::kMaxBands) return;
    // Adding a band also switches its stage on, and cancelling the pick later removes the band but
    // leaves the stage on.
    s->enabled = true;
    s->bands.emplace_back();
    index = s->bands.size() - 1;
  } else if (kind == BandKind::Colorize) {
    auto* s = fs::find_settings<st::ColorizeSettings>(look_state_.look.settings);
    if (!s || s->bands.size() >= st::kMaxBands) return;
    s->enabled = true;
    s->bands.emplace_back();
    index = s->bands.size() - 1;
  } else {
    return;
  }
  // The pick targets the new band and also remembers it as added, which is what lets cancel_pick
  // remove it. No qualifier is saved, since a new band has no earlier state to return to.
  pickers_.pick.band = pickers_.pick.added_band = index;
  pickers_.pick.kind = pickers_.pick.added_kind = kind;
  pickers_.pick.request.reset();
  pickers_.pick.saved.reset();
  // Written as a negated comparison so that a NaN radius is replaced along with zero and negative
  // ones; a radius already chosen is kept.
  if (!(pickers_.pick.radius > 0.0f)) pickers_.pick.radius = 0.01f;
}

void App::pick_band(BandKind kind, std::size_t index) {
  if (pickers_.pick.active() && pickers_.pick.kind == kind && pickers_.pick.band == index) {
    pickers_.pick.end();
    return;
  }
  const fs::Qualifier* q = band_qualifier(kind, index);
  // A band that does not exist is turned away before anything is written, so a pick running on
  // another band goes on.
  if (!q) return;
  pickers_.pick.saved = *q;
  pickers_.pick.band = index;
  pickers_.pick.kind = kind;
  // A pick moved here from a band add_band had just made no longer counts as an addition: that
  // band stays, and cancelling restores only the qualifier saved above.
  pickers_.pick.added_kind = BandKind::None;
  pickers_.pick.request.reset();
  if (!(pickers_.pick.radius > 0.0f)) pickers_.pick.radius = 0.01f;
}

void App::toggle_mask() {
  pickers_.mask_view = !pickers_.mask_view;
  // The overlay is built anew from the samples at hand once the view is back on.
  pickers_.mask_key.reset();
  // Switching off drops the texture and both sample holders, so nothing of the mask is kept while
  // it is hidden.
  if (!pickers_.mask_view) {
    pickers_.mask_texture.reset();
    viewport_workers_.context_band_holder.reset();
    viewport_workers_.working_band_holder.reset();
  }
  viewport_workers_.render_working_again();
}

// --- the crop tool

void App::edit_crop() {
  if (crop_edit_.editing) return;
  // The crop moves out of the look for the length of the edit, so the renders show the whole
  // picture around the box. It is saved first because cancel_crop has no other copy to restore.
  crop_edit_.saved = look_state_.look.params.crop;
  crop_edit_.edit = look_state_.look.params.crop ? ui::CropBox::of(*look_state_.look.params.crop) : ui::kWholePicture;
  crop_edit_.new_box = false;
  crop_edit_.anchor.reset();
  crop_edit_.dragging = false;
  look_state_.look.params.crop.reset();
  crop_edit_.editing = true;
  viewport_workers_.drop_rendered();
}

void App::crop_key() {
  if (crop_edit_.editing) {
    commit_crop();
    return;
  }
  // Unlike edit_crop, which starts from the whole picture when there is no crop, this starts from
  // a default box and sets `new_box`. With a crop present both begin the same way.
  crop_edit_.saved = look_state_.look.params.crop;
  crop_edit_.edit = look_state_.look.params.crop ? ui::CropBox::of(*look_state_.look.params.crop) : ui::CropBox{};
  crop_edit_.new_box = !look_state_.look.params.crop;
  crop_edit_.anchor.reset();
  crop_edit_.dragging = false;
  look_state_.look.params.crop.reset();
  crop_edit_.editing = true;
  viewport_workers_.drop_rendered();
}

void App::commit_crop() {
  // Box sides are fractions of the picture, so the limit is one hundredth of its area: 0.2 by 0.1
  // gives 0.02 and is kept, 0.05 by 0.1 gives 0.005 and is not. A box too small leaves the picture
  // uncropped, since entering the tool emptied the crop.
  if (crop_edit_.edit.area() >= 0.01f) look_state_.look.params.crop = crop_edit_.edit.rect();
  crop_edit_.leave();
  viewport_workers_.fresh_render();
  // The zoom and position belonged to the whole picture shown during the edit, so the view starts
  // over on the new frame.
  view_.reset();
}

void App::cancel_crop() {
  // Without a saved crop nothing needs restoring, as the look's crop was emptied on entering the
  // tool.
  if (crop_edit_.saved) look_state_.look.params.crop = *crop_edit_.saved;
  crop_edit_.leave();
  viewport_workers_.drop_rendered();
}

void App::reset_crop() {
  look_state_.look.params.crop.reset();
  viewport_workers_.fresh_render();
  // During an edit the tool stays open with the largest starting box, shaped to the ratio setting.
  // The saved crop is not touched, so cancelling afterwards still brings it back.
  if (crop_edit_.editing) {
    crop_edit_.edit = ui::kWholePicture;
    apply_crop_aspect();
  } else {
    view_.reset();
  }
}

void App::fit_crop_aspect() {
  const auto r = ui::crop_ratio(look_state_.look.further.crop_ratio);
  // With no fixed ratio, or no developed picture to take the proportions from, the box keeps its
  // shape.
  if (!r || !loaded_picture_.develop) return;
  const float e =
      static_cast<float>(loaded_picture_.develop->height()) * *r / static_cast<float>(loaded_picture_.develop->width());
  // `e` is the ratio in fractions of the picture rather than in pixels. For 6000 by 4000 and a
  // square ratio it is 4000 * 1 / 6000 = 0.667: a box 0.667 wide and 1 high covers 4000 by 4000
  // pixels.
  crop_edit_.edit = ui::fit_crop_aspect(crop_edit_.edit, e);
}

void App::apply_crop_aspect() {
  const auto r = ui::crop_ratio(look_state_.look.further.crop_ratio);
  if (!r || !loaded_picture_.develop) return;
  const float d =
      *r * static_cast<float>(loaded_picture_.develop->height()) / static_cast<float>(loaded_picture_.develop->width());
  if (crop_edit_.editing) {
    // When no box fits the ratio the edit stays as it was. No render is asked for, because only
    // the box changes while the whole picture is on screen.
    if (const auto fitted = ui::keep_area_at_ratio(crop_edit_.edit, d)) crop_edit_.edit = *fitted;
    return;
  }
  // Changing the ratio never creates a crop by itself; it only reshapes one that exists.
  if (!look_state_.look.params.crop) return;
  // The crop's old place and size are given up for the largest centred one: a square ratio on 6000
  // by 4000 pixels gives d = 0.667, a box of full height in the middle.
  if (d > 0.0f) look_state_.look.params.crop = ui::largest_centred_crop(d).rect();
  viewport_workers_.fresh_render();
}

}  // namespace talvane::app
