/*
 * Draws a module's card in three layers: the framed ground, the title bar and the rows.
 * module_card runs all three for the module tabs, while the favourites and Basic tabs call
 * module_card_head and module_card_body themselves with a restricted list of controls. The head
 * turns header events into state edits, commands and values, and returns the values for the caller
 * to apply before the body runs. Menus are not drawn here: head and body only leave requests in
 * PanelOutcome.
 */
#include <algorithm>
#include <cmath>

#include "sidebar/controls/draw/kit_area.hpp"
#include "sidebar/modules/draw/modules_page.hpp"
#include "sidebar/modules/inactive.hpp"
#include "sidebar/panel/app_modules_pages.hpp"
#include "sidebar/panel/draw/card_body.hpp"
#include "sidebar/panel/draw/tab_body.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/card_ground.hpp"
#include "sidebar/widgets/common.hpp"
#include "ui/kit/frame.hpp"

namespace talvane::sidebar::panel {

using controls::ControlId;
using settings::ModuleId;
using theme::Metrics;

// Rounded to a multiple of 1/32: a gap of 5.3 becomes 170/32 = 5.3125.
float snapped_row_gap() { return kit::round_to_32nd(theme::metric(&Metrics::row_gap)); }

// The first Switch part of the header decides. Its state is looked up in the specs, so a switch
// that the specs lack comes back as Unknown with its id still set.
HeadSwitch head_switch(ModuleId m, std::span<const controls::ControlSpec> specs) {
  for (const widgets::module_header::HeadPart& part : widgets::module_header::head_parts(m)) {
    if (part.kind != widgets::module_header::PartKind::Switch) continue;
    const ControlId id = part.control();
    // ControlId equality already matches FilmStock, Selective and Colorize on the module.
    const auto found = std::ranges::find_if(
        specs, [&](const controls::ControlSpec& s) { return s.kind == controls::SpecKind::Switch && s.id == id; });
    if (found == specs.end()) return {id, SwitchState::Unknown};
    return {id, found->state ? SwitchState::On : SwitchState::Off};
  }
  return {};
}

namespace {

namespace header = widgets::module_header;

// The control menu's byte: 0 off, 1 on, 2 no switch it can name a state of.
std::pair<ControlId, std::uint8_t> menu_switch(ModuleId m, std::span<const controls::ControlSpec> specs) {
  const HeadSwitch s = head_switch(m, specs);
  switch (s.state) {
    case SwitchState::Off: return {s.id, std::uint8_t{0}};
    case SwitchState::On: return {s.id, std::uint8_t{1}};
    case SwitchState::Unknown:
    case SwitchState::None: break;
  }
  return {s.id, std::uint8_t{2}};
}

// Row radius plus padding keeps the card's corner concentric with the rows inset in it: 10 and 4
// give 14.
kit::CornerRadius card_radius() {
  return kit::CornerRadius::from_points(theme::metric(&Metrics::row_r) + theme::metric(&Metrics::card_pad));
}

}  // namespace

kit::Rect card_frame(kit::Ui& ui, const std::function<void(kit::Ui&)>& body) {
  const float pad = theme::metric(&Metrics::card_pad);
  const kit::CornerRadius radius = card_radius();
  kit::FrameStyle style;
  style.radius = radius;
  // NaN is caught first because std::clamp would let it through. The margin is then a whole number
  // from -128 to 127, so 6.5 becomes 7.
  style.inner_margin = std::isnan(pad) ? 0.0f : std::round(std::clamp(pad, -128.0f, 127.0f));
  style.fill = widgets::gray_by_palette(0xff, 0x17);
  if (theme::LIGHT.load())
    style.shadow = kit::Shadow{{0.0f, 1.0f}, 3.0f, 0.0f, kit::Color32::from_rgba_premultiplied(0, 0, 0, 13)};
  const kit::Rect r = kit::frame(ui, style, body);
  // Drawn after the body, so that the outline lies over the contents.
  widgets::card_outline(ui.painter(), r, radius);
  return r;
}

// Indents the card by one row gap and returns the column's rect without that indent; favs_branch
// passes it on to the group drag.
kit::Rect card_row(kit::Ui& ui, const std::function<void(kit::Ui&)>& body) {
  kit::Rect out = kit::Rect::nothing();
  ui.with_layout(kit::Layout::left_to_right(), [&](kit::Ui& row) {
    row.set_item_spacing({0.0f, 0.0f});
    row.add_space(snapped_row_gap());
    row.with_layout(kit::Layout::top_down(), [&](kit::Ui& column) {
      body(column);
      out = column.min_rect();
    });
  });
  return out;
}

// Draws from `copy` and writes to `state`, so edits do not disturb what is being drawn. The
// returned values are only collected here; the caller must pass them to apply_queued_values.
CardHead module_card_head(kit::Ui& ui, SidebarState& state, const SidebarState& copy, SidebarFrame& frame,
                          const modules::ModuleDef& row, const ModuleHead& head, bool dimmed, bool jump_button,
                          PanelOutcome& outcome) {
  const ModuleId m = row.id;
  const bool open = state.is_open(m);
  HeadSlotResponse resp;
  ui.scope([&](kit::Ui& strip) {
    // Dimmed but not disabled, unlike the body, so the title bar of an inactive module still
    // answers.
    if (dimmed) strip.multiply_opacity(0.38f);
    resp = module_header_slot(strip,
                              {row, head.specs, copy, open, head.modified, jump_button, head.count, frame.head});
  });
  CardHead out;
  out.shown = resp.shown;
  using Recorded = modules::RecordedDiscrete;
  std::vector<Recorded> discrete;
  std::vector<modules::RecordedSlider> sliders;
  // Switches and choices become values for the caller, while commands go straight to the outcome.
  for (const header::HeadEvent& e : resp.events) {
    if (const auto* s = std::get_if<header::SetSwitch>(&e)) discrete.push_back({s->id, Recorded::Kind::Switch, s->value});
    if (const auto* c = std::get_if<header::SetChoice>(&e))
      discrete.push_back({c->id, Recorded::Kind::Choice, false, c->index});
    if (const auto* c = std::get_if<header::Command>(&e)) outcome.commands.push_back(c->command);
  }
  for (const auto& [id, v] : resp.pin_edits) sliders.push_back({id, v});
  out.values = modules::recorded_values(discrete, sliders);
  // Requests queued for this module follow the header's own values in the list.
  if (const auto set = modules::module_set_requests(frame.queued, m, head.specs); set)
    out.values.insert(out.values.end(), set->begin(), set->end());
  for (const header::CurationToggle& c : resp.curation_picks) {
    // kPinnedControl marks a key that packs a control id, high byte first: 0x0305 gives
    // ControlId{3, 5}. These picks wait in the outcome until sidebar_tab_body applies them.
    if (c.module == header::kPinnedControl) {
      outcome.curation_picks.push_back(
          ControlId{static_cast<std::uint8_t>(c.key >> 8), static_cast<std::uint8_t>(c.key & 0xff)});
      continue;
    }
    const auto part = std::make_pair(static_cast<ModuleId>(c.module), c.key);
    // A toggle by set membership: erase returns 0 when the part was not in the set, and only then
    // is it inserted.
    if (!state.head_dropped.erase(part)) state.head_dropped.insert(part);
    state.changed = true;
  }
  if (resp.menu) state.module_menu = state.module_menu == m ? std::nullopt : std::optional(m);
  // Asked for anew each frame while the menu is open, so its anchor follows the header.
  if (state.module_menu == m) {
    // A switch whose state is unknown offers no pin, as a module without one.
    const HeadSwitch s = head_switch(m, head.specs);
    const bool known = s.state == SwitchState::On || s.state == SwitchState::Off;
    const bool pinned = known && controls::control_listed(s.id, state.bar_pinned);
    outcome.head_menu = HeadMenuRequest{m, resp.header, known ? s.id : ControlId{}, pinned};
  }
  if (resp.collapse_clicked) {
    // `open` dates from before the header was drawn. module_card and fav_groups also read the fold
    // beforehand and so fold on the next frame; the Basic tab reads it afterwards and folds at
    // once.
    state.open[m] = !open;
    state.changed = true;
  }
  // The callers apply out.values after this, so a value reported in the same frame lands on the
  // module already reset.
  if (resp.reset_clicked) modules::with_module(m, frame.modules, [](modules::Module& mod) { mod.reset(); });
  return out;
}

void module_card_body(kit::Ui& ui, SidebarState& state, const SidebarState& copy, SidebarFrame& frame, ModuleId m,
                      const BodyOptions& o, PanelOutcome& outcome) {
  ui.scope([&](kit::Ui& body) {
    // With a reason the rows are dimmed and take no input. Only module_card also asks for the
    // reason in words above them.
    if (o.reason) {
      body.multiply_opacity(0.38f);
      body.disable();
      if (o.reason_line) {
        const float size = theme::font(&theme::Fonts::label);
        const float line = size * theme::font(&theme::Fonts::line_height);
        const kit::Rect r = body.allocate_space({body.available_size().x, line});
        body.painter().text({r.min.x, r.center().y}, {kit::Align::Min, kit::Align::Center}, *o.reason,
                            {size, text::inter()}, widgets::gray_by_palette(0x5c, 0x8a));
        body.add_space(6.0f);
      }
    }
    controls::KitArea area(body);
    // A run restricted to a visible list (a favourite card, a Basic section) reaches the
    // Advanced rows it lists whatever the module's density.
    const auto density = copy.density.find(m);
    // The controls draw from the snapshot. A module without a density entry counts as not Full, so
    // its Advanced rows stay hidden unless a visible list is given.
    controls::DrawPass pass{.sidebar = &copy,
                            .hidden = o.hidden,
                            .visible = o.visible,
                            .prefix = o.prefix,
                            .app = frame.app,
                            .advanced_shown = o.visible.has_value() ||
                                              (density != copy.density.end() && density->second == ModuleDensity::Full)};
    controls::Ctl ctl = controls::Ctl::draw(area, std::move(pass));
    modules::module_body(m, frame.modules, ctl);
    // The Modules page edits the sidebar's own state, which module bodies do not reach.
    if (m == ModuleId::modules && !o.visible) modules::module_visibility(body, state);
    // Gathered only now, because module_body fills `ctl` as it draws the rows.
    const BodyRun run{ctl.all_discrete, ctl.plot_shown, ctl.advanced_toggled, ctl.curated,
                      ctl.clicked_action.tag == controls::CtlAction::NONE
                          ? HeadCommand{}
                          : HeadCommand{ctl.clicked_action.tag, ctl.clicked_action.payload}};
    merge_body_run(outcome, run, o.card, m, state);
    if (ctl.right_clicked) {
      state.control_menu = next_menu_target(state.control_menu, *ctl.right_clicked);
      // The same value tab_body puts back when the menu closes, so a new target starts from the
      // same state.
      state.control_submenu = 2;
      state.module_menu.reset();
    }
    // The menu is asked for once a run has drawn its row, which places the anchor: not in
    // the frame of the click (the run drew before the target was set, or placed the anchor
    // of the target the click replaced), nor while the row is folded away.
    if (ctl.menu_anchor && state.control_menu && state.control_menu == copy.control_menu &&
        module_of(*state.control_menu) == m &&
        (!o.visible || controls::control_listed(*state.control_menu, *o.visible)) &&
        !controls::control_listed(*state.control_menu, o.hidden)) {
      // One module can be drawn by several runs in a frame; the list tests above let only a run
      // that holds the control's row answer.
      ControlMenuTarget target;
      target.control = *state.control_menu;
      target.anchor = *ctl.menu_anchor;
      target.module = m;
      std::tie(target.module_switch, target.switch_state) = menu_switch(m, o.specs);
      target.default_value = spec_slider_default(o.specs, target.control);
      // Sliders, switches and choices can be pinned; a control of another kind, or one the specs
      // lack, cannot.
      target.pinnable = std::ranges::any_of(o.specs, [&](const controls::ControlSpec& s) {
        return s.id == target.control && (s.kind == controls::SpecKind::Slider || s.kind == controls::SpecKind::Switch ||
                                          s.kind == controls::SpecKind::Choice);
      });
      outcome.control_menu = target;
    }
  });
}

void module_card(kit::Ui& ui, float width, SidebarState& state, SidebarFrame& frame, const modules::ModuleDef& row,
                 PanelOutcome& outcome) {
  const ModuleId m = row.id;
  const kit::Rect rect = card_frame(ui, [&](kit::Ui& card) {
    // A width of 300 with gap 8 and padding 6 leaves 300 - 16 - 12 = 272 for the contents.
    const float inner = width - 2.0f * theme::metric(&Metrics::row_gap) - 2.0f * theme::metric(&Metrics::card_pad);
    const kit::Rect top = card.available_rect();
    // Claims the full width at zero height first, so the card stays that wide even when its
    // contents are narrower.
    card.take({top.min, {top.min.x + std::max(inner, 0.0f), top.min.y}});
    card.set_item_spacing({0.0f, 0.0f});
    kit::Ui area = card.child({top.min, {top.min.x + std::max(inner, 0.0f), top.max.y}}, kit::Layout::top_down());
    area.set_item_spacing({0.0f, 0.0f});
    // Fold state, snapshot and head are all taken before the title bar is drawn; read later, they
    // would mix this frame's clicks into it.
    const bool open = state.is_open(m);
    const SidebarState copy = state;
    const auto reason = modules::inactive_reason(m, frame.modules);
    const ModuleHead head = module_head(m, frame.modules);
    CardHead h = module_card_head(area, state, copy, frame, row, head, reason.has_value(), false, outcome);
    // Outside the fold test, since the title bar's switch works on a folded card too.
    apply_queued_values(frame.modules, m, h.values, outcome);
    if (open) {
      area.add_space(snapped_row_gap());
      module_card_body(area, state, copy, frame, m, {.specs = head.specs, .hidden = h.shown, .reason = reason, .reason_line = true},
                       outcome);
    }
    if (area.min_rect().is_positive()) card.take(area.min_rect());
  });
  // The reveal: scrolled to and outlined in the accent, fading over 0.9 s.
  const kit::Id jump = kit::Id::from("jump").with(static_cast<std::uint64_t>(m));
  kit::Style& style = ui.ctx().style_mut();
  // The style belongs to the whole context, so the time must be put back below, or other
  // animations would run at this card's speed.
  const double saved = style.animation_time;
  float t = 0.0f;
  if (state.reveal_module == m) {
    // A time of zero takes the animation straight to its end, so the outline starts at full
    // strength; later frames take the other branch and fade it.
    style.animation_time = 0.0;
    t = ui.ctx().animate_bool(jump, true);
    outcome.scroll_to = rect.min.y;
    // Cleared at once, so that the panel is scrolled for one frame only and the user can move away
    // during the fade.
    state.reveal_module.reset();
  } else {
    style.animation_time = 0.9;
    t = ui.ctx().animate_bool(jump, false);
  }
  style.animation_time = saved;
  if (t > 0.0f)
    ui.painter().rect_stroke(rect, card_radius(), {1.0f, widgets::accent().gamma_multiply(t)},
                             kit::StrokeKind::Inside);
}

}  // namespace talvane::sidebar::panel
