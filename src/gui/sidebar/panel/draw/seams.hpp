#pragma once
// Where the module header and the sidebar's menus plug into the cards. The cards draw a
// module's title bar through `module_header_slot` and open the control, group and
// header menus through a `PanelMenus`.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/panel/menu_actions.hpp"
#include "sidebar/panel/outcome.hpp"
#include "sidebar/state.hpp"
#include "sidebar/widgets/module_header.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::panel {

namespace kit = ui::kit;

struct HeadSlotInput {
  const modules::ModuleDef& row;
  std::span<const controls::ControlSpec> specs;
  const SidebarState& state;
  bool open = true;
  bool modified = false;
  bool jump_button = false;  // the "arrow-square-out" button of Basic and Favs cards
  std::optional<std::uint32_t> count;
  const widgets::module_header::HeadState* app = nullptr;  // none: no job, no tool
};

struct HeadSlotResponse {
  std::vector<widgets::module_header::HeadEvent> events;
  std::vector<std::pair<controls::ControlId, float>> pin_edits;
  std::vector<widgets::module_header::CurationToggle> curation_picks;
  std::vector<controls::ControlId> shown;  // the controls the header draws itself
  PanelRect header;
  bool collapse_clicked = false;
  bool reset_clicked = false;
  bool menu = false;
};

// A module's title bar across the area (the module header); a secondary click on it asks
// for its menu.
HeadSlotResponse module_header_slot(kit::Ui& ui, const HeadSlotInput& input);

// The sidebar's menus, shown once every card has drawn. Each returns a result once the
// user chose (or dismissed); none while it stays open.
class PanelMenus {
 public:
  virtual ~PanelMenus() = default;
  virtual std::optional<ControlMenuResult> control_menu(kit::Ui& ui, const ControlMenuTarget& target,
                                                        SidebarState& state) = 0;
  virtual std::optional<GroupMenuResult> group_menu(kit::Ui& ui, const std::optional<std::string>& name,
                                                    PanelRect head) = 0;
  virtual std::optional<HeadMenuResult> head_menu(kit::Ui& ui, const HeadMenuRequest& request) = 0;
};

// Menus that never open: every request stays pending until its opener closes it.
class NoMenus final : public PanelMenus {
 public:
  std::optional<ControlMenuResult> control_menu(kit::Ui&, const ControlMenuTarget&, SidebarState&) override {
    return std::nullopt;
  }
  std::optional<GroupMenuResult> group_menu(kit::Ui&, const std::optional<std::string>&, PanelRect) override {
    return std::nullopt;
  }
  std::optional<HeadMenuResult> head_menu(kit::Ui&, const HeadMenuRequest&) override { return std::nullopt; }
};

}  // namespace talvane::sidebar::panel
