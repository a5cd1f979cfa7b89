#pragma once
// The sidebar's menus as the cards open them: the control, favourites-group and module
// title-bar menus, each drawn in a floating area that keeps the pointer from the cards
// beneath, their choices handed back in the panel's own result types.
#include "sidebar/panel/draw/seams.hpp"

namespace talvane::sidebar::menu {

namespace kit = ui::kit;

class SidebarMenus final : public panel::PanelMenus {
 public:
  std::optional<panel::ControlMenuResult> control_menu(kit::Ui& ui, const panel::ControlMenuTarget& target,
                                                       SidebarState& state) override;
  std::optional<panel::GroupMenuResult> group_menu(kit::Ui& ui, const std::optional<std::string>& name,
                                                   panel::PanelRect head) override;
  std::optional<panel::HeadMenuResult> head_menu(kit::Ui& ui, const panel::HeadMenuRequest& request) override;
};

}  // namespace talvane::sidebar::menu
