/*
 * Draws the inside of one favourites card: an optional group head, then one section per run of
 * controls, each with the heading that suits the group. Clicks are written back into SidebarState,
 * or into PanelOutcome when they must wait until all cards are drawn. The head only leaves drag,
 * rename and menu state behind; tab_body.cpp moves the groups, shows the menus and commits an
 * abandoned rename. Within a section the order is fixed: snapshot the state, draw the heading,
 * apply the values it produced, then draw the rows.
 */
#include <algorithm>

#include "fmt/format.h"
#include "sidebar/icons/icons.hpp"
#include "sidebar/modules/inactive.hpp"
#include "sidebar/panel/draw/card_body.hpp"
#include "sidebar/panel/draw/tab_body.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/toggle.hpp"
#include "ui/kit/text_field.hpp"

namespace talvane::sidebar::panel {

namespace {

using controls::ControlId;
using settings::ModuleId;
using theme::Metrics;

kit::Color32 grey() { return widgets::gray_by_palette(0x5c, 0x8a); }
kit::Color32 grip_idle() { return widgets::gray_by_palette(0x5c, 0x6e); }

// Each call moves `right` left by side plus gap, so the order of the calls is the order of the
// buttons from the right edge.
bool glyph_button(kit::Ui& ui, float& right, kit::Rect row, float side, float glyph, kit::Id id,
                  std::string_view icon) {
  return right_glyph_button(ui, right, row, side, glyph, theme::metric(&Metrics::favs_gap), id, icon);
}

// The single-line field of a rename over `rect`, in the group name's face; whether it
// lost the focus this frame.
bool rename_field(kit::Ui& ui, kit::Rect rect, std::size_t group, std::string& text, bool& focus) {
  const kit::FontId face{theme::font(&theme::Fonts::favs_name), text::inter_tight_semibold()};
  return kit::text_field(ui, rect, ui.id().with("fav-rename").with(group), text, face, text::ink(), focus,
                         kit::EscapeEdit::Reverts)
      .lost_focus;
}

// Jump: the module's tab, listed, revealed.
void jump_to(SidebarState& state, ModuleId m) { show_module(state, m); }

// The group's head; true when it showed the rename field.
bool group_head(kit::Ui& ui, SidebarState& state, const FavGroupView& view, PanelOutcome& outcome) {
  const kit::Rect h = ui.allocate_space({ui.available_size().x, theme::metric(&Metrics::header_h)});
  const kit::Painter& p = ui.painter();
  // Read before the grip is handled below, so the press that starts a drag shows its highlight
  // only on the next frame.
  const bool dragged = state.dragged_group == view.group;
  if (dragged)
    p.rect_filled(h, kit::CornerRadius::from_points(theme::metric(&Metrics::row_r)),
                  widgets::gray_by_palette(0xe8, 0x2e));
  const float pad = theme::metric(&Metrics::favs_head_pad);
  const float grip = theme::metric(&Metrics::favs_grip);
  const float gap = theme::metric(&Metrics::favs_gap);
  const float x0 = h.min.x + pad;
  const float cy = h.center().y;
  const kit::Rect grip_rect{{x0, cy - grip / 2.0f}, {x0 + grip, cy + grip / 2.0f}};
  const float name_x = x0 + grip + gap;
  float right = h.max.x - pad;
  const kit::FontId name_font{theme::font(&theme::Fonts::favs_name), text::inter_tight_semibold()};

  // While renaming, the head is only a dimmed grip and the field. The early return skips the drag,
  // the buttons and the request for the group menu, so tab_body closes that menu if it was open.
  if (state.rename && state.rename->group == view.group) {
    icons::paint_icon(ui, grip_rect, "dots-six-vertical", grip_idle().gamma_multiply(0.38f), false);
    // The ground reaches half a gap beyond the name's column on both sides, and the field starts
    // half a gap inside it. With name_x 40, right 200 and gap 8 the ground spans 36 to 204 and the
    // field 44 to 196.
    const kit::Rect ground{{name_x - gap / 2.0f, h.min.y + gap / 2.0f}, {right + gap / 2.0f, h.max.y - gap / 2.0f}};
    p.rect_filled(ground, kit::CornerRadius::from_points(ground.height() / 2.0f),
                  widgets::gray_by_palette(0xf5, 0x1f));
    const bool lost = rename_field(ui, {{name_x + gap / 2.0f, h.min.y}, {right - gap / 2.0f, h.max.y}}, view.group,
                                   state.rename->text, state.rename_focus);
    // Even when this call ends the rename, the head still returns true, because the field was
    // shown in this frame.
    state.end_rename(ui.ctx().key_pressed(kit::Key::Escape), lost);
    return true;
  }

  const auto& pointer = ui.ctx().pointer();
  // The hit zone is larger than the glyph: the head's full height, from its left edge to half a
  // gap past the grip. It reads the raw pointer, so the clip and the enabled state have to be
  // tested by hand.
  const bool grip_hovered = pointer.pos && pointer.pos->y >= h.min.y && pointer.pos->y <= h.max.y &&
                            pointer.pos->x >= h.min.x && pointer.pos->x <= x0 + grip + gap / 2.0f &&
                            ui.clip_rect().contains(grip_rect.center()) && ui.is_enabled();
  if (grip_hovered) {
    ui.ctx().set_cursor_icon(dragged ? kit::CursorIcon::Grabbing : kit::CursorIcon::Grab);
    // Only the press is caught here; group_drag_step takes over once all cards are drawn.
    if (pointer.button(kit::PointerButton::Primary).pressed) state.dragged_group = view.group;
  }
  if (dragged) ui.ctx().set_cursor_icon(kit::CursorIcon::Grabbing);
  icons::paint_icon(ui, grip_rect, "dots-six-vertical", grip_hovered || dragged ? text::ink() : grip_idle(), false);
  // An empty name counts as no name, here and in fav_groups.
  const bool named = view.name && !view.name->empty();
  p.text({name_x, cy}, {kit::Align::Min, kit::Align::Center}, named ? std::string_view(*view.name) : "Unnamed",
         name_font, named ? text::ink() : grey());

  const float round = theme::metric(&Metrics::favs_head_round);
  // The field appears on the next frame, because the rename branch above has already been passed.
  // A group without a name starts from empty text.
  if (glyph_button(ui, right, h, round, round, kit::Id::from("favs-rename").with(view.group), "pencil-simple")) {
    state.rename = GroupRename{view.name.value_or(""), view.group};
    state.rename_focus = true;
  }
  // A named group with a single section gets no strip of its own in fav_groups, so the head takes
  // over the jump button and the module's title.
  const bool one = named && view.sections.size() == 1;
  if (one && glyph_button(ui, right, h, round, round, kit::Id::from("favs-jump").with(view.group), "arrow-square-out"))
    jump_to(state, view.sections[0].module);
  std::size_t total = 0;
  for (const controls::ModuleRun& s : view.sections) total += s.controls.size();
  // Sections of 2 and 3 controls read "5 controls"; a named group with one section reads the
  // module's title, a dot and the count.
  const std::string credit = one ? fmt::format("{} · {}", modules::module_def(view.sections[0].module).title,
                                               view.sections[0].controls.size())
                             : total == 1 ? std::string("1 control")
                                          : fmt::format("{} controls", total);
  p.text({right, cy}, {kit::Align::Max, kit::Align::Center}, credit,
         kit::FontId::proportional(theme::font(&theme::Fonts::favs_credit)), grey());

  // The head's centre must lie inside the clip, so a head scrolled more than half out of view does
  // not answer.
  const bool secondary = pointer.button(kit::PointerButton::Secondary).released && pointer.pos &&
                         h.contains(*pointer.pos) && ui.clip_rect().contains(h.center()) && ui.is_enabled();
  if (secondary) {
    state.control_menu.reset();
    state.module_menu.reset();
    // A second right-click on the same head closes the menu; one on another head moves it there.
    state.group_menu = state.group_menu == view.group ? std::nullopt : std::optional(view.group);
  }
  // Repeated each frame while the menu is open, since tab_body closes a group menu that no head
  // asked for.
  if (state.group_menu == view.group)
    outcome.group_menu = GroupMenuRequest{view.group, {h.min.x, h.min.y, h.max.x, h.max.y}};
  return false;
}

// What the strip's buttons did this frame. fav_groups acts on at most one of them, in the order
// reset, jump, switch.
struct SubHead {
  bool reset = false;
  bool jump = false;
  std::optional<bool> switched;  // the switch's new value when it was flipped
};

// The strip above a section of a named group: icon, title, the module's switch (when it
// has one whose state its description gives), jump and reset, from the right.
SubHead sub_header(kit::Ui& ui, const modules::ModuleDef& row, const controls::ModuleRun& section,
                   const HeadSwitch& module_switch, bool dimmed) {
  SubHead out;
  const kit::Rect r = ui.allocate_space({ui.available_size().x, theme::metric(&Metrics::favs_sub_h)});
  ui.scope([&](kit::Ui& strip) {
    // Only the look changes: the strip is not disabled, so an inactive module can still be reset,
    // jumped to or switched.
    if (dimmed) strip.multiply_opacity(0.38f);
    const float inset = theme::metric(&Metrics::favs_sub_inset);
    const float icon = theme::metric(&Metrics::favs_sub_icon);
    const float cy = r.center().y;
    icons::paint_icon(strip, {{r.min.x + inset, cy - icon / 2.0f}, {r.min.x + inset + icon, cy + icon / 2.0f}},
                      row.icon, grey(), false);
    strip.painter().text({r.min.x + inset + icon + theme::metric(&Metrics::favs_gap), cy},
                         {kit::Align::Min, kit::Align::Center}, row.title,
                         kit::FontId::proportional(theme::font(&theme::Fonts::favs_sub)), grey());
    float right = r.max.x - theme::metric(&Metrics::favs_head_pad);
    if (module_switch.state == SwitchState::On || module_switch.state == SwitchState::Off) {
      bool on = module_switch.state == SwitchState::On;
      const widgets::toggle::Toggle t{widgets::toggle::ToggleForm::List, {}, on, true};
      const kit::Vec2 size = widgets::toggle::measure(t, strip);
      const kit::Rect box = kit::Rect::from_center_size({right - size.x / 2.0f, cy}, size);
      if (widgets::toggle::paint(t, strip, box).changed) out.switched = on;
      right -= size.x + theme::metric(&Metrics::favs_gap);
    }
    const float side = theme::metric(&Metrics::favs_round), glyph = theme::metric(&Metrics::favs_round_glyph);
    // The first control sets apart strips of the same module that start differently: module 3,
    // index 5 gives 3 * 256 + 5 = 773. An empty section falls back to 0xffff.
    const std::uint64_t first =
        section.controls.empty() ? 0xffff : section.controls[0].module * 256u + section.controls[0].index;
    const kit::Id base = kit::Id::from("favs-sub").with(static_cast<std::uint64_t>(row.id)).with(first);
    out.jump = glyph_button(strip, right, r, side, glyph, base.with("favs-sub-jump"), "arrow-square-out");
    out.reset = glyph_button(strip, right, r, side, glyph, base.with("favs-sub-reset"), "arrow-counter-clockwise");
  });
  return out;
}

}  // namespace

// Returns whether a rename field was shown, which tab_body needs to tell a live rename from one
// whose head is gone.
bool fav_groups(kit::Ui& ui, SidebarState& state, SidebarFrame& frame, const FavGroupView& view,
                PanelOutcome& outcome) {
  bool renaming = false;
  if (view.has_head) renaming = group_head(ui, state, view, outcome);
  const bool named = view.name && !view.name->empty();
  for (std::size_t i = 0; i < view.sections.size(); ++i) {
    const controls::ModuleRun& section = view.sections[i];
    if (i > 0 || view.has_head) ui.add_space(snapped_row_gap());
    const modules::ModuleDef& row = modules::module_def(section.module);
    // Taken anew for each section, before its heading can edit the state. The body compares
    // copy.control_menu with the live one to tell an older menu target from one set this frame.
    const SidebarState copy = state;
    const auto reason = modules::inactive_reason(section.module, frame.modules);
    // Read before the heading runs, so a fold click changes the body on the next frame.
    const bool open = state.is_open(section.module);
    const ModuleHead head = module_head(section.module, frame.modules);
    CardHead h;
    // An unnamed group shows full module heads. A named one shows a strip for each titled section
    // when it has several, and none when it has one, as the group head then names the module.
    if (!named) {
      h = module_card_head(ui, state, copy, frame, row, head, reason.has_value(), true, outcome);
    } else if (view.sections.size() > 1 && section.show_title) {
      const HeadSwitch module_switch = head_switch(section.module, head.specs);
      const SubHead sub = sub_header(ui, row, section, module_switch, reason.has_value());
      // The strip carries the switch, so the rows below do not draw it again.
      if (module_switch.state == SwitchState::On || module_switch.state == SwitchState::Off)
        h.shown.push_back(module_switch.id);
      if (sub.reset)
        modules::with_module(section.module, frame.modules, [](modules::Module& m) { m.reset(); });
      else if (sub.jump)
        jump_to(state, section.module);
      else if (sub.switched)
        h.values.push_back({module_switch.id, controls::CtlOp::of_flag(*sub.switched)});
    }
    // Comes before the fold test so that a switch flipped on a folded section still goes through,
    // and before the body so that the rows draw from the new values.
    apply_queued_values(frame.modules, section.module, h.values, outcome);
    if (!open) continue;
    // A named group whose single section is empty lists no rows, so the gap would only leave blank
    // space under the head.
    if (!(named && view.sections.size() == 1 && section.controls.empty())) ui.add_space(snapped_row_gap());
    // `visible` is set even for an empty section, which then lists nothing rather than the whole
    // module. `hidden` keeps the rows from repeating what the heading drew.
    BodyOptions o{.specs = head.specs,
                  .visible = std::span<const ControlId>(section.controls), .hidden = h.shown, .reason = reason,
                  .card = CardKind::FavsOrBasic};
    // With no title above them, the rows carry the module's title as a prefix, which tells the
    // rows of several modules apart.
    if (named && view.sections.size() > 1 && !section.show_title) o.prefix = std::string(row.title);
    module_card_body(ui, state, copy, frame, section.module, o, outcome);
  }
  return renaming;
}

}  // namespace talvane::sidebar::panel
