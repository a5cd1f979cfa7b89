/*
 * Checks the arithmetic behind a picture view: fitting, zooming, panning, and the regions, fades
 * and text derived from them. The tests drive a ViewState, which holds the fit flag, zoom and pan,
 * through wheel_zoom(), key_zoom(), double_click_zoom() and pan_drag(), and read the outcome from
 * its fields or from picture_rect(). Scales are in points per picture pixel. The functions take
 * the fit scale or current scale from the caller, so no window or frame is needed.
 */
#include "ui/viewport_view.hpp"

#include <gtest/gtest.h>

#include "settings/params.hpp"

namespace talvane::ui {
namespace {

// Against the frame below, width is the tighter side: 1700 / 3000 is about 0.567, while 1200 /
// 2000 is 0.6.
const Rect kPanel{{0.0f, 0.0f}, {1700.0f, 1200.0f}};
const Vec2 kFrame{3000.0f, 2000.0f};

// The picture pixel (from the picture's top-left corner) under screen point `p`.
Vec2 picture_point(ViewState view, Vec2 p, float fit) {
  // Undoes the drawing: taking off the picture's corner and dividing by the scale turns points
  // back into picture pixels.
  const float z = view.scale(fit);
  const Rect r = picture_rect(view, kPanel, kFrame, z);
  return (p - r.min) / z;
}

TEST(ViewportView, IsoBorderWidensTheFit) {
  // The border is 0.1 of the 2000 pixel side, added on both ends of each axis; 1700 / 3400 and
  // 1200 / 2400 both give 0.5.
  EXPECT_FLOAT_EQ(fit_scale(kPanel.size(), 3000.0f, 2000.0f, 0.1f), 0.5f)
      << "fitted as 3400 x 2400: 200 picture pixels of border on every side";
  EXPECT_FLOAT_EQ(fit_scale(kPanel.size(), 3000.0f, 2000.0f, 0.0f), 1700.0f / 3000.0f);
  // The lesser of 800 / 100 = 8 and 600 / 100 = 6, so the whole picture stays in view.
  EXPECT_FLOAT_EQ(fit_scale({800.0f, 600.0f}, 100.0f, 100.0f, 0.0f), 6.0f) << "a small picture is scaled up";
}

TEST(ViewportView, WheelZoomKeepsThePointUnderThePointer) {
  const float fit = fit_scale(kPanel.size(), kFrame.x, kFrame.y, 0.0f);
  ViewState view;
  const Rect shown = picture_rect(view, kPanel, kFrame, fit);
  // One point inside the picture's corner, far from the panel's centre: a zoom about the centre
  // would move this point and fail the check.
  const Vec2 corner = shown.min + Vec2{1.0f, 1.0f};
  const Vec2 before = picture_point(view, corner, fit);
  wheel_zoom(view, 120.0f, corner, kPanel, fit);
  EXPECT_FALSE(view.fit);
  EXPECT_NEAR(view.zoom, fit * 1.6f, 1e-6f);
  const Vec2 after = picture_point(view, corner, fit);
  EXPECT_NEAR(after.x, before.x, 1e-2f);
  EXPECT_NEAR(after.y, before.y, 1e-2f);
  // The first step back undoes the zoom in, and the others would go below the fit scale, where the
  // view returns to fit mode and its pan is cleared.
  for (int i = 0; i < 5; ++i) wheel_zoom(view, -120.0f, corner, kPanel, fit);
  EXPECT_TRUE(view.fit) << "below the fit scale it fits again";
  EXPECT_EQ(view.pan, (Vec2{}));
  // Without a pointer position the zoom still works, and it stops exactly at the maximum however
  // often the wheel turns.
  for (int i = 0; i < 100; ++i) wheel_zoom(view, 400.0f, std::nullopt, kPanel, fit);
  EXPECT_EQ(view.zoom, kMaxZoom);
}

TEST(ViewportView, KeyAndDoubleClickZoom) {
  const float fit = 0.5f;
  ViewState view;
  // The two flags are Z (in) and X (out).
  key_zoom(view, false, true, std::nullopt, kPanel, fit);
  EXPECT_TRUE(view.fit) << "X in fit mode does nothing";
  key_zoom(view, true, true, std::nullopt, kPanel, fit);
  EXPECT_FALSE(view.fit);
  EXPECT_FLOAT_EQ(view.zoom, 0.75f) << "Z wins over X, 1.5 x the fit scale";
  // 0.75 / 1.5 = 0.5 is the fit scale itself, and reaching it is enough to go back to fit mode.
  key_zoom(view, false, true, std::nullopt, kPanel, fit);
  EXPECT_TRUE(view.fit) << "back at the fit scale";

  double_click_zoom(view, kPanel.center(), kPanel, fit, 2.0f);
  EXPECT_FALSE(view.fit);
  // 1 / 2 = 0.5 happens to equal the fit scale here, yet the view has left fit mode: the double
  // click switches by the flag, not by comparing scales.
  EXPECT_FLOAT_EQ(view.zoom, 0.5f) << "one picture pixel per device pixel at 2 pixels per point";
  double_click_zoom(view, kPanel.center(), kPanel, fit, 2.0f);
  EXPECT_TRUE(view.fit);
}

TEST(ViewportView, PanStopsPastTheNearEdgeAndStaysClamped) {
  ViewState view;
  view.fit = false;
  view.zoom = 1.0f;
  // The flags say that the drag starts or stops. With no press position, the drag counts from the
  // pointer's present one.
  pan_drag(view, true, false, std::nullopt, Vec2{100.0f, 100.0f}, 1.0f);
  pan_drag(view, false, false, std::nullopt, Vec2{100000.0f, -100000.0f}, 1.0f);
  const Rect r = picture_rect(view, kPanel, kFrame, 1.0f);
  // 0.375 x 1700 + 1500 across, 0.375 x 1200 + 1000 up.
  EXPECT_FLOAT_EQ(view.pan.x, 2137.5f);
  // The same limit on the other side: -(0.375 x 1200 + 1000).
  EXPECT_FLOAT_EQ(view.pan.y, -1450.0f);
  EXPECT_FLOAT_EQ(r.min.x, 850.0f + 0.375f * 1700.0f) << "the near edge 0.375 of the panel past its centre";
  // The end of a drag must register even when there is no pointer position.
  pan_drag(view, false, true, std::nullopt, std::nullopt, 1.0f);
  EXPECT_FALSE(view.panning);

  ViewState fitted;
  pan_drag(fitted, true, false, std::nullopt, Vec2{0.0f, 0.0f}, 0.5f);
  pan_drag(fitted, false, false, std::nullopt, Vec2{300.0f, 0.0f}, 0.5f);
  EXPECT_EQ(fitted.pan, (Vec2{})) << "fit mode always centres the picture";
}

// The pan counts from the press: a drag recognised 7 points out has already moved the
// picture by them, and the rest of the way adds to that.
TEST(ViewportView, PanKeepsTheTravelBeforeTheDragWasRecognised) {
  ViewState view;
  view.fit = false;
  view.zoom = 2.0f;
  // Pan is kept in picture pixels, so 7 points at scale 2 make 3.5.
  pan_drag(view, true, false, Vec2{100.0f, 100.0f}, Vec2{107.0f, 100.0f}, 2.0f);
  EXPECT_FLOAT_EQ(view.pan.x, 3.5f);
  // Measured from the press at 100, not from 107, which would give 43 / 2 = 21.5.
  pan_drag(view, false, false, std::nullopt, Vec2{150.0f, 100.0f}, 2.0f);
  EXPECT_FLOAT_EQ(view.pan.x, 25.0f) << "50 points of travel at scale 2";
}

TEST(ViewportView, RegionsRectanglesFadesAndReadout) {
  // Left, top, right and bottom as fractions of the picture. It is 400 points wide and starts 100
  // left of the view, so the view covers 100 / 400 to 300 / 400 across.
  const auto v = visible_fractions(Rect{{-100.0f, -50.0f}, {300.0f, 350.0f}}, Rect{{0.0f, 0.0f}, {200.0f, 200.0f}});
  EXPECT_FLOAT_EQ(v[0], 0.25f);
  EXPECT_FLOAT_EQ(v[1], 0.125f);
  EXPECT_FLOAT_EQ(v[2], 0.75f);
  EXPECT_FLOAT_EQ(v[3], 0.625f);
  // With no overlap the answer is the whole picture, not an empty region.
  const auto none = visible_fractions(Rect{{500.0f, 500.0f}, {600.0f, 600.0f}}, Rect{{0.0f, 0.0f}, {200.0f, 200.0f}});
  EXPECT_EQ(none, (std::array{0.0f, 0.0f, 1.0f, 1.0f}));

  const Rect picture{{0.0f, 0.0f}, {300.0f, 200.0f}};
  EXPECT_EQ(draw_rect(picture, {600.0f, 400.0f}, {3000.0f, 2000.0f}), picture);
  // A square texture has to be 300 x 300 to span the width, and the extra 100 points of height are
  // shared above and below.
  EXPECT_EQ(draw_rect(picture, {400.0f, 400.0f}, {3000.0f, 2000.0f}), (Rect{{0.0f, -50.0f}, {300.0f, 250.0f}}))
      << "a texture of another shape covers the picture";

  // No value means that there is nothing to fade: either the fade has no length or, as at 250 of
  // 250 ms, it is over.
  EXPECT_EQ(fade_alpha(0, settings::fade_duration_ms(settings::FadeMode::Instant)), std::nullopt);
  // Half way is 127.5 of 255, cut down instead of rounded.
  EXPECT_EQ(fade_alpha(125, settings::fade_duration_ms(settings::FadeMode::Smooth)), 127);
  EXPECT_EQ(fade_alpha(250, 250), std::nullopt);
  EXPECT_EQ(fade_alpha(999, settings::fade_duration_ms(settings::FadeMode::Slow)), 254);

  // 99.95% reads as 100%, and a fraction shows one decimal. The second argument is pixels per
  // point: 0.5 x 2 puts one picture pixel on one device pixel, which is 100%.
  EXPECT_EQ(zoom_readout(0.9995f, 1.0f), "100%");
  EXPECT_EQ(zoom_readout(1.0f / 3.0f, 1.0f), "33.3%");
  EXPECT_EQ(zoom_readout(0.5f, 2.0f), "100%");
}

}  // namespace
}  // namespace talvane::ui
