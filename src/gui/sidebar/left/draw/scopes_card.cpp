// The Scopes card: the displayed picture's histogram on a dark plot, under a header and
// over a line of readouts.
#include <algorithm>
#include <array>
#include <cmath>

#include "sidebar/icons/icons.hpp"
#include "sidebar/left/draw/left_column.hpp"
#include "sidebar/left/draw/scope_curves.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::left {

namespace {

using theme::Fonts;
using theme::Metrics;

// Gray 13 is also the colour scrim fades from, so a scrim dims the curves without tinting the bare
// ground.
constexpr kit::Color32 kGround = kit::Color32::from_gray(0x0d);
constexpr kit::Color32 kLuma = kit::Color32::from_gray(0xa3);
constexpr kit::Color32 kHeadInk = kit::Color32::from_gray(0xf0);

// Premultiplied white needs its colour channels equal to the alpha: 15 gives white at 15/255,
// about 6 percent.
kit::Color32 white_at(std::uint8_t a) { return kit::Color32::from_rgba_premultiplied(a, a, a, a); }

struct Curve {
  std::vector<float> values;
  kit::Color32 colour;
};

// Gives no curve without luma, even when channels are set. With channels, the three colours take
// the place of the luma curve.
std::vector<Curve> curves_of(const LeftColumnInputs& in) {
  std::vector<Curve> out;
  if (!in.luma) return out;
  // The divisor 16 is the sum of the kernel 1-4-6-4-1, so a flat run of counts keeps its level: 16
  // times 10 over 16 is 10.
  auto smooth = [](const Histogram& h) { return collect_scope_values(h, h.size(), 16.0f, 0, h.size()); };
  if (in.channels) {
    // Red, green and blue of level 80 at alpha 0: each adds to what lies beneath.
    constexpr std::array<kit::Color32, 3> kAdd{kit::Color32{80, 0, 0, 0}, kit::Color32{0, 80, 0, 0},
                                               kit::Color32{0, 0, 80, 0}};
    for (std::size_t c = 0; c < 3; ++c) out.push_back({smooth((*in.channels)[c]), kAdd[c]});
  } else {
    out.push_back({smooth(*in.luma), kLuma});
  }
  return out;
}

// Fills the area under the curve with one quad per pair of neighbouring points, then strokes the
// outline over it. 256 values give 255 quads and 510 triangles; fewer than two values give no
// quad.
void paint_curve(const kit::Painter& painter, const Curve& curve, float norm, kit::Rect rect) {
  const std::size_t n = curve.values.size();
  const std::vector<kit::Vec2> points = scope_curve_points(curve.values, norm, rect, n, 0, n);
  kit::Mesh mesh;
  // The test is j + 1 < n because n - 1 would wrap round for an empty curve.
  for (std::size_t j = 0; j + 1 < n; ++j) {
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    // The corners run top left, top right, bottom right, bottom left, so the two triangles share
    // the diagonal from base to base + 2.
    for (const kit::Vec2 p : {points[j], points[j + 1], kit::Vec2{points[j + 1].x, rect.max.y},
                              kit::Vec2{points[j].x, rect.max.y}})
      mesh.vertices.push_back({p, {}, curve.colour});
    mesh.add_triangle(base, base + 1, base + 2);
    mesh.add_triangle(base, base + 2, base + 3);
  }
  painter.mesh(mesh);
  const kit::Color32 c = curve.colour;
  // Alpha alone can't decide here: the additive colours have alpha 0 and still need their outline,
  // so only a colour with all four channels 0 is skipped.
  if ((c.r | c.g | c.b | c.a) != 0) painter.polyline(points, false, {1.0f, c});
}

}  // namespace

// The vertices on the chosen edge are solid and those `depth` further in are transparent; the fade
// is the interpolation between them over two triangles that share the edge from vertex 1 to vertex
// 2.
void scrim(const kit::Painter& painter, kit::Rect rect, Edge edge, float depth, float opacity) {
  // The fraction is dropped: an opacity of 0.85 gives 216.75, so 216. The clamp keeps an opacity
  // outside 0..1 within a byte.
  const auto a = static_cast<std::uint8_t>(std::clamp(std::trunc(255.0f * opacity), 0.0f, 255.0f));
  const kit::Color32 solid = kit::Color32::from_rgba_unmultiplied(13, 13, 13, a);
  const float outer = edge == Edge::Top ? rect.min.y : rect.max.y;
  const float inner = edge == Edge::Top ? rect.min.y + depth : rect.max.y - depth;
  kit::Mesh mesh;
  mesh.vertices = {{{rect.min.x, outer}, {}, solid},
                   {{rect.max.x, outer}, {}, solid},
                   {{rect.min.x, inner}, {}, kit::kTransparent},
                   {{rect.max.x, inner}, {}, kit::kTransparent}};
  mesh.add_triangle(0, 1, 2);
  mesh.add_triangle(1, 2, 3);
  painter.mesh(mesh);
}

