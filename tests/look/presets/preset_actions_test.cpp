/*
 * Drives the preset panel's actions from end to end, with a real store in a temporary folder and
 * fakes for the file dialogs and the trash. A test changes the live settings, sends an action
 * through Window::act, and checks the panel state, the store, the files on disk or the settings
 * that result. State carries over from one action to the next, so the order of calls matters: an
 * editor has to be opened before it can be filled in and saved. Failures show up as the panel's
 * message.
 */
#include "presets/preset_actions.hpp"

#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/read.hpp"
#include "presets/look_fixture.hpp"
#include "presets/module_settings.hpp"
#include "support/temp_dir.hpp"

namespace talvane::presets {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Both calls give back the same answer and note what they were asked, so a test sets answer once
// and may run an export and an import on one path.
class FakeDialogs final : public FileDialogs {
 public:
  DialogAnswer save_file(std::string_view, const FileFilter& filter, std::string_view proposed_name) override {
    filters.emplace_back(filter.name);
    proposed.emplace_back(proposed_name);
    return answer;
  }
  DialogAnswer open_file(std::string_view, const FileFilter& filter) override {
    filters.emplace_back(filter.name);
    return answer;
  }
  // A result that holds an empty optional: the user cancelled. A test assigns a path to choose a
  // file, or a failure to have no dialog at all.
  DialogAnswer answer = std::optional<fs::path>();
  std::vector<std::string> proposed;
  std::vector<std::string> filters;
};

// What an action reads and changes, kept between calls to act. dir stands before store because the
// store's initialiser uses it, and members are initialised in the order of declaration.
struct Window {
  talvane::testing::TempDir dir;
  testing::LiveSettings live;
  PresetStore store = PresetStore::open_at(dir / "presets");
  FakeDialogs dialogs;
  sidebar::SidebarState sidebar;
  std::string file_name;
  PresetPanelState panel;
  ViewportRenders viewport;
  std::vector<fs::path> trashed;
  std::optional<std::string> trash_refuses;  // the trash's error, when it takes nothing

