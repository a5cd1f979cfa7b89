/*
 * Checks the geometry of the curve figures as plain point lists, without painting them. The tone
 * figure is built from a tone curve and an optional pair of histograms, and yields the curve, a
 * filled shape, a line, a pivot and label anchors. The channel curves are sampled directly from a
 * rectangle and a bend amount.
 */
#include "sidebar/modules/draw/curve_figures.hpp"

#include <gtest/gtest.h>

#include "support/widget_frame.hpp"

namespace talvane::sidebar::modules {
namespace {

const kit::Rect kRect{{0.0f, 0.0f}, {210.0f, 110.0f}};  // inner: 5..205 x 5..105

TEST(ToneFigure, IdentityLiesOnTheDiagonal) {
  testing::WidgetFrame f;
  film_simulation::ToneCurve identity{0.18f, 0.18f, 1.0f, 3.0f, 3.0f};
  const ToneFigure fig = tone_figure(kRect, identity, std::nullopt);
  ASSERT_EQ(fig.curve.size(), 193u);
  for (std::size_t i = 0; i < fig.curve.size(); i += 16) {
    // 193 points make 192 equal steps, so i = 96 gives u = 0.5 and the point (105, 55); y falls as
    // the value rises.
    const float u = static_cast<float>(i) / 192.0f;
    EXPECT_NEAR(fig.curve[i].x, 5.0f + 200.0f * u, 1e-3f);
    EXPECT_NEAR(fig.curve[i].y, 105.0f - 100.0f * u, 1e-3f) << i;
  }
  EXPECT_TRUE(fig.filled.empty());
}

TEST(ToneFigure, HistogramsAndLabels) {
  testing::WidgetFrame f;
  film_simulation::Histogram ends{}, other{};
  ends[0] = 500;
  ends[255] = 500;  // the end bins do not count
  film_simulation::ToneCurve curve{0.18f, 0.2f, 1.2f, 3.0f, 3.0f};
  EXPECT_TRUE(tone_figure(kRect, curve, HistogramPair{ends, other}).filled.empty());
  other[128] = 25;
  // Both histograms share one peak, 100 here, taken without the end bins. Bin 0 would reach
  // sqrt(500 / 100) = 2.24 times the height and is clamped; bin 128 lands at index 129 of the
  // line.
  ends[10] = 100;
  const ToneFigure fig = tone_figure(kRect, curve, HistogramPair{ends, other});
  ASSERT_EQ(fig.filled.size(), 258u);
  EXPECT_EQ(fig.filled[0].y, 5.0f) << "bin 0 clamped to the top";
  EXPECT_NEAR(fig.line[129].y, 105.0f - 100.0f * 0.5f, 1e-4f) << "sqrt(25 / 100)";

  // A pivot past the right edge: the "pivot" label stands by the segment to point 192.
  film_simulation::ToneCurve far{1.5f, 0.9f, 1.0f, 3.0f, 3.0f};
  const ToneFigure edge = tone_figure(kRect, far, std::nullopt);
  EXPECT_FLOAT_EQ(edge.pivot.x, 205.0f);
  // Anchors stay 14 points inside the inner rectangle: 5 + 14 = 19 and 205 - 14 = 191.
  for (const auto& label : edge.labels) {
    EXPECT_GE(label.anchor.x, 19.0f);
    EXPECT_LE(label.anchor.x, 191.0f);
  }
  // A rising curve puts its labels above and left of it.
  EXPECT_LT(fig.labels[0].anchor.y, fig.curve[38].y);
}

TEST(ChannelCurves, SegmentsAndShape) {
  testing::WidgetFrame f;
  EXPECT_EQ(channel_curve({{0, 0}, {5, 20}}, 0.5f).size(), 9u) << "8 segments at least";
  EXPECT_EQ(channel_curve({{0, 0}, {200, 20}}, 0.5f).size(), 97u) << "96 at most";
  const kit::Rect inner{{0, 0}, {40, 40}};
  for (const kit::Vec2 p : channel_curve(inner, 0.0f)) EXPECT_FLOAT_EQ(p.x, 40.0f - p.y) << "on the diagonal";
  // Width 40 lies between the two segment limits and gives 40 segments, so index 20 is the centre
  // and index 10 has x = 10, where the diagonal is at y = 30.
  const auto bent = channel_curve(inner, 0.2f);
  EXPECT_FLOAT_EQ(bent[20].y, 20.0f) << "through the centre";
  EXPECT_LT(bent[10].y, 30.0f) << "above the diagonal below the centre";
  EXPECT_EQ(three_rows_height().with_gaps, 112.0f);
  EXPECT_EQ(three_rows_height().rows, 96.0f);
}

}  // namespace
}  // namespace talvane::sidebar::modules