// Paint order is stacking order: ground, quarter lines, curves, scrims, texts, and last the corner
// masks. Scrims painted after the texts would dim them.
void scopes_card(kit::Ui& ui, kit::Rect rect, const LeftColumnInputs& in) {
  const auto m = theme::TOKENS.read([](const theme::Tokens& t) { return t.metric; });
  const kit::Painter& painter = ui.painter();
  const float l = rect.min.x, t = rect.min.y, r = rect.max.x, b = rect.max.y, w = rect.width();
  const float card_r = std::trunc(m.left_card_r);
  painter.rect_filled(rect, kit::CornerRadius::from_points(card_r), kGround);
  // For a width of 300 the lines start 75, 150 and 225 from the left; the middle one is a little
  // brighter.
  const std::array<std::pair<float, std::uint8_t>, 3> quarters{{{0.25f, 15}, {0.5f, 20}, {0.75f, 15}}};
  for (const auto& [at, alpha] : quarters)
    painter.rect_filled({{l + w * at, t}, {l + w * at + 1.0f, b}}, {}, white_at(alpha));

  const std::vector<Curve> curves = curves_of(in);
  if (!in.luma) {
    painter.text(rect.center(), {kit::Align::Center, kit::Align::Center}, "No measurement yet",
                 kit::FontId::proportional(theme::font(&Fonts::note)), kit::Color32::from_gray(0x8a));
  } else {
    std::vector<std::vector<float>> values;
    for (const Curve& c : curves) values.push_back(c.values);
    // One norm taken over all the curves keeps red, green and blue on a common scale, so their
    // heights can be compared.
    const float norm = scope_norm(values);
    // The outlines along the foot stay inside the card.
    const kit::Painter plot = painter.with_clip_rect(rect);
    if (in.channels)
      plot.additive([&](const kit::Painter& p) {
        for (const Curve& c : curves) paint_curve(p, c, norm, rect);
      });
    else
      for (const Curve& c : curves) paint_curve(plot, c, norm, rect);
  }

  scrim(painter, rect, Edge::Top, m.left_scrim_top, 0.85f);
  scrim(painter, rect, Edge::Bottom, m.left_scrim_bottom, 0.9f);

  const float head_mid = t + m.left_scope_head_top + m.left_scope_head_h / 2.0f;
  painter.text({l + m.left_scope_pad, head_mid}, {kit::Align::Min, kit::Align::Center}, "Scopes",
               {14.5f, text::inter_tight_medium()}, kHeadInk);
  // A square as far from the right edge as from the top, which puts its centre on head_mid, level
  // with the title.
  const kit::Rect button{{r - m.left_scope_head_top - m.left_scope_head_h, t + m.left_scope_head_top},
                         {r - m.left_scope_head_top, t + m.left_scope_head_top + m.left_scope_head_h}};
  painter.rect_filled(button, kit::CornerRadius::same(10), white_at(15));
  icons::paint_icon(ui, kit::Rect::from_center_size(button.center(), {13.0f, 13.0f}), "caret-up", kHeadInk, false);

  const float size = theme::font(&Fonts::readout);
  const kit::FontId plain = kit::FontId::proportional(size);
  const kit::FontId medium{size, text::inter_tight_medium()};
  const float line = b - m.left_scope_foot - size / 2.0f;
  float x = l + m.left_scope_pad;
  bool first = true;
  // x is carried along the line: each text starts 8 past the right edge of the one before, so a
  // value drawn from 12 to 42 has its label at 50. The dot goes before each readout but the first.
  for (const Readout& ro : scope_readouts(in.luma, in.as_shot)) {
    if (!first) x = painter.text({x, line}, {kit::Align::Min, kit::Align::Center}, "·", plain,
                                 kit::Color32::from_gray(0x6e)).max.x + 8.0f;
    first = false;
    x = painter.text({x, line}, {kit::Align::Min, kit::Align::Center}, ro.value, medium, kit::kWhite).max.x + 8.0f;
    x = painter.text({x, line}, {kit::Align::Min, kit::Align::Center}, ro.label, plain,
                     kit::Color32::from_gray(0xd4)).max.x + 8.0f;
  }

  // The plot's straight edges run into the rounded corners: the column's ground masks them.
  const kit::Color32 column = widgets::gray_by_palette(0xd6, 0x0b);
  const kit::Rect clip = painter.clip_rect();
  for (const kit::Vec2 corner : {kit::Vec2{l, t}, kit::Vec2{r - card_r, t}, kit::Vec2{l, b - card_r},
                                 kit::Vec2{r - card_r, b - card_r}}) {
    // Each square of side card_r holds one rounded corner. Clipping to it keeps the wide stroke
    // from showing along the straight edges or beyond the card, and the intersection respects the
    // clip already in force.
    const kit::Painter masked = painter.with_clip_rect(kit::Rect::from_min_size(corner, {card_r, card_r}).intersect(clip));
    // The stroke lies wholly outside the rounded outline, so it covers just the part beyond the
    // arc. The sharp corner is about 0.41 card_r from the arc (5 for a radius of 12), well within
    // the width of 2 card_r.
    masked.rect_stroke(rect, kit::CornerRadius::from_points(card_r), {2.0f * card_r, column}, kit::StrokeKind::Outside);
  }
}

}  // namespace talvane::sidebar::left
