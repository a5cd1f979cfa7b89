/*
 * Builds the rows of the sidebar's floating menus and turns the row clicked this frame into an
 * action value. The short menus share one helper that draws a captioned card and reports a row
 * index, which the caller translates into its own action; the single control's menu lays out its
 * entries itself because it can open a submenu. No state is kept here between frames: the open
 * submenu's id lives in SidebarState. The title bar's placement actions are also carried out here,
 * on that same state, while the other menus only return the choice.
 */
#include "sidebar/menu/context_menus.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "sidebar/menu/menu.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/theme/tokens.hpp"

namespace talvane::sidebar::menu {

namespace {

using theme::Metrics;

float m(float Metrics::*token) { return theme::metric(token); }

bool escape_pressed(const kit::Ui& ui) { return ui.ctx().key_pressed(kit::Key::Escape); }

struct SimpleRow {
  std::string_view icon;
  std::string label;
  bool active = false;
};

// A card with a caption and rows at `corner` (moved inside the clip when `keep`); the
// card's rect and the index of the row clicked this frame.
struct SimpleOutcome {
  kit::Rect card;
  std::optional<std::size_t> clicked;
  bool dismissed = false;  // Escape, or a press outside the card and `also`
};
// Draws the card first, then the caption, then the rows downwards with y carried from one to the
// next. The card's size comes from height(), which has to count the same padding, caption and gaps
// as this loop steps over.
SimpleOutcome simple_menu(kit::Ui& ui, kit::Vec2 corner, bool keep, std::string_view caption_text,
                          std::span<const SimpleRow> rows, std::optional<kit::Rect> also = std::nullopt) {
  kit::Rect rect = kit::Rect::from_min_size(corner, {m(&Metrics::menu_width), height(rows.size())});
  // The move comes before any drawing, since the caption and the rows take their places from the
  // moved rect.
  if (keep) rect = kept_inside(rect, ui.clip_rect());
  card(ui, rect);
  const float top = rect.min.y + m(&Metrics::menu_pad_y);
  caption(ui, rect, top, upper(caption_text));
  SimpleOutcome out{rect, std::nullopt};
  float y = top + caption_h();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MenuRow r{.icon = rows[i].icon, .label = rows[i].label, .active = rows[i].active};
    if (row(ui, row_rect(rect.min.x, y), row_corners(i, rows.size()), r)) out.clicked = i;
    y += m(&Metrics::menu_row) + m(&Metrics::menu_gap);
  }
  std::vector<kit::Rect> inside{rect};
  // A press on `also` doesn't count as outside, so it leaves the menu's outcome open.
  if (also) inside.push_back(*also);
  // A clicked row wins over Escape in the same frame, so a caller never sees both a click and a
  // dismissal.
  out.dismissed = !out.clicked && (escape_pressed(ui) || pressed_outside(ui, inside));
  return out;
}

kit::Rect to_kit(const panel::PanelRect& r) { return {{r.left, r.top}, {r.right, r.bottom}}; }

// A submenu card beside the main one: its first row level with the row that opened it,
// overlapping the card by menu_sub_overlap, opening to the left when the right has no room.
kit::Rect submenu_rect(kit::Rect main, kit::Rect opener, float height, kit::Rect clip) {
  const float w = m(&Metrics::menu_width);
  const float overlap = m(&Metrics::menu_sub_overlap);
  float x = main.max.x - overlap;
  // With a card at 300..500, a width of 200 and an overlap of 8, the right place is 492..692 and
  // the left one 108..308.
  const float left = main.min.x - w + overlap;
  // The left side is taken only if it fits whole. When neither side fits, the submenu stays on the
  // right and kept_inside pushes it back over the card.
  if (x + w > clip.max.x && left >= clip.min.x) x = left;
  // Raised by menu_pad_y because layout puts the first entry that far below the card's corner;
  // this brings it level with the opener.
  return kept_inside(kit::Rect::from_min_size({x, opener.min.y - m(&Metrics::menu_pad_y)}, {w, height}), clip);
}

}  // namespace

