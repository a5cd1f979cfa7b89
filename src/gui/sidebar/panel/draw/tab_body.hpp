#pragma once
// The right column's body under the tab strip: the cards of the current tab (module
// cards, the Basic sections and foot, or the favourite groups), the curation banner,
// then the menus the cards asked for. Cards only record requests in the frame's outcome;
// the tab body carries the menus' results out and returns the rest to its caller.
#include <functional>
#include <vector>

#include "sidebar/panel/draw/seams.hpp"
#include "sidebar/panel/favs.hpp"
#include "sidebar/panel/sidebar_frame.hpp"
#include "sidebar/state.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::panel {

// The frame of every card of the right column, around `body`: card_pad inside, corners
// row_r + card_pad, white / #171717 with the light palette's shadow, then the hairline
// over it. Its outer rectangle.
kit::Rect card_frame(kit::Ui& ui, const std::function<void(kit::Ui&)>& body);
// One card in a row behind a leading gap of row_gap, laid out top-down; its rectangle.
kit::Rect card_row(kit::Ui& ui, const std::function<void(kit::Ui&)>& body);

// One module card of a module tab, `width` being the column's.
void module_card(kit::Ui& ui, float width, SidebarState& state, SidebarFrame& frame, const modules::ModuleDef& row,
                 PanelOutcome& outcome);

// The contents of one favourites card; true when it showed its rename field.
bool fav_groups(kit::Ui& ui, SidebarState& state, SidebarFrame& frame, const FavGroupView& view,
                PanelOutcome& outcome);

// The tab body for one frame: the current tab's cards, the curation banner, the menus the
// cards asked for with their results carried out, the group drag on the Favs tab.
PanelOutcome tab_body(kit::Ui& ui, SidebarState& state, SidebarFrame& frame, PanelMenus& menus);

// The tab body of the main window: curation picks applied to the state, queued commands
// appended to `commands`; the outcome is returned for the rest.
PanelOutcome sidebar_tab_body(kit::Ui& ui, SidebarState& state, SidebarFrame& frame, PanelMenus& menus,
                              std::vector<HeadCommand>& commands);

// Forces one state on the first favourite group, for the demo scenes: 0 opens its
// rename (unless one is open), 1 its menu, any other number but 255 drags it.
void force_group_state(SidebarState& state, std::uint8_t number);

}  // namespace talvane::sidebar::panel
