#pragma once
// What the sidebar's menus return and what each result does to the sidebar state and the
// settings. The menus themselves only return results; the tab body carries them out here
// after every card has drawn.
#include <cstddef>
#include <cstdint>

#include "settings/module_id.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/panel/outcome.hpp"
#include "sidebar/state.hpp"

namespace talvane::sidebar::panel {

struct ControlMenuResult {
  enum class Kind : std::uint8_t {
    ToggleFavourite,
    AddToGroup,
    NewGroup,
    ToggleBarPin,
    Switch,          // `control` is a switch, set to `flag`
    ResetModule,
    ShowModule,
    ResetToDefault,  // `control` set to `value`
    Dismiss,
  };
  Kind kind = Kind::Dismiss;
  controls::ControlId control;
  std::size_t group = 0;
  settings::ModuleId module = settings::ModuleId::input;
  bool flag = false;
  float value = 0.0f;
};

enum class GroupMenuResult : std::uint8_t { Rename, Delete, Dismiss };

struct HeadMenuResult {
  enum class Kind : std::uint8_t { PinSwitch, Curate, Hide, Dismiss };
  Kind kind = Kind::Dismiss;
  controls::ControlId control;                   // PinSwitch
  CurationMode curation = CurationMode::off;     // Curate
};

// The tab that lists `module`.
Tab tab_of(settings::ModuleId module);
// The state's tab becomes the module's, the module is listed again and its card is
// revealed on the next frame.
void show_module(SidebarState& state, settings::ModuleId module);

// Carries out a control menu's result; `module` is the module the menu was opened on.
void apply_control_menu(SidebarState& state, const ControlMenuResult& result, modules::ModuleContext& ctx,
                        settings::ModuleId module, PanelOutcome& outcome);
// Carries out group `g`'s menu result.
void apply_group_menu(SidebarState& state, std::size_t g, GroupMenuResult result);
// Carries out the result of `module`'s header menu.
void apply_head_menu(SidebarState& state, settings::ModuleId module, const HeadMenuResult& result);

}  // namespace talvane::sidebar::panel
