#pragma once
// What the presets panel (and the overwrite confirmation, the reset-all pin menu, the
// window's reset-all command and the command line) asks of the presets, carried out on
// the window's state: the live settings, the store, the editor, and the small pieces of
// state that remember the preset applied last, the one edited, the open question and
// the panel's message. Failures end up in the message; nothing here is fatal.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "presets/file_dialogs.hpp"
#include "presets/look.hpp"
#include "presets/preset.hpp"
#include "presets/preset_store.hpp"
#include "sidebar/state.hpp"
#include "util/trash.hpp"

namespace talvane::presets {

namespace action {
struct Apply {
  std::string stem;
  bool whole_look = false;
};
struct Preview {
  std::optional<std::string> stem;  // none: the preview ended
};
struct NewFromFrame {};
struct SaveEditor {};
struct AskOverwrite {
  std::string stem;
};
struct Overwrite {
  std::string stem;
};
struct EditContents {
  std::string stem;
};
struct Rename {
  std::string stem;
  std::string name;
};
struct Duplicate {
  std::string stem;
};
struct Delete {
  std::string stem;
};
struct Export {
  std::string stem;
};
struct Import {};
struct ToggleResetAllPin {};
struct ResetAll {};
}  // namespace action

using PresetAction =
    std::variant<action::Apply, action::Preview, action::NewFromFrame, action::SaveEditor, action::AskOverwrite,
                 action::Overwrite, action::EditContents, action::Rename, action::Duplicate, action::Delete,
                 action::Export, action::Import, action::ToggleResetAllPin, action::ResetAll>;

// The preset editor's state; the panel edits it, the actions open and consume it.
struct PresetEditor {
  std::string name;    // empty for a new preset: SAVE waits for one
  std::string source;  // shown as "from {source}": the picture's file name, or the preset's name
  std::vector<ModuleId> offered;  // look modules, in look-module order
  std::set<ModuleId> chosen;
  PresetColour colour;
  Mode mode = Mode::layered;
};

// The preset applied last (or created from the frame) and the settings hash right after.
struct AppliedPreset {
  std::string stem;
  std::uint64_t settings_hash = 0;

  friend bool operator==(const AppliedPreset&, const AppliedPreset&) = default;
};

// The window's state that preset actions change.
struct PresetPanelState {
  std::optional<std::string> message;
  std::optional<AppliedPreset> applied;
  std::optional<PresetEditor> editor;
  std::optional<std::string> editing_stem;
  std::optional<std::string> overwrite_question;
};

// The viewport's render records that a preview resets.
struct ViewportRenders {
  std::optional<std::uint64_t> last_rendered_hash;
  std::optional<std::uint64_t> last_full_quality_hash;
  bool full_quality_wanted = false;
};

// What one call borrows of the window.
struct PresetWindow {
  ModuleContext& live;                           // the live settings
  std::function<std::uint64_t()> settings_hash;  // of the live settings
  PresetStore& store;
  FileDialogs& dialogs;
  sidebar::SidebarState& sidebar;
  std::string_view open_file_name;  // empty when no picture is open
  PresetPanelState& panel;
  ViewportRenders& viewport;
  // Where a deleted preset's file goes: the desktop trash, so a slip can be undone.
  std::function<std::vector<util::TrashFailure>(std::span<const std::filesystem::path>)> trash = util::move_to_trash;
};

// The colour of a new preset: the first palette index 0-4 no stored preset uses, else
// palette (count mod 5).
PresetColour next_preset_colour(std::span<const PresetEntry> entries);

void preset_file_actions(PresetWindow& window, PresetAction action);

}  // namespace talvane::presets