std::string upper(std::string_view text) {
  std::string out(text);
  // Only the bytes of a-z change, so the bytes of a multi-byte UTF-8 character pass through whole
  // and the length stays the same.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<GroupMenuAction> favs_group_menu(kit::Ui& ui, std::optional<std::string_view> group_name,
                                               kit::Rect anchor) {
  const std::array<SimpleRow, 2> rows{{{"pencil-simple", "Rename"}, {"trash", "Delete group"}}};
  const kit::Vec2 corner{anchor.max.x - m(&Metrics::card_pad) - m(&Metrics::menu_width),
                         anchor.min.y + m(&Metrics::menu_top)};
  const SimpleOutcome out = simple_menu(ui, corner, true, group_name.value_or("Unnamed group"), rows);
  // The index follows the order of `rows` above: 0 is Rename, 1 is Delete group. Reordering the
  // rows means changing this line too.
  if (out.clicked) return *out.clicked == 0 ? GroupMenuAction::Rename : GroupMenuAction::Delete;
  if (out.dismissed) return GroupMenuAction::Dismiss;
  return std::nullopt;
}

PinMenuResult bar_pin_menu(kit::Ui& ui, kit::Rect anchor, bool pinned) {
  const std::array<SimpleRow, 1> rows{{{"push-pin", pinned ? "Unpin from title bar" : "Pin to title bar", pinned}}};
  // The anchor is passed as `also`, so a press on the button itself yields Stay and not Close.
  const SimpleOutcome out = simple_menu(ui, {anchor.min.x, anchor.center().y}, true, "RESET ALL", rows, anchor);
  if (out.clicked) return PinMenuResult::Toggle;
  return out.dismissed ? PinMenuResult::Close : PinMenuResult::Stay;
}

std::optional<HeadMenuAction> module_head_menu(kit::Ui& ui, std::string_view module_title, kit::Rect anchor,
                                               std::uint8_t switch_pin, ControlId module_switch) {
  std::vector<SimpleRow> rows{{"heart", "Choose favourites"}, {"push-pin-simple", "Choose title bar"}};
  // `actions` runs parallel to `rows`: what is pushed to one must be pushed to the other at the
  // same place, since the clicked index is looked up here.
  std::vector<HeadMenuAction> actions{head::Curate{CurationMode::favourites}, head::Curate{CurationMode::title_bars}};
  // Without a switch (2) the pin row is left out and Hide moves from index 3 to 2 in both lists.
  if (switch_pin != 2) {
    rows.push_back({"push-pin", switch_pin == 1 ? "Unpin switch from bar" : "Pin switch to bar"});
    actions.push_back(head::PinSwitch{module_switch});
  }
  rows.push_back({"eye-slash", "Hide this module"});
  actions.push_back(head::Hide{});
  const kit::Vec2 corner{anchor.max.x - m(&Metrics::card_pad) - m(&Metrics::menu_width),
                         anchor.min.y + m(&Metrics::menu_top)};
  // `keep` is false, so this card stays at its corner even where that runs past the clip.
  const SimpleOutcome out = simple_menu(ui, corner, false, module_title, rows);
  if (out.clicked) return actions[*out.clicked];
  if (out.dismissed) return Dismiss{};
  return std::nullopt;
}

std::optional<PlacementAction> column_menu(kit::Ui& ui, bool pinned_form, std::size_t index, kit::Rect anchor,
                                           std::string_view title, bool left_shown, bool right_shown,
                                           std::size_t pin_count) {
  std::vector<SimpleRow> rows;
  std::vector<PlacementAction> actions;
  if (pinned_form) {
    // The check for 0 keeps the subtraction from wrapping. With one pin, index 0 is both first and
    // last, so only Unpin is offered.
    const std::size_t last = pin_count == 0 ? 0 : pin_count - 1;
    if (index > 0) {
      rows.push_back({"caret-left", "Move left"});
      // The action carries both indices as they are in this frame; `to` is the place the pin has
      // after the move.
      actions.push_back(placement::Move{index, index - 1});
    }
    if (index < last) {
      rows.push_back({"caret-right", "Move right"});
      actions.push_back(placement::Move{index, index + 1});
    }
    rows.push_back({"push-pin", "Unpin"});
    actions.push_back(placement::Unpin{index});
  } else {
    rows = {{"sidebar-simple", "Left column", left_shown},
            {"sidebar-simple", "Right column", right_shown},
            {"gear", "Application"}};
    // In the same order as the rows above; `false` stands for the left column and `true` for the
    // right.
    actions = {placement::Column{false}, placement::Column{true}, placement::Application{}};
  }
  const SimpleOutcome out = simple_menu(ui, {anchor.min.x, anchor.max.y}, true, title, rows);
  if (out.clicked) return actions[*out.clicked];
  if (out.dismissed) return Dismiss{};
  return std::nullopt;
}