  void act(PresetAction action) {
    // Returns one failure for each path it refuses, so an empty list means that all were taken. A
    // path that is taken is also removed from disk, as after a move to the real trash.
    auto trash = [this](std::span<const fs::path> paths) {
      std::vector<util::TrashFailure> failed;
      for (const fs::path& p : paths) {
        if (trash_refuses) {
          failed.push_back({p, *trash_refuses});
          continue;
        }
        trashed.push_back(p);
        fs::remove(p);
      }
      return failed;
    };
    // The hash is handed over as a function, so it can be taken after an action has changed the
    // settings; the applied mark is compared with that later value.
    PresetWindow w{live.ctx, [this] { return live.hash(); }, store, dialogs, sidebar, file_name, panel, viewport, trash};
    preset_file_actions(w, std::move(action));
  }
  // The frame saved as a new preset of the modules it changed, named as typed; returns the stem.
  std::string save_frame_as(std::string name) {
    // Opens the editor that the next line fills in. The save then marks the new preset as applied,
    // and the returned stem is read from that mark, so this works only where the save succeeds.
    act(action::NewFromFrame{});
    panel.editor->name = std::move(name);
    act(action::SaveEditor{});
    EXPECT_FALSE(panel.message) << *panel.message;
    return panel.applied->stem;
  }
  const Preset& preset(std::string_view stem) { return store.find(stem)->preset; }
};

// Every look module's value, in look-module order.
std::vector<json::Value> values(testing::LiveSettings& s) {
  // Position i belongs to LOOK_MODULES[i]; expect_applied relies on that when it looks up
  // before[i].
  std::vector<json::Value> out;
  for (ModuleId id : LOOK_MODULES) out.push_back(*module_settings_json(id, s.ctx));
  return out;
}

// Layered: carried modules take the preset's values, the rest keep theirs. Whole look:
// the rest are at their defaults.
void expect_applied(Window& w, const Preset& p, const std::vector<json::Value>& before, bool whole) {
  for (std::size_t i = 0; i < LOOK_MODULES.size(); ++i) {
    const ModuleId id = LOOK_MODULES[i];
    const json::Value now = *module_settings_json(id, w.live.ctx);
    if (auto it = p.modules.find(id); it != p.modules.end())
      EXPECT_EQ(now, it->second) << module_key(id);
    else if (whole)
      EXPECT_FALSE(module_is_modified(id, w.live.ctx)) << module_key(id);
    else
      EXPECT_EQ(now, before[i]) << module_key(id);
  }
}

TEST(PresetActions, TwoPresetsLayeredAndWhole) {
  Window w;
  w.live.exposure().input_ev = 1.25f;
  w.live.grain().enable_grain = true;
  w.live.grain().grain_amount = 0.6f;
  const std::string first = w.save_frame_as("first.dng");
  EXPECT_EQ(first, "first-dng");
  EXPECT_THAT(w.preset(first).modules, ::testing::SizeIs(2));

  // Without the reset the second preset would carry the first one's grain as well, and hold four
  // modules instead of exposure, sharpen and scanner.
  w.act(action::ResetAll{});
  w.live.exposure().input_ev = -0.5f;
  w.live.sharpen().enabled = true;
  w.live.scanner().tone_contrast = 1.2f;
  const std::string second = w.save_frame_as("second.dng");
  EXPECT_EQ(w.preset(second).modules.size(), 3u);

  w.live.params.denoise.enabled = true;  // carried by neither
  for (const auto& [stem, whole] : std::vector<std::pair<std::string, bool>>{
           {first, false}, {second, false}, {first, true}, {second, true}, {first, false}}) {
    // Read before the action, since the layered check compares the modules the preset lacks with
    // these values.
    const std::vector<json::Value> before = values(w.live);
    const bool denoise_before = w.live.params.denoise.enabled;
    w.act(action::Apply{stem, whole});
    EXPECT_FALSE(w.panel.message);
    ASSERT_TRUE(w.panel.applied);
    EXPECT_EQ(*w.panel.applied, (AppliedPreset{stem, w.live.hash()}));
    SCOPED_TRACE(stem + (whole ? " whole" : " layered"));
    expect_applied(w, w.preset(stem), before, whole);
    // Denoise is on through the two layered runs, the first whole look switches it off, and from
    // then on it stays off, so the last layered run expects false too.
    EXPECT_EQ(w.live.params.denoise.enabled, denoise_before && !whole);
  }
  // Layered first over the second whole: the second's sharpen and scanner stay.
  EXPECT_EQ(w.live.exposure().input_ev, 1.25f);
  EXPECT_TRUE(w.live.sharpen().enabled);
  EXPECT_EQ(w.live.scanner().tone_contrast, 1.2f);
}

TEST(PresetActions, ApplyNamesTheUnreadableModules) {
  Window w;
  Preset p;
  p.name = "With export";
  // Export is no look module, yet the store takes the preset; the refusal comes when it is
  // applied, and grain still goes through.
  p.modules[ModuleId::export_] = *json::parse(R"({"params": {}, "behaviour": {}})");
  p.modules[ModuleId::grain] = *json::parse(R"({"enable_grain": true})");
  const std::string stem = *w.store.add_preset(p);
  w.act(action::Apply{stem, false});
  EXPECT_EQ(w.panel.message, "1 module of this preset could not be read: Export (not a look)");
  EXPECT_TRUE(w.live.grain().enable_grain);
  ASSERT_TRUE(w.panel.applied);
  EXPECT_EQ(w.panel.applied->stem, stem);

  p.modules[ModuleId::sharpen] = json::Value("not a record");
  const std::string two = *w.store.add_preset(p);
  w.act(action::Apply{two, true});
  EXPECT_EQ(w.panel.message,
            "2 modules of this preset could not be read: Export (not a look); Sharpen (invalid type: string "
            "\"not a record\", expected struct Sharpen\u2026)")
      << "each module named with its reason, a long reason cut";

  w.act(action::Preview{std::nullopt});  // any action clears the message
  EXPECT_FALSE(w.panel.message);
  EXPECT_TRUE(w.viewport.full_quality_wanted);

  // An unknown stem is passed over without a message, and the mark stays on the preset applied
  // before.
  w.act(action::Apply{"missing", false});
  EXPECT_FALSE(w.panel.message);
  EXPECT_EQ(w.panel.applied->stem, two);
}

TEST(PresetActions, NewFromFrameAtDefaultsAndBlankNames) {
  Window w;
  w.act(action::NewFromFrame{});
  ASSERT_TRUE(w.panel.editor);
  EXPECT_EQ(w.panel.editor->name, "") << "a new preset waits for its name";
  EXPECT_EQ(w.panel.editor->source, "no file");
  EXPECT_THAT(w.panel.editor->offered, IsEmpty());
  EXPECT_EQ(w.panel.editor->colour, PresetColour::palette(0));
  EXPECT_EQ(w.panel.editor->mode, Mode::layered);
  // Blanks are trimmed to an empty name, for which the stem falls back to 'preset'.
  w.panel.editor->name = "   ";
  w.act(action::SaveEditor{});
  EXPECT_FALSE(w.panel.editor);
  ASSERT_TRUE(w.store.find("preset"));
  EXPECT_EQ(w.preset("preset").name, "");
  EXPECT_THAT(w.preset("preset").modules, IsEmpty());
  EXPECT_TRUE(fs::exists(w.dir / "presets/preset.json"));

  w.act(action::SaveEditor{});  // no editor open: nothing
  EXPECT_EQ(w.store.entries().size(), 1u);
}

TEST(PresetActions, NewPresetColours) {
  std::vector<PresetEntry> entries;
  for (std::uint8_t i = 0; i < 5; ++i) entries.push_back({fmt::format("p{}", i), Preset{"p", PresetColour::palette(i)}});
  // Each palette colour is used once, so none is free and the result fits the count: 5 modulo 5 is
  // 0.
  EXPECT_EQ(next_preset_colour(entries), PresetColour::palette(0));
  // The later entry goes first, since erasing index 2 first would shift the one at index 4. p0, p1
  // and p3 remain, and 2 is the lowest free colour.
  entries.erase(entries.begin() + 4);
  entries.erase(entries.begin() + 2);
  EXPECT_EQ(next_preset_colour(entries), PresetColour::palette(2));
  entries.push_back({"c", Preset{"c", PresetColour::custom(2, 2, 2)}});
  entries.push_back({"d", Preset{"d", PresetColour::palette(2)}});
  entries.push_back({"e", Preset{"e", PresetColour::palette(4)}});
  // The custom colour fills no palette place but counts as a preset: 6 modulo 5 is 1.
  EXPECT_EQ(next_preset_colour(entries), PresetColour::palette(1));  // 6 presets, all five used
}

TEST(PresetActions, EditingColourOnlyKeepsStemAndAppliedMark) {
  Window w;
  w.live.grain().enable_grain = true;
  const std::string stem = w.save_frame_as("Warm");
  const AppliedPreset applied = *w.panel.applied;
  const auto before = fs::last_write_time(w.dir / "presets/warm.json");

  w.act(action::EditContents{stem});
  ASSERT_TRUE(w.panel.editor);
  EXPECT_EQ(w.panel.editing_stem, stem);
  EXPECT_THAT(w.panel.editor->chosen, ElementsAre(ModuleId::grain));
  // A change of colour leaves the stem and the modules alone, so the mark has to stay equal in
  // both stem and hash.
  w.panel.editor->colour = PresetColour::custom(9, 8, 7);
  w.act(action::SaveEditor{});
  EXPECT_FALSE(w.panel.message);
  EXPECT_EQ(w.panel.applied, applied);
  EXPECT_EQ(Preset::read(w.dir / "presets/warm.json")->colour, PresetColour::custom(9, 8, 7));
  // Equal is allowed, since a quick rewrite can fall within one tick of the file clock.
  EXPECT_GE(fs::last_write_time(w.dir / "presets/warm.json"), before);

  // Changed contents under a new name: a new stem, and no longer marked applied.
  w.act(action::EditContents{stem});
  w.panel.editor->name = " Warmer ";
  w.live.exposure().input_ev = 2.0f;
  w.panel.editor->chosen.insert(ModuleId::exposure);
  w.act(action::SaveEditor{});
  EXPECT_FALSE(w.panel.message);
  EXPECT_FALSE(w.panel.applied);
  ASSERT_TRUE(w.store.find("warmer"));
  EXPECT_FALSE(w.store.find("warm"));
  EXPECT_EQ(w.preset("warmer").name, "Warmer");
  EXPECT_EQ(w.preset("warmer").modules.size(), 2u);
}

TEST(PresetActions, EditContentsOffersModifiedAndCarriedModulesInLookOrder) {
  Window w;
  Preset p;
  p.name = "P";
  p.modules[ModuleId::sharpen] = json::Value(json::Object{});
  p.modules[ModuleId::crop] = json::Value(json::Object{});
  const std::string stem = *w.store.add_preset(p);
  w.live.grain().enable_grain = true;
  w.live.exposure().input_ev = 1.0f;
  w.act(action::EditContents{stem});
  ASSERT_TRUE(w.panel.editor);
  // The offer is the union of the frame's modified modules, exposure and grain, and the preset's
  // own, crop and sharpen; only the preset's own start out chosen.
  EXPECT_THAT(w.panel.editor->offered,
              ElementsAre(ModuleId::crop, ModuleId::exposure, ModuleId::grain, ModuleId::sharpen));
  EXPECT_THAT(w.panel.editor->chosen, ElementsAre(ModuleId::crop, ModuleId::sharpen));
}

TEST(PresetActions, RenameDeleteAndDuplicateFollowTheAppliedMark) {
  Window w;
  w.live.grain().enable_grain = true;
  const std::string stem = w.save_frame_as("Warm");
  // Rename trims the name, derives a new stem from it and moves the applied mark along.
  w.act(action::Rename{stem, "  Golden  "});
  EXPECT_EQ(w.panel.applied->stem, "golden");
  EXPECT_EQ(w.preset("golden").name, "Golden");

  w.act(action::Duplicate{"golden"});
  EXPECT_TRUE(w.store.find("golden-copy"));
  EXPECT_EQ(w.panel.applied->stem, "golden");

  w.act(action::Delete{"golden-copy"});
  EXPECT_TRUE(w.panel.applied);
  w.act(action::Delete{"golden"});
  EXPECT_FALSE(w.panel.applied);
  w.act(action::Delete{"golden"});
  EXPECT_EQ(w.panel.message, "no preset named golden");
  w.act(action::Rename{"golden", "x"});
  EXPECT_EQ(w.panel.message, "no preset named golden");
}

// Deleting moves the file to the trash; a trash that refuses keeps the preset and says why.
TEST(PresetActions, DeleteMovesTheFileToTheTrash) {
  Window w;
  w.live.grain().enable_grain = true;
  const std::string stem = w.save_frame_as("Warm");
  w.trash_refuses = "no trash on this file system";
  w.act(action::Delete{stem});
  EXPECT_EQ(w.panel.message, "warm.json was not moved to the trash: no trash on this file system");
  EXPECT_TRUE(w.store.find(stem));
  EXPECT_TRUE(fs::exists(w.dir / "presets/warm.json"));
  EXPECT_TRUE(w.panel.applied);

  w.trash_refuses.reset();
  w.act(action::Delete{stem});
  EXPECT_FALSE(w.panel.message);
  EXPECT_THAT(w.trashed, ElementsAre(w.dir / "presets/warm.json"));
  EXPECT_FALSE(w.store.find(stem));
  EXPECT_FALSE(w.panel.applied);
}

// A save that fails keeps the editor open on the draft, with the reason; a later save
// that works closes it.
TEST(PresetActions, FailedSaveKeepsTheDraft) {
  Window w;
  w.live.grain().enable_grain = true;
  w.file_name = "a.dng";
  w.act(action::NewFromFrame{});
  w.panel.editor->name = "Kept";
  w.panel.editor->colour = PresetColour::palette(3);
  const PresetEditor draft = *w.panel.editor;
  fs::remove_all(w.dir / "presets");
  {
    // The inner block closes the stream at once. A regular file at this path keeps the store from
    // writing inside it, which makes the save fail.
    std::ofstream blocker(w.dir / "presets");  // the folder's place taken by a file
  }
  w.act(action::SaveEditor{});
  ASSERT_TRUE(w.panel.editor) << "the draft is not lost";
  EXPECT_EQ(w.panel.editor->name, draft.name);
  EXPECT_EQ(w.panel.editor->colour, draft.colour);
  EXPECT_EQ(w.panel.editor->chosen, draft.chosen);
  EXPECT_FALSE(w.panel.editing_stem);
  EXPECT_TRUE(w.panel.message);
  EXPECT_TRUE(w.store.entries().empty());

  fs::remove(w.dir / "presets");
  w.act(action::SaveEditor{});
  EXPECT_FALSE(w.panel.message) << *w.panel.message;
  EXPECT_FALSE(w.panel.editor);
  ASSERT_TRUE(w.store.find("kept"));

  // Editing a preset whose file was removed meanwhile: the draft stays, now as a new one.
  w.act(action::EditContents{"kept"});
  fs::remove(w.dir / "presets/kept.json");
  // The reload makes the store forget the entry whose file is gone; the save then finds no preset
  // to update, and clearing editing_stem lets the draft be saved as a new one.
  w.store.reload();
  w.act(action::SaveEditor{});
  EXPECT_EQ(w.panel.message, "no preset named kept");
  ASSERT_TRUE(w.panel.editor);
  EXPECT_FALSE(w.panel.editing_stem);
}

TEST(PresetActions, OverwriteReplacesOnlyTheCarriedModules) {
  Window w;
  Preset p;
  p.name = "Grain and scan";
  p.colour = PresetColour::palette(4);
  p.created = 77;
  p.mode = Mode::whole_look;
  p.modules[ModuleId::grain] = *json::parse(R"({"grain_amount": 3.0})");
  p.modules[ModuleId::scanner] = *json::parse(R"({"tone_toe": 0.5})");
  const std::string stem = *w.store.add_preset(p);
  // The frame now differs in many modules, yet the overwrite may touch only grain and scanner:
  // grain_amount goes from 3.0 to 0.37, and exposure is not added.
  w.live.edit_widely();
  w.act(action::AskOverwrite{stem});
  EXPECT_EQ(w.panel.overwrite_question, stem);
  w.act(action::Overwrite{stem});
  EXPECT_FALSE(w.panel.message);
  const Result<Preset> on_disk = Preset::read(w.dir / fmt::format("presets/{}.json", stem));
  ASSERT_TRUE(on_disk);
  for (const Preset* q : {&w.preset(stem), &*on_disk}) {
    EXPECT_EQ(q->name, p.name);
    EXPECT_EQ(q->colour, p.colour);
    EXPECT_EQ(q->created, 77u);
    EXPECT_EQ(q->mode, Mode::whole_look);
    ASSERT_EQ(q->modules.size(), 2u);
    EXPECT_EQ(q->modules.at(ModuleId::grain), *module_settings_json(ModuleId::grain, w.live.ctx));
    EXPECT_EQ(q->modules.at(ModuleId::scanner), *module_settings_json(ModuleId::scanner, w.live.ctx));
  }
}

TEST(PresetActions, ExportAndImportGoThroughTheDialogs) {
  Window w;
  Preset p;
  p.name = "Warm Sunset";
  const std::string stem = *w.store.add_preset(p);

  // The proposed file name is the stem with '.json' added, and a cancelled dialog is no error.
  w.act(action::Export{stem});  // cancelled
  EXPECT_THAT(w.dialogs.proposed, ElementsAre("warm-sunset.json"));
  EXPECT_THAT(w.dialogs.filters, ElementsAre("Talvane preset"));
  EXPECT_FALSE(w.panel.message);

  talvane::testing::TempDir out;
  w.dialogs.answer = std::optional<fs::path>(out / "chosen.json");
  w.act(action::Export{stem});
  EXPECT_FALSE(w.panel.message);
  EXPECT_EQ(Preset::read(out / "chosen.json")->name, "Warm Sunset");

  w.act(action::Import{});
  EXPECT_FALSE(w.panel.message);
  // The stem 'warm-sunset' is taken by the original, so the import gets a number; it is added to
  // the store without being applied.
  EXPECT_TRUE(w.store.find("warm-sunset-2"));
  EXPECT_EQ(w.panel.applied, std::nullopt);

  w.dialogs.answer = fail("no file dialog could be shown");
  w.act(action::Import{});
  EXPECT_EQ(w.panel.message, "no file dialog could be shown");
}

TEST(PresetActions, ResetAllAndThePin) {
  Window w;
  w.live.grain().enable_grain = true;
  w.live.exposure().input_ev = 1.0f;
  w.live.params.export_params.jpeg_quality = 80;
  const std::string stem = w.save_frame_as("Warm");
  w.act(action::Apply{stem, true});
  const AppliedPreset applied = *w.panel.applied;
  w.act(action::ResetAll{});
  for (ModuleId id : LOOK_MODULES) EXPECT_FALSE(module_is_modified(id, w.live.ctx)) << module_key(id);
  EXPECT_EQ(w.live.params.export_params.jpeg_quality, 80);  // not a look module
  // The mark keeps the hash from the time of applying, so the reset makes the settings differ from
  // it while the mark itself stays.
  EXPECT_EQ(w.panel.applied, applied);
  EXPECT_EQ(w.store.entries().size(), 1u);

  w.act(action::ToggleResetAllPin{});
  EXPECT_TRUE(w.sidebar.changed);
  ASSERT_EQ(w.sidebar.bar_pinned.size(), 1u);
  EXPECT_TRUE(w.sidebar.bar_pinned[0].is_reset_all());
  w.act(action::ToggleResetAllPin{});
  EXPECT_THAT(w.sidebar.bar_pinned, IsEmpty());
}

}  // namespace
}  // namespace talvane::presets
