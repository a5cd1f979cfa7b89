/*
 * Carries out the actions of the presets panel. One dispatcher clears the panel's message and
 * passes the action to its handler, which works on the live settings, the preset store, the
 * viewport, the dialogs or the sidebar pins; failures come back as the panel's message. The panel
 * also holds the open editor draft, the stem being edited and the mark of the applied preset.
 * Handlers that rename, edit or delete a preset must keep that mark in step with the store.
 */
#include "presets/preset_actions.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "presets/module_settings.hpp"

namespace talvane::presets {

namespace {

// Joins one lambda per action type into a single visitor. An action type without a matching lambda
// makes std::visit fail to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Look modules first, in look-module order; any other module after them by id.
std::size_t look_order(ModuleId id) {
  // Look modules get their index, 0 for crop and 10 for grain; any other id gets 19 plus its own
  // value, which puts it after them all.
  const auto it = std::ranges::find(LOOK_MODULES, id);
  return it != LOOK_MODULES.end() ? static_cast<std::size_t>(it - LOOK_MODULES.begin())
                                  : LOOK_MODULES.size() + static_cast<std::size_t>(id);
}

std::vector<ModuleId> modified_look_modules(ModuleContext& ctx) {
  std::vector<ModuleId> out;
  for (ModuleId id : LOOK_MODULES)
    if (module_is_modified(id, ctx)) out.push_back(id);
  return out;
}

std::set<ModuleId> carried(const Look& look) {
  std::set<ModuleId> out;
  for (const auto& [id, value] : look) out.insert(id);
  return out;
}

// A reason is shown up to this many bytes, so that one long reason cannot crowd out the
// modules named after it.
constexpr std::size_t kShownReason = 60;

// "2 modules of this preset could not be read: Grain (…); Selective (…)".
std::string unread_modules_message(const std::vector<LookError>& errors) {
  std::string named;
  for (const LookError& e : errors) {
    // The ellipsis is added only when text was cut, which shows as the shown part being shorter
    // than the message.
    const std::string_view reason = logging::text_start(e.message, kShownReason);
    named += fmt::format("{}{} ({}{})", named.empty() ? "" : "; ", module_short_label(e.module), reason,
                         reason.size() < e.message.size() ? "\u2026" : "");
  }
  const std::size_t n = errors.size();
  return fmt::format("{} module{} of this preset could not be read: {}", n, n == 1 ? "" : "s", named);
}

void apply(PresetWindow& w, const action::Apply& a) {
  const PresetEntry* entry = w.store.find(a.stem);
  if (!entry) return;
  const Look look = entry->preset.modules;
  const std::vector<LookError> errors = apply_look(w.live, look, a.whole_look);
  // The hash is taken after the look is applied, so it describes the settings the preset produced.
  // The mark is set even when some modules failed, since the others were applied.
  w.panel.applied = AppliedPreset{a.stem, w.settings_hash()};
  if (!errors.empty()) w.panel.message = unread_modules_message(errors);
}

void preview(PresetWindow& w, const action::Preview& a) {
  // Forgotten whether a preview starts or ends. Without a stem the preview is over, so the
  // full-quality hash goes too and a full-quality picture is asked for.
  w.viewport.last_rendered_hash.reset();
  if (!a.stem) {
    w.viewport.last_full_quality_hash.reset();
    w.viewport.full_quality_wanted = true;
  }
}

void new_from_frame(PresetWindow& w) {
  PresetEditor editor;
  editor.source = w.open_file_name.empty() ? std::string("no file") : std::string(w.open_file_name);
  editor.offered = modified_look_modules(w.live);
  editor.chosen = std::set<ModuleId>(editor.offered.begin(), editor.offered.end());
  editor.colour = next_preset_colour(w.store.entries());
  editor.mode = Mode::layered;
  w.panel.editor = std::move(editor);
  // No stem being edited is what makes save_editor add a new preset instead of updating one.
  w.panel.editing_stem.reset();
}

// A failed save leaves the editor open on the draft, with the message on the panel.
void save_editor(PresetWindow& w) {
  // Both are taken out of the panel first, so every successful path leaves the editor closed
  // without further work; keep_open puts them back.
  std::optional<PresetEditor> editor = std::exchange(w.panel.editor, std::nullopt);
  std::optional<std::string> editing = std::exchange(w.panel.editing_stem, std::nullopt);
  if (!editor) return;
  // Moves the draft away, so each call must be followed by a return. The stem passed decides what
  // the next save does: none adds a new preset, a stem updates that one.
  auto keep_open = [&](std::string message, std::optional<std::string> stem) {
    w.panel.message = std::move(message);
    w.panel.editor = std::move(editor);
    w.panel.editing_stem = std::move(stem);
  };
  Look old_look;
  if (editing) {
    const PresetEntry* entry = w.store.find(*editing);
    // The edited preset is gone, so the draft stays without a stem and saving again creates a new
    // preset.
    if (!entry) return keep_open(fmt::format("no preset named {}", *editing), std::nullopt);
    old_look = entry->preset.modules;
  }
  // Modules the preset already carries keep their stored values. Adding exposure to a preset of
  // crop and grain reads only exposure from the live settings.
  Result<Look> contents = preset_contents(w.live, old_look, editor->chosen);
  if (!contents) return keep_open(contents.error(), editing);
  const std::string name(trim_white_space(editor->name));

  if (!editing) {
    Result<std::string> stem = w.store.add_preset(Preset{name, editor->colour, 0, editor->mode, *contents});
    if (!stem) return keep_open(stem.error(), std::nullopt);
    w.panel.applied = AppliedPreset{*stem, w.settings_hash()};
    return;
  }

  const bool was_applied = w.panel.applied && w.panel.applied->stem == *editing;
  // Compared here because the update below moves the contents away.
  const bool unchanged = *contents == old_look;
  // Renaming can change the stem, so everything after it uses the returned one. If the update then
  // fails, the editor reopens on the new stem, as the old one may no longer exist.
  Result<std::string> stem = w.store.rename_preset(*editing, name);
  if (!stem) return keep_open(stem.error(), editing);
  if (was_applied) w.panel.applied->stem = *stem;
  if (Status updated = w.store.update_preset(*stem, std::move(*contents), editor->colour, editor->mode); !updated)
    return keep_open(updated.error(), *stem);
  // The live settings came from the old contents, so the mark no longer holds once those change. A
  // new name, colour or mode alone keeps it.
  if (was_applied && !unchanged) w.panel.applied.reset();
}

void overwrite(PresetWindow& w, const action::Overwrite& a) {
  const PresetEntry* entry = w.store.find(a.stem);
  if (!entry) return;
  // Captures the same modules the preset already carries, so only their values change. A failed
  // capture leaves the stored preset as it was.
  Result<Look> look = capture_look(w.live, carried(entry->preset.modules));
  if (!look) {
    w.panel.message = look.error();
    return;
  }
  if (Status set = w.store.set_preset_modules(a.stem, std::move(*look)); !set) w.panel.message = set.error();
}

void edit_contents(PresetWindow& w, const action::EditContents& a) {
  const PresetEntry* entry = w.store.find(a.stem);
  if (!entry) return;
  PresetEditor editor;
  editor.name = entry->preset.name;
  editor.source = entry->preset.name;
  editor.colour = entry->preset.colour;
  editor.mode = entry->preset.mode;
  editor.chosen = carried(entry->preset.modules);
  // Offers the modified modules and also those the preset carries, so a carried module that is at
  // its defaults in the live settings can still be chosen or dropped.
  editor.offered = modified_look_modules(w.live);
  for (ModuleId id : editor.chosen)
    if (std::ranges::find(editor.offered, id) == editor.offered.end()) editor.offered.push_back(id);
  // Carried modules were appended at the end: grain modified and crop carried gives grain, crop,
  // which sorts to crop, grain.
  std::ranges::sort(editor.offered, {}, look_order);
  w.panel.editing_stem = a.stem;
  w.panel.editor = std::move(editor);
}

void rename(PresetWindow& w, const action::Rename& a) {
  Result<std::string> stem = w.store.rename_preset(a.stem, trim_white_space(a.name));
  if (!stem) {
    w.panel.message = stem.error();
    return;
  }
  // The applied mark refers to the preset by stem, so it has to follow the rename.
  if (w.panel.applied && w.panel.applied->stem == a.stem) w.panel.applied->stem = *stem;
}

void export_preset(PresetWindow& w, const action::Export& a) {
  const PresetEntry* entry = w.store.find(a.stem);
  // The stem stands in for the name when the store has no such preset.
  const std::string proposed = fmt::format("{}.json", preset_slug(entry ? std::string_view(entry->preset.name) : a.stem));
  DialogAnswer chosen = w.dialogs.save_file("Export preset", PRESET_FILE_FILTER, proposed);
  if (!chosen) {
    w.panel.message = chosen.error();
    return;
  }
  // The dialog worked but gave no path; nothing is exported and no message is shown.
  if (!*chosen) return;
  if (Status exported = w.store.export_preset(a.stem, **chosen); !exported) w.panel.message = exported.error();
}

void import_preset(PresetWindow& w) {
  DialogAnswer chosen = w.dialogs.open_file("Import preset", PRESET_FILE_FILTER);
  if (!chosen) {
    w.panel.message = chosen.error();
    return;
  }
  if (!*chosen) return;
  if (Result<std::string> stem = w.store.import_preset(**chosen); !stem) w.panel.message = stem.error();
}

Status trash(PresetWindow& w, const std::filesystem::path& path) {
  // The trash function takes a span of paths, so the single path is passed as a span of one, and
  // the first failure is the only one to report.
  const std::vector<util::TrashFailure> failed = w.trash(std::span(&path, 1));
  if (failed.empty()) return {};
  return fail(fmt::format("{} was not moved to the trash: {}", path.filename().string(), failed.front().error));
}

void toggle_reset_all_pin(PresetWindow& w) {
  w.sidebar.changed = true;
  std::vector<sidebar::ControlId>& pins = w.sidebar.bar_pinned;
  const auto it = std::ranges::find_if(pins, [](const sidebar::ControlId& c) { return c.is_reset_all(); });
  if (it != pins.end())
    pins.erase(it);
  else
    pins.push_back(sidebar::ControlId::reset_all());
}

}  // namespace

// Picks the first of palette indices 0 to 4 that no preset uses. Custom colours have no index and
// so occupy none. When all five are in use the count decides: 7 presets give 7 % 5 = 2.
PresetColour next_preset_colour(std::span<const PresetEntry> entries) {
  for (std::uint8_t index = 0; index < 5; ++index) {
    const bool used = std::ranges::any_of(
        entries, [&](const PresetEntry& e) { return e.preset.colour.palette_index() == index; });
    if (!used) return PresetColour::palette(index);
  }
  return PresetColour::palette(static_cast<std::uint8_t>(entries.size() % 5));
}

void preset_file_actions(PresetWindow& w, PresetAction action) {
  // Cleared before every action, so a message left afterwards belongs to this action.
  w.panel.message.reset();
  std::visit(Overloaded{
                 [&](const action::Apply& a) { apply(w, a); },
                 [&](const action::Preview& a) { preview(w, a); },
                 [&](const action::NewFromFrame&) { new_from_frame(w); },
                 [&](const action::SaveEditor&) { save_editor(w); },
                 [&](const action::AskOverwrite& a) { w.panel.overwrite_question = a.stem; },
                 [&](const action::Overwrite& a) { overwrite(w, a); },
                 [&](const action::EditContents& a) { edit_contents(w, a); },
                 [&](const action::Rename& a) { rename(w, a); },
                 [&](const action::Duplicate& a) {
                   if (Result<std::string> stem = w.store.duplicate_preset(a.stem); !stem) w.panel.message = stem.error();
                 },
                 [&](const action::Delete& a) {
                   // Handed to the store as its way of removing the file, so deleting moves it to
                   // the trash. The applied mark is dropped only once the deletion succeeded.
                   auto remove = [&](const std::filesystem::path& p) { return trash(w, p); };
                   if (Status deleted = w.store.delete_preset(a.stem, remove); !deleted) {
                     w.panel.message = deleted.error();
                     return;
                   }
                   if (w.panel.applied && w.panel.applied->stem == a.stem) w.panel.applied.reset();
                 },
                 [&](const action::Export& a) { export_preset(w, a); },
                 [&](const action::Import&) { import_preset(w); },
                 [&](const action::ToggleResetAllPin&) { toggle_reset_all_pin(w); },
                 [&](const action::ResetAll&) { reset_uncarried_modules(w.live, Look{}); },
             },
             action);
}

}  // namespace talvane::presets