std::optional<ControlMenuAction> control_menu(kit::Ui& ui, const panel::ControlMenuTarget& target,
                                              SidebarState& state) {
  const ControlId c = target.control;
  const modules::ModuleDef& def = modules::module_def(target.module);
  std::vector<MenuEntry> main;
  // Parallel to `main`, with an empty slot for each submenu opener and rule. entries() reports
  // only plain rows, so an empty slot is never the one looked up.
  std::vector<std::optional<ControlMenuAction>> main_actions;
  const bool starred = state.starred.contains(c);
  main.push_back(MenuEntry::row(starred ? "Remove from Favs" : "Add to Favs", starred ? "heart-fill" : "heart", true));
  main_actions.push_back(control::ToggleFavourite{c});
  main.push_back(MenuEntry::submenu("Add to group", "folders", 0));
  main_actions.push_back(std::nullopt);
  if (target.pinnable) {
    const bool pinned = controls::control_listed(c, state.bar_pinned);
    main.push_back(MenuEntry::row(pinned ? "Unpin from title bar" : "Pin to title bar", "push-pin"));
    main_actions.push_back(control::ToggleBarPin{c});
  }
  main.push_back(MenuEntry::submenu(std::string(def.title), def.icon, 1));
  main_actions.push_back(std::nullopt);
  // Without a default value both the rule and the reset row are left out, so the list never ends
  // in a rule.
  if (target.default_value) {
    main.push_back(MenuEntry::rule());
    main_actions.push_back(std::nullopt);
    main.push_back(MenuEntry::row("Reset to default", "arrow-counter-clockwise"));
    main_actions.push_back(control::ResetToDefault{c, *target.default_value});
  }

  // Escape closes the card on top: the open submenu, else the menu.
  bool escape = escape_pressed(ui);
  // Closing the submenu uses up the key: with `escape` cleared, the check at the end keeps the
  // menu itself open until the next press. Doing this before the submenu is built also means it's
  // no longer drawn in this frame.
  if (escape && state.control_submenu != kNoSubmenu) {
    state.control_submenu = kNoSubmenu;
    escape = false;
  }
  const kit::Rect anchor = to_kit(target.anchor);
  const kit::Rect clip = ui.clip_rect();
  const kit::Rect card_rect = kept_inside(
      kit::Rect::from_min_size({anchor.min.x, anchor.center().y}, {m(&Metrics::menu_width), entries_h(ui, main)}), clip);
  const std::vector<kit::Rect> rects = layout(ui, main, card_rect.min);

  // The open submenu, when an entry of the list carries its id.
  std::vector<MenuEntry> sub;
  std::vector<ControlMenuAction> sub_actions;
  std::optional<kit::Rect> sub_rect;
  // Submenu 0 lists the groups and 1 belongs to the module. An id that no entry carries is reset
  // to kNoSubmenu below.
  const auto opener = std::ranges::find_if(main, [&](const MenuEntry& e) {
    return e.kind == MenuEntry::Kind::Submenu && e.submenu_id == state.control_submenu;
  });
  if (state.control_submenu != kNoSubmenu && opener != main.end()) {
    if (state.control_submenu == 0) {
      bool checked = false;
      for (std::size_t g = 0; g < state.fav_groups.size(); ++g) {
        const FavGroup& group = state.fav_groups[g];
        // Only the first group that holds the control gets the check; later ones keep the folder
        // even if they list it too.
        const bool holds = !checked && controls::control_listed(c, group.controls);
        checked = checked || holds;
        sub.push_back(MenuEntry::row(group.name.value_or("Unnamed"), holds ? "check" : "folder", holds));
        sub_actions.push_back(control::AddToGroup{c, g});
      }
      if (!state.fav_groups.empty()) {
        sub.push_back(MenuEntry::rule());
        // A placeholder that keeps the actions level with the entries; a rule can't be clicked, so
        // this Dismiss is never returned.
        sub_actions.push_back(Dismiss{});
      }
      sub.push_back(MenuEntry::row("New group", "folder-plus"));
      sub_actions.push_back(control::NewGroup{c});
    } else {
      if (target.switch_state != 2) {
        const bool on = target.switch_state == 1;
        sub.push_back(MenuEntry::row(on ? "Switch off" : "Switch on", on ? "check-square" : "check"));
        // Carries the state wanted, not a toggle: a switch that is on yields false.
        sub_actions.push_back(control::Switch{target.module_switch, !on});
      }
      sub.push_back(MenuEntry::row("Reset module", "arrow-counter-clockwise"));
      sub_actions.push_back(control::ResetModule{target.module});
      sub.push_back(MenuEntry::row("Show me this module", "arrow-square-out"));
      sub_actions.push_back(control::ShowModule{target.module});
    }
    const auto at = static_cast<std::size_t>(opener - main.begin());
    // Needs the laid-out rects of the main list, as the submenu is aligned to the row that opened
    // it.
    sub_rect = submenu_rect(card_rect, rects[at], entries_h(ui, sub), clip);
  } else {
    state.control_submenu = kNoSubmenu;
  }

  std::optional<ControlMenuAction> result;
  card(ui, card_rect);
  // Passing sub_rect makes the main rows ignore a pointer that is over the submenu, where the two
  // cards overlap. The call may change control_submenu; the submenu built above still belongs to
  // the old value, so a change shows in the next frame.
  if (const auto i = entries(ui, main, rects, card_rect.min.x, sub_rect, state.control_submenu)) result = main_actions[*i];
  if (sub_rect) {
    card(ui, *sub_rect);
    // entries() clears the open id when the pointer is on a plain row. Given the state's own
    // field, it would close this submenu as soon as one of its rows was pointed at.
    std::uint8_t scratch = kNoSubmenu;
    const std::vector<kit::Rect> sub_rects = layout(ui, sub, sub_rect->min);
    if (const auto i = entries(ui, sub, sub_rects, sub_rect->min.x, std::nullopt, scratch)) result = sub_actions[*i];
  }
  if (result) {
    // Cleared with every choice and dismissal, so the menu next opens without a submenu.
    state.control_submenu = kNoSubmenu;
    return result;
  }
  std::vector<kit::Rect> inside{card_rect};
  if (sub_rect) inside.push_back(*sub_rect);
  if (escape || pressed_outside(ui, inside)) {
    state.control_submenu = kNoSubmenu;
    return Dismiss{};
  }
  return std::nullopt;
}

