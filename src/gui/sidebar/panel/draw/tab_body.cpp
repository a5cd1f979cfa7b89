/*
 * Lays out the sidebar's panel for the current tab and settles what the drawing asked for. One of
 * three branches draws the cards: favourite groups, Basic sections, or the modules of one tab. The
 * cards edit SidebarState directly and leave menu requests, commands and picks in PanelOutcome.
 * tab_body then shows the menus after the finished cards, closes control and group menus that
 * nothing asked for, and commits a rename whose field has vanished. sidebar_tab_body adds the last
 * steps, applying the picks and filling the caller's command list.
 */
#include "sidebar/panel/draw/tab_body.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "sidebar/icons/icons.hpp"
#include "sidebar/panel/app_modules_pages.hpp"
#include "sidebar/panel/draw/card_body.hpp"
#include "sidebar/modules/inactive.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/pill.hpp"
#include "sidebar/widgets/tabs.hpp"
#include "ui/kit/focus.hpp"

namespace talvane::sidebar::panel {

namespace {

using controls::ControlId;
using settings::ModuleId;
using theme::Metrics;
using theme::metric;

kit::Color32 grey() { return widgets::gray_by_palette(0x5c, 0x8a); }
kit::Color32 well() { return widgets::gray_by_palette(0xf5, 0x1f); }
kit::Color32 well_hovered() { return widgets::gray_by_palette(0xe8, 0x2e); }

float line_height() { return theme::font(&theme::Fonts::line_height); }

// The width the cards' contents take: the column less row_gap and card_pad each side.
float inner_width(float w) { return w - 2.0f * metric(&Metrics::row_gap) - 2.0f * metric(&Metrics::card_pad); }

// A child of the contents' width, its spacing zero; what it laid out is taken.
void narrowed(kit::Ui& ui, float w, const std::function<void(kit::Ui&)>& body) {
  const kit::Rect top = ui.available_rect();
  // A column narrower than its margins gives a negative inner width, which is cut to zero here.
  const float width = std::max(inner_width(w), 0.0f);
  // Claims the width at zero height, so the surrounding card does not shrink to narrow contents.
  ui.take({top.min, {top.min.x + width, top.min.y}});
  kit::Ui area = ui.child({top.min, {top.min.x + width, top.max.y}}, kit::Layout::top_down());
  area.set_item_spacing({0.0f, 0.0f});
  body(area);
  // A body that drew nothing leaves just the claimed width.
  if (area.min_rect().is_positive()) ui.take(area.min_rect());
}

constexpr std::string_view kEmptySentence =
    "Right-click any control and choose Add to Favs, or right-click this tab to star several at once. Group them "
    "here however you work.";

void favs_empty(kit::Ui& ui, float w) {
  const float body = theme::font(&theme::Fonts::favs_empty_body);
  // At least 1, since a very narrow column would otherwise give a zero or negative wrap width.
  const float wrap = std::max(1.0f, std::min(inner_width(w) - 2.0f * metric(&Metrics::favs_empty_pad_x),
                                             metric(&Metrics::favs_empty_text_w)));
  kit::LayoutJob job = kit::LayoutJob::single(std::string(kEmptySentence), {body, text::inter()}, grey(), wrap);
  job.halign = kit::Align::Center;
  // Laid out before anything is painted, because the card's height depends on how many lines the
  // sentence takes.
  const text::GalleyRef sentence = text::layout_job_galley(ui.ctx(), std::move(job));
  const float glyph = metric(&Metrics::favs_empty_glyph);
  const float gap = metric(&Metrics::favs_empty_gap);
  const float title_size = theme::font(&theme::Fonts::favs_empty_title);
  const float t = title_size * line_height();
  // Padding, glyph, gap, title, gap, sentence, padding, in the order painted below. With padding
  // 20, glyph 24, gap 8, title 18 and sentence 40 this is 40 + 24 + 16 + 18 + 40 = 138.
  const float height = 2.0f * metric(&Metrics::favs_empty_pad_y) + glyph + 2.0f * gap + t + sentence->size().y;
  narrowed(ui, w, [&](kit::Ui& area) {
    const kit::Rect r = area.allocate_space({area.available_size().x, height});
    area.painter().rect_filled(r, kit::CornerRadius::from_points(std::floor(metric(&Metrics::favs_empty_r))), well());
    const float cx = r.center().x;
    const float top = r.min.y + metric(&Metrics::favs_empty_pad_y);
    icons::paint_icon(area, {{cx - glyph / 2.0f, top}, {cx + glyph / 2.0f, top + glyph}}, "heart",
                      widgets::gray_by_palette(0xc4, 0x3d), false);
    const float bottom = top + glyph;
    area.painter().text({cx, bottom + gap + t / 2.0f}, {kit::Align::Center, kit::Align::Center}, "No favourites yet",
                        {title_size, text::inter_tight_medium()}, text::ink());
    if (!sentence->rows.empty())
      area.painter().galley({cx - sentence->size().x / 2.0f, bottom + gap + t + gap}, *sentence);
  });
}

void new_group_pill(kit::Ui& ui, SidebarState& state) {
  ui.with_layout(kit::Layout::left_to_right(), [&](kit::Ui& row) {
    row.set_item_spacing({0.0f, 0.0f});
    // The card's indent plus its padding, which lines the pill up with the contents of the cards
    // above.
    row.add_space(metric(&Metrics::row_gap) + metric(&Metrics::card_pad));
    const kit::FontId font = kit::FontId::proportional(theme::font(&theme::Fonts::favs_button));
    const float word = text::text_width(row.ctx(), "New group", font);
    const float pad = metric(&Metrics::favs_button_pad), glyph = metric(&Metrics::favs_button_glyph);
    const float h = metric(&Metrics::favs_button_h);
    // Padding, glyph, gap, word, padding: 10 + 12 + 4 + 60 + 10 = 96.
    const kit::Response r = row.allocate_response({word + 2.0f * pad + glyph + metric(&Metrics::favs_gap), h},
                                                  kit::Sense::clicks());
    if (r.hovered) row.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
    row.painter().rect_filled(r.rect, kit::CornerRadius::from_points(h / 2.0f), r.hovered ? well_hovered() : well());
    const kit::Color32 ink = r.hovered ? text::ink() : text::muted_ink();
    const float cy = r.rect.center().y;
    const float gx = r.rect.min.x + pad;
    icons::paint_icon(row, {{gx, cy - glyph / 2.0f}, {gx + glyph, cy + glyph / 2.0f}}, "plus", ink, false);
    row.painter().text({gx + glyph + metric(&Metrics::favs_gap), cy}, {kit::Align::Min, kit::Align::Center},
                       "New group", font, ink);
    // The views were listed before this click, so the new group's card appears on the next frame
    // at the earliest.
    if (r.clicked) state.add_group();
  });
}

void favs_branch(kit::Ui& ui, float w, SidebarState& state, SidebarFrame& frame, PanelOutcome& outcome,
                 bool& renaming) {
  // Listed once up front, so that edits made while drawing do not change which cards this frame
  // goes through.
  const std::vector<FavGroupView> views = fav_views(state);
  std::vector<GroupCard> cards;
  if (views.empty()) {
    card_row(ui, [&](kit::Ui& c) { card_frame(c, [&](kit::Ui& card) { favs_empty(card, w); }); });
    ui.add_space(snapped_row_gap());
  }
  for (const FavGroupView& view : views) {
    const kit::Rect r = card_row(ui, [&](kit::Ui& c) {
      card_frame(c, [&](kit::Ui& card) {
        narrowed(card, w, [&](kit::Ui& area) {
          // Set but not cleared in the loop, so one group showing its field is enough.
          if (fav_groups(area, state, frame, view, outcome)) renaming = true;
        });
      });
    });
    // A card without a head has no grip and takes no part in the drag.
    if (view.has_head) cards.push_back({view.group, {r.min.x, r.min.y, r.max.x, r.max.y}});
    ui.add_space(snapped_row_gap());
  }
  new_group_pill(ui, state);
  ui.add_space(snapped_row_gap());
  const auto& pointer = ui.ctx().pointer();
  // Runs last because it needs the rect of every headed card. The height is empty when there is no
  // pointer position, and any_down tells it whether a button is still held.
  group_drag_step(state, cards, pointer.pos ? std::optional(pointer.pos->y) : std::nullopt, pointer.any_down());
}

struct BasicSection {
  Tab tab;
  std::vector<const modules::ModuleDef*> modules;
};

// Asks for five tabs, with basic_controls telling what each module offers. The control lists are
// dropped here and looked up again when a module's body is drawn.
std::vector<BasicSection> basic_sections() {
  using T = modules::Tab;
  static constexpr std::array<T, 5> TABS{T::File, T::Geom, T::Tone, T::Film, T::Print};
  std::vector<BasicSection> out;
  const auto offered = [](ModuleId m) { return basic_controls(m); };
  for (const modules::TitleBarTab& tab : modules::title_bar_modules_by_tab(TABS, offered)) {
    // The cast between the two Tab enums holds only while both number their tabs alike;
    // module_branch relies on the same.
    BasicSection s{static_cast<Tab>(tab.tab), {}};
    // Looked up again by id, so that the pointer does not depend on the list being walked, which
    // is gone once this function returns.
    for (const auto& [row, controls] : tab.modules) s.modules.push_back(&modules::module_def(row.id));
    out.push_back(std::move(s));
  }
  return out;
}

void basic_caption(kit::Ui& ui, float w, Tab tab) {
  const float size = theme::font(&theme::Fonts::basic_caption);
  const kit::Rect r = ui.allocate_space({w, size * line_height()});
  const float icon = metric(&Metrics::basic_cap_icon), gap = metric(&Metrics::basic_cap_gap);
  const float x = r.min.x + metric(&Metrics::row_gap) + gap;
  const float cy = r.center().y;
  // The faces are indexed by the tab's number, so their order must follow the enum.
  const auto& face = widgets::tabs::faces()[static_cast<std::size_t>(tab)];
  icons::paint_icon(ui, {{x, cy - icon / 2.0f}, {x + icon, cy + icon / 2.0f}}, face.icon, grey(), false);
  // Letter-spaced: every letter placed by hand, tracking a fraction of the size apart.
  const kit::FontId font{size, text::inter_tight_semibold()};
  const float tracking = theme::metric(&Metrics::basic_cap_tracking) * size;
  float tx = x + icon + gap;
  // Steps byte by byte, so the labels must be plain ASCII; a multi-byte letter would be split.
  for (std::size_t i = 0; i < face.label.size(); ++i) {
    const std::string_view letter = face.label.substr(i, 1);
    ui.painter().text({tx, cy}, {kit::Align::Min, kit::Align::Center}, letter, font, grey());
    // At size 10 and tracking 0.08 each letter starts its predecessor's width plus 0.8 further on.
    tx += text::text_width(ui.ctx(), letter, font) + tracking;
  }
}

void basic_section_body(kit::Ui& ui, float w, const BasicSection& section, SidebarState& state, SidebarFrame& frame,
                        PanelOutcome& outcome) {
  narrowed(ui, w, [&](kit::Ui& area) {
    for (std::size_t i = 0; i < section.modules.size(); ++i) {
      const modules::ModuleDef& row = *section.modules[i];
      if (i > 0) area.add_space(snapped_row_gap());
      // The snapshot has curation switched off, so this tab's cards draw as usual even while the
      // banner is up. Edits still go to `state`.
      SidebarState copy = state;
      copy.curation = CurationMode::off;
      const ModuleHead head = module_head(row.id, frame.modules);
      const auto reason = modules::inactive_reason(row.id, frame.modules);
      const CardHead h = module_card_head(area, state, copy, frame, row, head, reason.has_value(), true, outcome);
      apply_queued_values(frame.modules, row.id, h.values, outcome);
      // Reads the live state after the head, so a fold click takes effect on the body in this very
      // frame.
      if (!state.is_open(row.id)) continue;
      area.add_space(snapped_row_gap());
      module_card_body(area, state, copy, frame, row.id,
                       {.specs = head.specs, .visible = basic_controls(row.id), .hidden = h.shown, .reason = reason,
                        .card = CardKind::FavsOrBasic},
                       outcome);
    }
  });
}

void basic_foot(kit::Ui& ui, float w, SidebarFrame& frame, PanelOutcome& outcome) {
  narrowed(ui, w, [&](kit::Ui& area) {
    const float h = metric(&Metrics::basic_foot_h);
    const kit::Rect r = area.allocate_space({area.available_size().x, h});
    float x = r.min.x + metric(&Metrics::basic_foot_pad);
    // Places pills from the left, moving x on by each width and gap: a pill 80 wide at x 8 with
    // gap 6 puts the next at 94.
    const auto place = [&](const widgets::pill::Pill& pill) {
      const float pw = widgets::pill::width(pill, area);
      const kit::Rect pr{{x, r.min.y}, {x + pw, r.max.y}};
      x += pw + metric(&Metrics::basic_foot_gap);
      return widgets::pill::show(pill, area, pr).clicked;
    };
    widgets::pill::Pill reset{.label = "Reset all", .icon = "arrow-counter-clockwise"};
    if (place(reset)) outcome.commands.push_back({9, 0});
    widgets::pill::Pill export_{.label = "EXPORT", .wash = frame.export_wash, .accent = true};
    // The pill gets a job only while the frame has one; the progress is passed on as it stands.
    if (frame.export_job) export_.job = widgets::pill::PillJob{frame.export_job->index, frame.export_job->total};
    export_.progress = frame.export_progress;
    if (place(export_)) outcome.commands.push_back({7, 0});
    // Measured from the right edge, apart from the running x of the pills.
    const kit::Rect wb = kit::Rect::from_center_size(
        {r.max.x - metric(&Metrics::basic_foot_pad) - h / 2.0f, r.center().y}, {h, h});
    // Focusable, so that the button can be reached from the keyboard as well.
    const kit::FocusResponse focus =
        kit::interact_focusable(area, wb, kit::Id::from("basic-wb"));
    const kit::Response& resp = focus.response;
    if (resp.hovered) area.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
    // An armed picker keeps its own ground and glyph colours even under the pointer; the hover
    // ground shows only when it is not armed.
    const bool active = frame.picker_armed;
    // The keyboard's focus shows as the pointer's hover does.
    if (active || resp.hovered || focus.has_focus)
      area.painter().rect_filled(wb, kit::CornerRadius::from_points(h / 2.0f),
                                 active ? widgets::gray_by_palette(0x1a, 0xf0) : well_hovered());
    const float glyph = metric(&Metrics::basic_foot_glyph);
    icons::paint_icon(area, kit::Rect::from_center_size(wb.center(), {glyph, glyph}), "eyedropper",
                      active ? widgets::gray_by_palette(0xff, 0x17) : text::muted_ink(), false);
    if (resp.clicked) outcome.commands.push_back({10, 0});
  });
}

void basic_branch(kit::Ui& ui, float w, SidebarState& state, SidebarFrame& frame, PanelOutcome& outcome) {
  for (const BasicSection& section : basic_sections()) {
    basic_caption(ui, w, section.tab);
    ui.add_space(kit::round_to_32nd(metric(&Metrics::basic_cap_below)));
    card_row(ui, [&](kit::Ui& c) {
      card_frame(c, [&](kit::Ui& card) { basic_section_body(card, w, section, state, frame, outcome); });
    });
    ui.add_space(kit::round_to_32nd(metric(&Metrics::basic_section_gap)));
  }
  card_row(ui, [&](kit::Ui& c) { card_frame(c, [&](kit::Ui& card) { basic_foot(card, w, frame, outcome); }); });
  ui.add_space(snapped_row_gap());
}

void module_branch(kit::Ui& ui, float w, SidebarState& state, SidebarFrame& frame, PanelOutcome& outcome) {
  for (const modules::TabDef& tab : modules::tab_table()) {
    if (static_cast<Tab>(tab.tab) != state.tab) continue;
    for (const modules::ModuleDef& row : tab.modules) {
      const auto v = state.visible.find(row.id);
      // A module with no entry is shown; only an explicit false hides it.
      if (v != state.visible.end() && !v->second) continue;
      card_row(ui, [&](kit::Ui& c) { module_card(c, w, state, frame, row, outcome); });
      ui.add_space(snapped_row_gap());
    }
  }
}

void curation_banner(kit::Ui& ui, SidebarState& state) {
  // Sideways the banner follows the panel, but vertically the clip rect, so it stays at the bottom
  // of what is visible while the cards scroll beneath it.
  const kit::Rect a = ui.max_rect(), c = ui.clip_rect();
  const float gap = metric(&Metrics::row_gap);
  const float h = metric(&Metrics::panel_banner_h);
  // With a clip bottom of 600, gap 8 and height 38 the banner spans 554 to 592.
  const kit::Rect b{{a.min.x + gap, c.max.y - gap - h}, {a.min.x + gap + (a.width() - 2.0f * gap), c.max.y - gap}};
  const kit::Painter& p = ui.painter();
  const kit::CornerRadius r = kit::CornerRadius::same(19);
  p.rect_filled(b.translate({0.0f, 3.0f}), r,
                kit::Color32::from_rgba_premultiplied(0, 0, 0, theme::LIGHT.load() ? 40 : 120));
  p.rect_filled(b, r, widgets::accent());
  const bool favourites = state.curation == CurationMode::favourites;
  const kit::Color32 dark = kit::Color32::from_gray(0x1a);
  const float cy = b.center().y;
  // A 13 by 13 box, 11 in from the banner's left edge.
  const kit::Rect icon{{b.min.x + 11.0f, cy - 6.5f}, {b.min.x + 24.0f, cy + 6.5f}};
  icons::paint_icon(ui, icon, favourites ? "star" : "push-pin-simple", dark, false);
  const kit::FontId font{theme::font(&theme::Fonts::label), text::inter_tight_medium()};
  p.text({icon.max.x + 7.5f, cy}, {kit::Align::Min, kit::Align::Center},
         favourites ? "Choosing favourites" : "Choosing title bars", font, dark);
  // The click area is 35 wide and as tall as the banner. Its right edge, 11 in, is also where the
  // word is aligned.
  const kit::Rect done{{b.max.x - 46.0f, b.min.y}, {b.max.x - 11.0f, b.max.y}};
  const kit::Response resp = ui.interact(done.intersect(c), ui.make_id("curate-done"), kit::Sense::clicks());
  if (resp.hovered) ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
  p.text({b.max.x - 11.0f, cy}, {kit::Align::Max, kit::Align::Center}, "Done", font,
         dark.gamma_multiply(resp.hovered ? 1.0f : 0.7f));
  if (resp.clicked) state.curation = CurationMode::off;
}

bool in_tab(ModuleId m, Tab tab) { return tab_of(m) == tab; }

}  // namespace

PanelOutcome tab_body(kit::Ui& ui, SidebarState& state, SidebarFrame& frame, PanelMenus& menus) {
  PanelOutcome outcome;
  // Taken before drawing, to tell a menu or rename that was already open from one that the cards
  // open in this frame.
  const std::optional<ControlId> control_menu_before = state.control_menu;
  const std::optional<std::size_t> group_menu_before = state.group_menu;
  const bool rename_before = state.rename.has_value();
  bool renaming = false;

  ui.set_item_spacing({0.0f, 0.0f});
  const float w = ui.available_size().x;
  ui.add_space(snapped_row_gap());
  switch (state.tab) {
    case Tab::Favs: favs_branch(ui, w, state, frame, outcome, renaming); break;
    case Tab::Basic: basic_branch(ui, w, state, frame, outcome); break;
    default: module_branch(ui, w, state, frame, outcome); break;
  }
  // module_card uses up a reveal when it draws the card. One still pending for this tab found no
  // card, for instance because the module is hidden, and is dropped so that it does not fire
  // later. One for another tab is kept until that tab is drawn.
  if (state.reveal_module && in_tab(*state.reveal_module, state.tab)) state.reveal_module.reset();
  // Comes after the cards, so that the banner lies over them.
  if (state.curation != CurationMode::off) curation_banner(ui, state);

  if (outcome.control_menu) {
    if (const auto r = menus.control_menu(ui, *outcome.control_menu, state)) {
      // The target is cleared before the result is applied, so that nothing the result sets is
      // wiped.
      state.control_menu.reset();
      state.control_submenu = 2;
      apply_control_menu(state, *r, frame.modules, outcome.control_menu->module, outcome);
    }
  } else if (control_menu_before && state.control_menu == control_menu_before) {
    // The menu was open before and its target is unchanged, yet no row asked for it: the row is
    // folded away or on another tab. A different target set in this frame is kept, since its
    // request comes a frame later.
    state.control_menu.reset();
    state.control_submenu = 2;
  }
  if (outcome.group_menu) {
    const std::size_t g = outcome.group_menu->group;
    // An index past the end gives no name rather than reading outside the list.
    const std::optional<std::string> name =
        g < state.fav_groups.size() ? state.fav_groups[g].name : std::optional<std::string>{};
    if (const auto r = menus.group_menu(ui, name, outcome.group_menu->head)) {
      state.group_menu.reset();
      apply_group_menu(state, g, *r);
    }
  } else if (group_menu_before && state.group_menu == group_menu_before) {
    // The same rule as for the control menu, except that a head already asks in the frame of the
    // click.
    state.group_menu.reset();
  }
  // A rename was running and no head showed its field, as after a change of tab, so the text is
  // committed instead of lingering. A rename begun in this frame has rename_before false and is
  // left alone.
  if (rename_before && !renaming && state.rename) state.commit_rename();
  if (outcome.head_menu)
    if (const auto r = menus.head_menu(ui, *outcome.head_menu)) apply_head_menu(state, outcome.head_menu->module, *r);
  return outcome;
}

PanelOutcome sidebar_tab_body(kit::Ui& ui, SidebarState& state, SidebarFrame& frame, PanelMenus& menus,
                              std::vector<HeadCommand>& commands) {
  PanelOutcome outcome = tab_body(ui, state, frame, menus);
  // Applied once drawing is over, so that no card sees a pick halfway through the frame.
  for (const ControlId& pick : outcome.curation_picks) state.curate(pick);
  // Copied, not moved: the commands also stay in the returned outcome, so a caller that runs both
  // lists would run each command twice.
  commands.insert(commands.end(), outcome.commands.begin(), outcome.commands.end());
  return outcome;
}

// Puts the first group into a given state without any input: 0 starts a rename unless one is
// running, 1 opens the group's menu, 255 does nothing, and any other number marks the group as
// dragged. With no groups nothing happens.
void force_group_state(SidebarState& state, std::uint8_t number) {
  if (number == 255 || state.fav_groups.empty()) return;
  if (number == 0) {
    if (!state.rename) {
      state.rename = GroupRename{state.fav_groups[0].name.value_or(""), 0};
      state.rename_focus = true;
    }
  } else if (number == 1) {
    state.group_menu = 0;
  } else {
    state.dragged_group = 0;
  }
}

}  // namespace talvane::sidebar::panel
