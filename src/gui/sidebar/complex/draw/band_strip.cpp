// A band's head strip with its head buttons and preview, and the list's add-band foot.
#include <algorithm>
#include <cmath>
#include <string>

#include "sidebar/complex/draw/editors.hpp"
#include "sidebar/complex/draw/paint_support.hpp"
#include "sidebar/icons/icons.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/row.hpp"
#include "sidebar/widgets/toggle.hpp"

namespace talvane::sidebar::complex {

namespace {

using theme::Fonts;
using theme::Metrics;
using widgets::gray_by_palette;
namespace toggle = widgets::toggle;

// The radius is half of the pill's height of 20, which makes both ends semicircles.
constexpr float PILL_W = 46.0f, PILL_R = 10.0f;

}  // namespace

// Buttons are laid from right to left through `cursor`. With a side of 24 and a gap of 8, a cursor
// at 300 gives a square from 276 to 300 and leaves the cursor at 268 for the next one.
bool band_head(kit::Ui& ui, float& cursor, float cy, std::size_t index, std::string_view icon, std::string_view salt,
               bool removing) {
  const float side = theme::metric(&Metrics::complex_band_btn);
  const kit::Rect square{{cursor - side, cy - side / 2.0f}, {cursor, cy + side / 2.0f}};
  cursor = square.min.x - theme::metric(&Metrics::row_item_gap);
  const kit::Response resp = ui.interact(square, ui.id().with(salt).with(index), kit::Sense::clicks());
  const float glyph = theme::metric(&Metrics::complex_band_glyph);
  // The glyph is muted at rest; under the pointer it turns to full ink, or to red for the button
  // that removes the band.
  const kit::Color32 tint = !resp.hovered ? text::muted_ink() : (removing ? warning_red() : text::ink());
  icons::paint_icon(ui, kit::Rect::from_center_size(square.center(), {glyph, glyph}), icon, tint, false);
  return resp.clicked;
}

// Builds the pill as a strip of vertical slices, two vertices per column, so the hue changes
// smoothly along it. The returned edge lets the caller place what follows.
float ramp_swatch(const kit::Painter& painter, float cy, float x, float from, float to, float chroma) {
  // One slice per strip width, rounded up: a strip width of 2 gives 23 slices over 46. At least 8
  // are kept so the rounded ends hold their shape.
  const int n = static_cast<int>(std::clamp(std::ceil(PILL_W / theme::metric(&Metrics::track_strip_w)), 8.0f, 512.0f));
  const bool light = theme::LIGHT.load();
  kit::Mesh mesh;
  for (int k = 0; k <= n; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(n);
    const float o = PILL_W * t;
    const float inset = rounded_inset(o, PILL_W, PILL_R);
    // The hue is interpolated plainly, without wrapping: 350 to 370 is a short sweep, while 350 to
    // 10 runs backwards through 180.
    kit::Color32 c = lch_colour(0.72f, chroma, from + t * (to - from));
    if (!light) c = opaque(dark_dimmed({c.r, c.g, c.b}));
    mesh.vertices.push_back({{x + o, cy - PILL_R + inset}, {}, c});
    mesh.vertices.push_back({{x + o, cy + PILL_R - inset}, {}, c});
    if (k > 0) {
      const auto i = static_cast<std::uint32_t>(k);
      // Column k owns vertices 2k and 2k + 1, so a slice needs the column before it. For k = 1 the
      // triangles are 0, 1, 2 and 1, 2, 3.
      mesh.add_triangle(2 * i - 2, 2 * i - 1, 2 * i);
      mesh.add_triangle(2 * i - 1, 2 * i, 2 * i + 1);
    }
  }
  painter.mesh(mesh);
  // Drawn over the mesh to trace its edge; the corner radius repeats `PILL_R` and has to change
  // with it.
  painter.rect_stroke({{x, cy - PILL_R}, {x + PILL_W, cy + PILL_R}}, kit::CornerRadius::same(10), {1.0f, hairline()},
                      kit::StrokeKind::Middle);
  return x + PILL_W;
}

// Fills the row from both ends: switch and title from the left, buttons from the right. What the
// buttons leave of `cursor` then places a swatch, while a sweep starts from the title's right
// edge.
StripClicks band_strip(kit::Ui& ui, std::size_t index, bool& enabled, std::string_view title, bool folded,
                       const StripTail& tail) {
  const widgets::Row row = widgets::allocate_row(ui, {.height = theme::metric(&Metrics::header_h),
                                                      .hover_highlight = false,
                                                      .left = widgets::RowPadding::RidingSwitch,
                                                      .right = widgets::RowPadding::Pad});
  const float c = row.rect.center().y;
  StripClicks clicks;
  const kit::Vec2 size = toggle::size();
  const kit::Rect box = kit::Rect::from_min_size({row.content_left, c - size.y / 2.0f}, size);
  clicks.toggled = toggle::paint({toggle::ToggleForm::Plain, {}, enabled, true}, ui, box).changed;
  const float gap = theme::metric(&Metrics::row_item_gap);
  // Painted after the switch, so the title's colour follows the value of `enabled` as the switch
  // left it.
  const kit::Rect title_rect =
      ui.painter().text({box.max.x + gap, c}, {kit::Align::Min, kit::Align::Center}, title,
                        kit::FontId::proportional(theme::font(&Fonts::title)),
                        enabled ? text::ink() : gray_by_palette(0xbd, 0x5c));

  float cursor = row.content_right;
  // The order of the calls is the order from the right edge inwards. Both carets share one salt,
  // so the fold button keeps its id when the band opens or closes. A folded band offers no removal
  // or eyedropper, and those two clicks stay false.
  if (folded) {
    clicks.fold_pressed = band_head(ui, cursor, c, index, "caret-down", "bandfold", false);
  } else {
    clicks.fold_pressed = band_head(ui, cursor, c, index, "caret-up", "bandfold", false);
    clicks.remove_pressed = band_head(ui, cursor, c, index, "x", "bandx", true);
    clicks.eyedropper_pressed = band_head(ui, cursor, c, index, "eyedropper", "bandeye", false);
  }

  const kit::Painter& painter = ui.painter();
  if (tail.kind == StripTail::Swatch) {
    // The disc is as wide as a button and takes the next button's place, with its right edge at
    // `cursor`.
    const float r = theme::metric(&Metrics::complex_band_btn) / 2.0f;
    const kit::Vec2 centre{cursor - r, c};
    painter.circle_filled(centre, r, opaque(tail.colour));
    painter.circle_stroke(centre, r, {1.0f, hairline()});
  } else if (tail.kind == StripTail::Sweep) {
    // The second pill starts 20 after the first one ends, with the arrow in between, so the whole
    // sweep is 46 + 20 + 46 = 112 wide.
    const float right = ramp_swatch(painter, c, title_rect.max.x + gap, tail.from_a, tail.from_b, tail.from_chroma);
    painter.text({right + 6.0f, c}, {kit::Align::Min, kit::Align::Center}, "→",
                 kit::FontId::proportional(theme::font(&Fonts::note)), gray_by_palette(0x5c, 0x8a));
    ramp_swatch(painter, c, right + 20.0f, tail.to_a, tail.to_b, tail.to_chroma);
  }
  return clicks;
}

bool add_band_button(kit::Ui& ui, std::string_view word) {
  const float pad = theme::metric(&Metrics::complex_foot_pad), pill_h = theme::metric(&Metrics::complex_foot_pill_h),
              card_pad = theme::metric(&Metrics::card_pad), glyph = theme::metric(&Metrics::complex_foot_glyph),
              glyph_gap = theme::metric(&Metrics::complex_foot_glyph_gap);
  // The reserved height is short by `card_pad`, which the ground below paints back. With paddings
  // of 10 and 8 and a pill of 28, 40 is reserved and 48 painted, so the pill has 10 above and
  // below it.
  const kit::Rect strip = ui.allocate_space({ui.available_size().x, 2.0f * pad + pill_h - card_pad});
  const kit::Painter& painter = ui.painter();
  const kit::Rect ground{{strip.min.x - card_pad, strip.min.y}, {strip.max.x + card_pad, strip.max.y + card_pad}};
  // Moving a rounded corner outwards by the card padding enlarges its radius by that same amount,
  // hence the sum.
  const std::uint8_t round = kit::CornerRadius::from_points(theme::metric(&Metrics::row_r) + card_pad).nw;
  painter.rect_filled(ground, {0, 0, round, round}, gray_by_palette(0xf8, 0x13));
  painter.line_segment(ground.min, {ground.max.x, ground.min.y}, {1.0f, hairline()});

  // The text is laid out before anything is placed, because the pill's width depends on it. A
  // glyph of 12, a gap of 6 and a label of 60 give 16 + 12 + 6 + 60 + 16 = 110.
  const text::GalleyRef label = text::galley(ui.ctx(), "Add " + std::string(word),
                                             kit::FontId::proportional(theme::font(&Fonts::cell)), text::ink());
  const float label_w = label->rect.width();
  const kit::Rect pill = kit::Rect::from_min_size({strip.min.x + pad, strip.min.y + pad},
                                                  {16.0f + glyph + glyph_gap + label_w + 16.0f, pill_h});
  // The whole pill takes the click, and it is tested before the fill so that the hover shade
  // belongs to this frame.
  const kit::Response resp = ui.interact(pill, ui.id().with("addband"), kit::Sense::clicks());
  painter.rect_filled(pill, kit::CornerRadius::from_points(pill_h / 2.0f),
                      resp.hovered ? gray_by_palette(0xe4, 0x30) : gray_by_palette(0xe8, 0x2e));
  const float mid = pill.center().y;
  const kit::Rect plus = kit::Rect::from_center_size({pill.min.x + 16.0f + glyph / 2.0f, mid}, {glyph, glyph});
  icons::paint_icon(ui, plus, "plus", text::ink(), false);
  // A galley is placed by its top left corner, so half its height is taken off to centre it on the
  // plus. The click is only reported; the list itself is changed by the caller.
  painter.galley({plus.max.x + glyph_gap, mid - label->rect.height() / 2.0f}, *label);
  return resp.clicked;
}

}  // namespace talvane::sidebar::complex