void apply_placement_action(SidebarState& state, const PlacementAction& action) {
  const std::size_t n = state.bar_pinned.size();
  if (const auto* move = std::get_if<placement::Move>(&action)) {
    // The menu follows the pin to its new place, so repeated presses keep moving the same pin.
    state.bar_menu = BarMenu::pin(move->to);
    if (n == 0) return;
    // `to` counts places after the removal, so it needs no correction when moving right: in A B C
    // D, moving 1 to 2 removes B, leaving A C D, and inserts it at 2, giving A C B D. The limit n
    // - 1 is then the end of the shortened list, still a valid place to insert.
    const std::size_t to = std::min(move->to, n - 1);
    if (move->from < n && move->from != to) {
      const ControlId id = state.bar_pinned[move->from];
      state.bar_pinned.erase(state.bar_pinned.begin() + static_cast<std::ptrdiff_t>(move->from));
      state.bar_pinned.insert(state.bar_pinned.begin() + static_cast<std::ptrdiff_t>(to), id);
      state.changed = true;
    }
    return;
  }
  // Reached by all actions but Move. A Dismiss matches none of the branches below, so closing the
  // menu is its whole effect.
  state.bar_menu.reset();
  if (const auto* column = std::get_if<placement::Column>(&action)) {
    bool& closed = column->right ? state.right_closed : state.left_closed;
    closed = !closed;
    state.changed = true;
  } else if (std::holds_alternative<placement::Application>(action)) {
    // `changed` is set only when the tab really switches, not when the Application tab is already
    // showing.
    if (state.tab != Tab::App) {
      state.tab = Tab::App;
      state.changed = true;
    }
  } else if (const auto* unpin = std::get_if<placement::Unpin>(&action)) {
    if (unpin->index < n) {
      state.bar_pinned.erase(state.bar_pinned.begin() + static_cast<std::ptrdiff_t>(unpin->index));
      state.changed = true;
    }
  }
}

void apply_placement_menu(kit::Ui& area, kit::Rect paint, SidebarState& state, BarMenu open, kit::Rect anchor,
                          std::string_view caption_text) {
  // A child with its own clip lets the menu paint anywhere in `paint`, and column_menu keeps its
  // card within that same clip.
  kit::Ui menu = area.child(paint, kit::Layout::top_down());
  menu.set_clip_rect(paint);
  const bool pinned_form = open.kind == BarMenu::Kind::Pin;
  // The state stores closed columns while the menu marks shown ones, hence the negations.
  if (const auto action = column_menu(menu, pinned_form, open.index, anchor, caption_text, !state.left_closed,
                                      !state.right_closed, state.bar_pinned.size()))
    apply_placement_action(state, *action);
}

}  // namespace talvane::sidebar::menu
