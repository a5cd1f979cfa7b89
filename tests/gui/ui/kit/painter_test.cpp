/*
 * Paints shapes into headless frames and checks the geometry that comes out: where vertices land,
 * what alpha and colour they carry, and whether a shape left any vertices. The shape cases go
 * through paint(), which runs one frame and flattens its draw lists into a single vertex list;
 * nearest(), bounds(), alpha() and red() then measure that list. The large-mesh case keeps the
 * frame's output itself, since it needs the commands and indices that paint() drops.
 * CornerRadius::from_points is checked without a frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "ui/kit/headless.hpp"
#include "ui/kit/painter.hpp"

namespace talvane::ui::kit {
namespace {

const Rect kBox{{10.0f, 10.0f}, {110.0f, 60.0f}};

// What one frame painted, all lists together.
std::vector<DrawVertex> paint(const std::function<void(Ui&)>& body, float ppp = 1.0f) {
  // A fresh context for every call, so no state carries over from one painted case to the next.
  HeadlessContext h({400.0f, 300.0f}, ppp);
  const FrameOutput out = h.run_ui(body);
  // Stays empty when the body paints nothing. The clip and alpha 0 cases rely on that: a frame
  // adds no vertices of its own.
  std::vector<DrawVertex> all;
  for (const DrawList& l : out.lists) all.insert(all.end(), l.vertices.begin(), l.vertices.end());
  return all;
}

float nearest(const std::vector<DrawVertex>& vs, Vec2 p) {
  // Infinity for an empty list, so a "less than" check fails on it but a "greater than" check
  // passes. Callers of the second kind need another check that something was painted.
  float best = std::numeric_limits<float>::infinity();
  for (const DrawVertex& v : vs) best = std::min(best, (v.pos - p).length());
  return best;
}

Rect bounds(const std::vector<DrawVertex>& vs) {
  // The empty rectangle is the neutral start of the union; starting from a zero rectangle would
  // pull the origin into the bounds.
  Rect r = Rect::nothing();
  for (const DrawVertex& v : vs) r = r.union_with(Rect{v.pos, v.pos});
  return r;
}

// The packed colour holds alpha in its top byte and red in its lowest, so the cast in red() cuts
// off the other three.
std::uint8_t alpha(const DrawVertex& v) { return static_cast<std::uint8_t>(v.abgr >> 24); }
std::uint8_t red(const DrawVertex& v) { return static_cast<std::uint8_t>(v.abgr); }

TEST(Painter, EachCornerTakesItsOwnRadius) {
  const auto vs = paint([](Ui& ui) {
    ui.painter().rect_filled(kBox, CornerRadius{0, 20, 0, 5}, kWhite);  // nw, ne, sw, se
  });
  ASSERT_FALSE(vs.empty());
  // A sharp corner keeps its point; a round one keeps its arc's distance r(sqrt 2 - 1) off it.
  // The tolerance is the anti-aliasing fringe, half a pixel either side of the edge.
  const float fringe = 0.75f;
  // Both left corners have radius 0, so a vertex must sit at the point itself. Mixing up sw and se
  // would put 5 here and fail.
  EXPECT_LT(nearest(vs, kBox.min), fringe);
  EXPECT_LT(nearest(vs, {kBox.min.x, kBox.max.y}), fringe);
  // Radius 20 leaves a gap of about 8.28 points and radius 5 one of about 2.07, both well clear of
  // the 0.75 tolerance, so the two radii can't be taken for each other or for a sharp corner.
  EXPECT_NEAR(nearest(vs, {kBox.max.x, kBox.min.y}), 20.0f * (std::sqrt(2.0f) - 1.0f), fringe);
  EXPECT_NEAR(nearest(vs, kBox.max), 5.0f * (std::sqrt(2.0f) - 1.0f), fringe);
}

TEST(Painter, StrokesLieInsideOnOrOutsideTheEdge) {
  struct Case {
    StrokeKind kind;
    float outward;  // how far the stroke's outer edge lies outside the rectangle
  };
  // The stroke is 4 points wide: Inside puts none of it beyond the edge, Middle half of it,
  // Outside the whole width.
  for (const Case c : {Case{StrokeKind::Inside, 0.0f}, Case{StrokeKind::Middle, 2.0f}, Case{StrokeKind::Outside, 4.0f}}) {
    const auto vs = paint([&](Ui& ui) {
      ui.painter().rect_stroke(kBox, CornerRadius::same(8), Stroke{4.0f, kWhite}, c.kind);
    });
    const Rect b = bounds(vs);
    const Rect expected = kBox.expand(c.outward);
    // Only the anti-aliasing fringe, at most a pixel, passes the stroke's outer edge.
    for (const float d : {b.min.x - expected.min.x, b.min.y - expected.min.y, expected.max.x - b.max.x,
                          expected.max.y - b.max.y}) {
      // A negative distance means the vertices pass the expected edge. For Outside the left edge
      // is expected at 10 - 4 = 6, so the leftmost vertex must lie between 4.99 and 5.51: the
      // fringe has to be there, yet stay within a pixel.
      EXPECT_GE(d, -1.01f) << static_cast<int>(c.kind);
      EXPECT_LE(d, -0.49f) << static_cast<int>(c.kind);
    }
    // The stroke is a band 4 points wide, not a fill: the box's middle stays empty.
    EXPECT_GT(nearest(vs, kBox.center()), 15.0f);
  }
}

TEST(Painter, PremultipliedColoursReachTheRendererStraightAndFaded) {
  const auto plain = paint([](Ui& ui) {
    ui.painter().rect_filled(kBox, {}, Color32::from_rgba_unmultiplied(200, 100, 50, 128));
  });
  ASSERT_FALSE(plain.empty());
  // The vertex of highest alpha stands for the fill, because the anti-aliasing fringe fades out
  // and its vertices would give a lower value.
  const auto solid = *std::max_element(plain.begin(), plain.end(), [](auto& a, auto& b) { return alpha(a) < alpha(b); });
  EXPECT_EQ(alpha(solid), 128);
  // Premultiplied by 128 / 255, red is about 100. Reading 200 here shows that the vertex carries
  // the straight colour; the tolerance of 1 covers rounding on the way there and back.
  EXPECT_NEAR(red(solid), 200, 1);

  const auto faded = paint([](Ui& ui) {
    ui.multiply_opacity(0.5f);
    ui.painter().rect_filled(kBox, {}, Color32::from_rgba_unmultiplied(200, 100, 50, 128));
  });
  const auto half = *std::max_element(faded.begin(), faded.end(), [](auto& a, auto& b) { return alpha(a) < alpha(b); });
  // 128 x 0.5 = 64. With half the alpha the premultiplied red has fewer steps, about 50, and 50 x
  // 255 / 64 is about 199, hence the wider tolerance on red.
  EXPECT_EQ(alpha(half), 64);
  EXPECT_NEAR(red(half), 200, 2) << "fading keeps the hue";

  // Nothing shows without coverage: alpha 0 paints nothing whatever its channels say.
  EXPECT_TRUE(paint([](Ui& ui) { ui.painter().rect_filled(kBox, {}, Color32{40, 40, 40, 0}); }).empty());
}

TEST(Painter, ShadowFadesOutOverItsBlur) {
  // Moved down by 20 and blurred over 48, half of which falls outside the moved box.
  const Shadow shadow{{0.0f, 20.0f}, 48.0f, 0.0f, Color32::from_rgba_unmultiplied(0, 0, 0, 96)};
  const auto vs = paint([&](Ui& ui) { ui.painter().shadow(kBox, CornerRadius::same(16), shadow); });
  ASSERT_FALSE(vs.empty());
  const Rect b = bounds(vs);
  // The box moves to (10, 30)-(110, 80) and grows by 24 on every side, giving (-14, 6)-(134, 104).
  const Rect reach = kBox.translate(shadow.offset).expand(shadow.blur / 2.0f);
  EXPECT_NEAR(b.min.y, reach.min.y, 0.01f);
  EXPECT_NEAR(b.max.x, reach.max.x, 0.01f);
  for (const DrawVertex& v : vs) {
    // Picks the vertices on the left and right outer edges. They must be fully clear, or the
    // shadow would end in a visible line.
    const bool outer = std::abs(v.pos.x - reach.min.x) < 0.01f || std::abs(v.pos.x - reach.max.x) < 0.01f;
    if (outer) {
      EXPECT_EQ(alpha(v), 0) << "the shadow's outer edge is clear";
    }
  }
  EXPECT_TRUE(std::any_of(vs.begin(), vs.end(), [](auto& v) { return alpha(v) == 96; })) << "its core is solid";
}

TEST(Painter, ShapesWhollyOutsideTheClipAreLeftOutAndOnesReachingIntoItKept) {
  // The clip is the box; each shape lies outside it, or only its stroke, blur or line
  // width reaches in.
  const Stroke wide{6.0f, kWhite};
  // A blur of 24 reaches 12 points out, enough to cross the 4 point gap beside the clip but not
  // the 80 points below it.
  const Shadow blurred{{0.0f, 0.0f}, 24.0f, 0.0f, Color32::from_rgba_unmultiplied(0, 0, 0, 96)};
  const Rect left_of{{kBox.min.x - 30.0f, 20.0f}, {kBox.min.x - 4.0f, 40.0f}};  // 4 points off the clip
  const Rect far_below{{20.0f, kBox.max.y + 80.0f}, {80.0f, kBox.max.y + 120.0f}};
  struct Case {
    const char* name;
    std::function<void(const Painter&)> paint;
    bool drawn;
  };
  // The clip's left edge is at x = 10 and left_of ends at 6. Grown by 5 it ends at 11; a 6 point
  // stroke outside it ends at 12; the line centred on 7.5 reaches 10.5; the circle itself ends at
  // 8, so its stroke alone can cross. Culling by the bare shape, without its stroke or blur, would
  // wrongly drop these.
  const Case cases[] = {
      {"fill off the clip", [&](const Painter& p) { p.rect_filled(left_of, {}, kWhite); }, false},
      {"fill far below", [&](const Painter& p) { p.rect_filled(far_below, CornerRadius::same(6), kWhite); }, false},
      {"fill across the edge", [&](const Painter& p) { p.rect_filled(left_of.expand(5.0f), {}, kWhite); }, true},
      {"outside stroke reaching in",
       [&](const Painter& p) { p.rect_stroke(left_of, {}, wide, StrokeKind::Outside); }, true},
      {"shadow blurred in", [&](const Painter& p) { p.shadow(left_of, {}, blurred); }, true},
      {"shadow far below", [&](const Painter& p) { p.shadow(far_below, {}, blurred); }, false},
      {"wide line along the edge",
       [&](const Painter& p) { p.line_segment({kBox.min.x - 2.5f, 20.0f}, {kBox.min.x - 2.5f, 40.0f}, wide); }, true},
      {"line far below",
       [&](const Painter& p) { p.line_segment(far_below.min, far_below.max, Stroke{1.0f, kWhite}); }, false},
      {"circle stroke reaching in",
       [&](const Painter& p) { p.circle_stroke({kBox.min.x - 12.0f, 30.0f}, 10.0f, wide); }, true},
      {"circle far below", [&](const Painter& p) { p.circle_filled(far_below.center(), 10.0f, kWhite); }, false},
      {"image far below",
       [&](const Painter& p) { p.image(7, far_below, Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, kWhite); }, false},
      {"mesh across the edge",
       [&](const Painter& p) {
         // The first quad is outside the clip and the second inside it. A mesh must be kept for
         // the sake of its second quad, so judging it by its first vertices would not do.
         Mesh mesh;
         mesh.add_rect(left_of, kWhite, kWhite, kWhite, kWhite);
         mesh.add_rect(Rect{{40.0f, 20.0f}, {50.0f, 30.0f}}, kWhite, kWhite, kWhite, kWhite);
         p.mesh(mesh);
       },
       true},
  };
  for (const Case& c : cases) {
    // A shape left out adds no vertices at all, so an empty list tells culling apart from clipping
    // done later by the renderer.
    const auto vs = paint([&](Ui& ui) { c.paint(ui.painter().with_clip_rect(kBox)); });
    EXPECT_EQ(!vs.empty(), c.drawn) << c.name;
  }
}

TEST(Painter, LargeMeshesGoInWholeTrianglesUnderSixteenBitIndices) {
  Mesh mesh;
  // More than the 65536 vertices that a 16-bit index can address, which forces a split.
  const int quads = 20000;  // 80000 vertices
  for (int i = 0; i < quads; ++i) {
    // Unit squares in 100 rows of 200, so the mesh covers 200 x 100 points and lies inside the
    // frame.
    const float x = static_cast<float>(i % 200), y = static_cast<float>(i / 200);
    mesh.add_rect(Rect{{x, y}, {x + 1.0f, y + 1.0f}}, kWhite, kWhite, kWhite, kWhite);
  }
  HeadlessContext h({400.0f, 300.0f});
  const FrameOutput out = h.run_ui([&](Ui& ui) { ui.painter().mesh(mesh); });
  ASSERT_EQ(out.lists.size(), 1u);
  const DrawList& list = out.lists[0];
  // A quad cut by a part boundary repeats its two shared corners in the next part.
  EXPECT_GE(list.vertices.size(), 80000u);
  // One cut adds two vertices, so the bound leaves room for two cuts through a quad. Copying
  // vertices per triangle would go far beyond it.
  EXPECT_LE(list.vertices.size(), 80004u);
  std::size_t indices = 0;
  for (const DrawCommand& cmd : list.commands) indices += cmd.index_count;
  // Six indices a quad: 20000 x 6. A lower sum would mean triangles lost at a part boundary, a
  // higher one triangles drawn twice.
  EXPECT_EQ(indices, 120000u);
  EXPECT_GT(list.commands.size(), 1u) << "split into more than one draw";
  // Indices count from the start of the whole list, not from the start of a command's part, so
  // they are checked against the full vertex count.
  for (const std::uint32_t i : list.indices) ASSERT_LT(i, list.vertices.size());
}

TEST(Painter, CornerRadiusFromPoints) {
  // Halves round up, and values are held to 0..255. NaN needs its own answer, as converting it to
  // an integer is undefined in C++.
  EXPECT_EQ(CornerRadius::from_points(12.5f), CornerRadius::same(13));
  EXPECT_EQ(CornerRadius::from_points(-3.0f), CornerRadius::same(0));
  EXPECT_EQ(CornerRadius::from_points(900.0f), CornerRadius::same(255));
  EXPECT_EQ(CornerRadius::from_points(std::numeric_limits<float>::quiet_NaN()), CornerRadius::same(0));
}

}  // namespace
}  // namespace talvane::ui::kit
