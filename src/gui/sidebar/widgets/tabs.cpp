/*
 * Lays out and paints a strip of seven equally wide tabs and switches the sidebar's tab on a
 * click. The caller takes a rectangle from `allocate` early in the frame and hands it to `show`
 * later, so the strip can be painted over content laid out in between. `show` asks `tab_rect` for
 * a tab's box, senses it, then places the icon and label about `content_centre`. The tab's number
 * ties everything together: it indexes `faces()`, seeds the widget id and is what gets cast back
 * to `Tab`.
 */
#include "sidebar/widgets/tabs.hpp"

#include <algorithm>

#include "sidebar/icons/icons.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/card_ground.hpp"
#include "sidebar/widgets/common.hpp"
#include "ui/kit/focus.hpp"

namespace talvane::sidebar::widgets::tabs {

namespace {

using theme::Metrics;
// One less than the entries of `faces()`, so the loop in `show` stops before the last one, App.
// The 6 gaps and 7 widths in `tab_rect` are written for this count and must change with it.
constexpr std::size_t kStripTabs = 7;

kit::CornerRadius whole(float points) { return kit::CornerRadius::from_points(points); }

}  // namespace

// Entries must stay in the order of `Tab`, since `show` compares an index here with the numeric
// value of `state.tab` and casts it back on a click.
const std::array<TabFace, 8>& faces() {
  static constexpr std::array<TabFace, 8> table{{{"heart-fill", "Favs"},
                                                 {"sliders-horizontal", "Basic"},
                                                 {"image", "File"},
                                                 {"crop", "Geom"},
                                                 {"sun", "Tone"},
                                                 {"film-reel", "Film"},
                                                 {"printer", "Print"},
                                                 {"gear", "App"}}};
  return table;
}

// Changes the caller's own item spacing to zero and leaves it so; the only space above the strip
// is then the row gap added here. The full width is taken from the layout, while the rectangle
// returned is narrower by one gap on each side.
kit::Rect allocate(kit::Ui& ui) {
  ui.set_item_spacing({0.0f, 0.0f});
  const float gap = theme::metric(&Metrics::row_gap);
  ui.add_space(kit::round_to_32nd(gap));
  const float h = theme::metric(&Metrics::tab_strip_h);
  const kit::Rect a = ui.allocate_space({ui.available_size().x, h});
  return {{a.min.x + gap, a.min.y}, {a.max.x - gap, a.min.y + h}};
}

// Seven widths and six gaps fill the padded strip exactly. With an inner width of 356 and a gap of
// 1, a tab is (356 - 6) / 7 = 50 wide and tab 2 starts 2 * 51 = 102 from the inner left edge.
kit::Rect tab_rect(kit::Rect strip, std::size_t i) {
  const float pad = theme::metric(&Metrics::tab_strip_pad);
  const float gap = theme::metric(&Metrics::tab_gap);
  const kit::Rect inner{{strip.min.x + pad, strip.min.y + pad}, {strip.max.x - pad, strip.max.y - pad}};
  const float w = (inner.width() - 6.0f * gap) / 7.0f;
  const float x0 = inner.min.x + static_cast<float>(i) * (w + gap);
  return {{x0, inner.min.y}, {x0 + w, inner.max.y}};
}

// The first and last tabs use a different padding on their outer side, which moves their content
// off the box's middle by half the difference. With an end pad of 6 and a gap of 2, tab 0's centre
// lies 2 to the right of the middle and tab 6's 2 to the left.
float content_centre(kit::Rect tab, std::size_t i) {
  const float gap = theme::metric(&Metrics::tab_gap);
  const float end = theme::metric(&Metrics::tab_end_pad);
  const float lead = i == 0 ? end : gap;
  const float trail = i == kStripTabs - 1 ? end : gap;
  return (tab.min.x + lead + tab.max.x - trail) / 2.0f;
}

void show(kit::Ui& ui, kit::Rect rect, SidebarState& state) {
  kit::Ui strip = ui.child(rect, kit::Layout::top_down());
  strip.set_item_spacing({0.0f, 0.0f});
  const float h = theme::metric(&Metrics::tab_strip_h);
  const kit::Rect s = strip.allocate_space({strip.available_size().x, h});
  if (strip.opacity() > 0.0f && s.intersect(strip.clip_rect()).is_positive())
    card_ground(strip.painter(), s, whole(theme::metric(&Metrics::tab_strip_r)));

  // When App is shown this is 7, which no index of the loop reaches, so no tab is drawn as
  // selected.
  const auto shown = static_cast<std::size_t>(state.tab);
  std::optional<std::size_t> clicked;
  const float icon = theme::metric(&Metrics::tab_icon);
  const float stack_gap = theme::metric(&Metrics::tab_stack_gap);
  const float label_size = theme::font(&theme::Fonts::tab_label);
  const bool fit = theme::TOKENS.read([](const theme::Tokens& t) { return t.tab_icon_ink; });
  for (std::size_t i = 0; i < kStripTabs; ++i) {
    const kit::Rect r = tab_rect(s, i);
    const float outer = theme::metric(&Metrics::tab_r_outer), inner = theme::metric(&Metrics::tab_r_inner);
    // Inner corners use the small radius; just the left corners of the first tab and the right
    // corners of the last take the outer one, to follow the rounded ends of the strip.
    kit::CornerRadius radius = whole(inner);
    if (i == 0) radius.nw = radius.sw = whole(outer).nw;
    if (i == kStripTabs - 1) radius.ne = radius.se = whole(outer).nw;
    const kit::FocusResponse focus =
        kit::interact_focusable(strip, r, kit::Id::from("tab").with(i), radius);
    const kit::Response& resp = focus.response;
    if (resp.clicked) clicked = i;
    if (resp.hovered) strip.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
    const bool selected = i == shown;
    if (selected) strip.painter().rect_filled(r, radius, gray_by_palette(0xf0, 0x26));
    // The keyboard's focus shows as the pointer's hover does.
    const bool lit = resp.hovered || focus.has_focus;
    const kit::Color32 ink = selected ? gray_by_palette(0x00, 0xff)
                             : lit    ? gray_by_palette(0x4a, 0xa3)
                                      : gray_by_palette(0x5c, 0x6e);
    const float cx = content_centre(r, i);
    const float cy = r.center().y;
    // Icon, gap and label are centred as one block. With 16, 3 and 11 the stack is 30, so the icon
    // starts 15 above the centre and the label 4 below it.
    const float stack = icon + stack_gap + label_size;
    const kit::Rect square{{cx - icon / 2.0f, cy - stack / 2.0f}, {cx + icon / 2.0f, cy - stack / 2.0f + icon}};
    icons::paint_icon(strip, square, faces()[i].icon, ink, fit);
    const kit::FontId font{label_size, selected ? text::inter_tight_semibold() : text::inter_tight_medium()};
    strip.painter().text({cx, cy - stack / 2.0f + icon + stack_gap}, {kit::Align::Center, kit::Align::Min},
                         faces()[i].label, font, ink);
  }
  // Applied after the loop, so the frame of the click still draws the old selection throughout. A
  // click on the tab already shown leaves `changed` alone.
  if (clicked && *clicked != shown) {
    state.tab = static_cast<Tab>(*clicked);
    state.changed = true;
  }
}

}  // namespace talvane::sidebar::widgets::tabs
