/*
 * Tests the crop rectangle's hit areas, its fitting to an aspect ratio and its drags. Boxes are
 * held in fractions of the picture, while hit tests take screen points and the picture's
 * rectangle. A ratio in pixels must therefore be multiplied by height / width before it is
 * compared with box sides. Drags go through press, drag and release on a CropEdit, which carries
 * the state between the calls.
 */
#include "ui/crop_tool.hpp"

#include <gtest/gtest.h>

namespace talvane::ui {
namespace {

const Rect kPicture{{100.0f, 100.0f}, {700.0f, 500.0f}};  // 600 x 400 points

// The message names the case, since a failure here would otherwise point only to this helper.
void expect_box(const CropBox& got, const CropBox& want, float tolerance, const char* what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.w, want.w, tolerance) << what;
  EXPECT_NEAR(got.h, want.h, tolerance) << what;
}

// A drag of `handle` of `edit` from its grab point by `by` fractions.
CropBox drag(CropBox edit, std::optional<CropHandle> handle, Vec2 press, Vec2 to, std::optional<float> r) {
  // The press has to come first, as the drag is measured from its position; without a handle it
  // starts a new box.
  CropEdit crop;
  crop.edit = edit;
  crop_press(crop, handle, press);
  crop_drag(crop, to, r);
  crop_release(crop);
  EXPECT_FALSE(crop.dragging);
  return crop.edit;
}

TEST(CropTool, HandlesWithinTwelvePoints) {
  const CropBox edit{0.25f, 0.25f, 0.5f, 0.5f};  // on screen (250, 200) to (550, 400)
  struct Case {
    Vec2 at;
    std::optional<CropHandle> hit;
  };
  // The corner handle is at (250, 200). A point 5 away hits it, and points 13 away miss it: to the
  // right that leaves the inside of the box, to the left nothing.
  for (const Case& c : {Case{{254.0f, 203.0f}, CropHandle::TopLeft}, Case{{263.0f, 200.0f}, CropHandle::Inside},
                        Case{{237.0f, 200.0f}, std::nullopt}, Case{{400.0f, 405.0f}, CropHandle::Bottom},
                        Case{{555.0f, 300.0f}, CropHandle::Right}, Case{{400.0f, 300.0f}, CropHandle::Inside}})
    EXPECT_EQ(crop_hit(edit, kPicture, c.at.x, c.at.y), c.hit) << c.at.x << ", " << c.at.y;
  // A tiny rectangle: every handle is in reach; the first in the list wins.
  EXPECT_EQ(crop_hit({0.5f, 0.5f, 0.01f, 0.01f}, kPicture, 403.0f, 302.0f), CropHandle::TopLeft);

  // Past the picture's edge a handle reaches only where the viewport shows it.
  const Rect shown{{100.0f, 100.0f}, {550.0f, 500.0f}};  // the viewport ends at the right edge
  struct Reach {
    Vec2 at;
    bool reaches;
  };
  // The right handle is at (550, 300), so 561 is 11 points off and reaches, while 563 is 13 off.
  // At (555, 250) the nearest handles are about 50 away, and the box's interior does not count as
  // a handle.
  for (const Reach& c : {Reach{{555.0f, 300.0f}, true}, Reach{{561.0f, 300.0f}, true},
                         Reach{{563.0f, 300.0f}, false}, Reach{{555.0f, 250.0f}, false},
                         Reach{{400.0f, 300.0f}, false}})
    EXPECT_EQ(crop_handle_reaches(edit, kPicture, shown, c.at), c.reaches) << c.at.x << ", " << c.at.y;
  EXPECT_FALSE(crop_handle_reaches(edit, kPicture, {{100.0f, 100.0f}, {540.0f, 500.0f}}, {552.0f, 300.0f}))
      << "a handle beyond the viewport's edge is hidden";
}

TEST(CropTool, AspectFits) {
  settings::CropRatioParams ratio;
  ratio.aspect_preset = settings::AspectPreset::Ratio3x2;
  // 6000 x 4000: d = r x H / W.
  EXPECT_FLOAT_EQ(*crop_ratio(ratio) * 4000.0f / 6000.0f, 1.0f);
  expect_box(largest_centred_crop(1.0f), kWholePicture, 0.0f, "landscape 3:2 takes the whole picture");
  ratio.ratio_landscape = false;
  // Portrait 3:2 is 2/3 in pixels and 2/3 x 2/3 = 0.4444 in fractions. At full height that is the
  // width, and centring leaves (1 - 0.4444) / 2 = 0.2778 at each side.
  expect_box(largest_centred_crop(*crop_ratio(ratio) * 4000.0f / 6000.0f), {0.2778f, 0.0f, 0.4444f, 1.0f}, 5e-5f,
             "portrait 3:2");
  ratio.aspect_preset = settings::AspectPreset::Custom;
  ratio.custom_ratio_h = 0.0f;
  EXPECT_EQ(crop_ratio(ratio), std::nullopt) << "a custom ratio needs both sides";

  expect_box(*keep_area_at_ratio({0.5f, 0.5f, 0.5f, 0.5f}, 1.0f), {0.5f, 0.5f, 0.5f, 0.5f}, 1e-6f,
             "square on a square picture");
  // The area 0.25 at ratio 0.5 gives a width of sqrt(0.125) = 0.354 and a height of sqrt(0.5) =
  // 0.707. Around the centre at 0.75 the box would end at 1.104, so it moves up until y is 1 -
  // 0.707 = 0.293.
  expect_box(*keep_area_at_ratio({0.5f, 0.5f, 0.5f, 0.5f}, 0.5f), {0.573f, 0.293f, 0.354f, 0.707f}, 5e-4f,
             "same area and centre, pushed up inside the picture");
  // A box without width has no area to keep.
  EXPECT_EQ(keep_area_at_ratio({0.0f, 0.0f, 0.0f, 0.5f}, 1.0f), std::nullopt);

  expect_box(fit_crop_aspect({0.25f, 0.25f, 0.5f, 0.25f}, 1.0f), {0.375f, 0.25f, 0.25f, 0.25f}, 1e-6f,
             "too wide: the width gives way about the centre");
}

TEST(CropTool, EdgeAndMoveDrags) {
  const CropBox edit{0.2f, 0.2f, 0.4f, 0.4f};
  // The pointer travels 0.75, which would carry the left edge from 0.2 to 0.95, past the right
  // edge at 0.6.
  const CropBox left = drag(edit, CropHandle::Left, {0.2f, 0.4f}, {0.95f, 0.4f}, std::nullopt);
  EXPECT_NEAR(left.x, 0.6f - 0.005f, 1e-6f) << "stops 0.005 before the right edge";
  EXPECT_NEAR(left.x + left.w, 0.6f, 1e-6f);

  // The travel of (0.7, -0.3) would put the corner at (0.9, -0.1); x is held to 1 - 0.4 = 0.6 and
  // y to 0.
  const CropBox moved = drag(edit, CropHandle::Inside, {0.3f, 0.3f}, {1.0f, 0.0f}, std::nullopt);
  expect_box(moved, {0.6f, 0.0f, 0.4f, 0.4f}, 1e-6f, "moving keeps the size and stops at the edges");

  const CropBox fresh = drag(edit, std::nullopt, {0.7f, 0.7f}, {0.9f, 0.8f}, std::nullopt);
  // Each side is the pointer's travel plus the smallest size: 0.2 + 0.005 and 0.1 + 0.005.
  expect_box(fresh, {0.7f, 0.7f, 0.205f, 0.105f}, 1e-6f, "a press outside the handles draws a new box");
}

TEST(CropTool, ConstrainedDrags) {
  const float r = 16.0f / 9.0f * 4000.0f / 6000.0f;  // 16:9 on 6000 x 4000, 1.185 in fractions
  const CropBox edit{0.1f, 0.1f, 0.4f, 0.4f / r};
  const CropBox wide = drag(edit, CropHandle::BottomRight, {0.5f, 0.1f + 0.4f / r}, {0.6f, 0.1f + 0.4f / r + 0.01f}, r);
  EXPECT_NEAR(wide.w, 0.5f, 1e-6f) << "mostly sideways: the width leads";
  EXPECT_NEAR(wide.w / wide.h, r, 1e-5f);

  const CropBox low{0.5f, 0.7f, 0.3f, 0.3f / r};
  // The pull asks for a width of 0.9 and so a height of about 0.76, but only 0.3 is left below y =
  // 0.7. The height becomes 0.3 and the width 0.3 x r, about 0.356.
  const CropBox shrunk = drag(low, CropHandle::BottomRight, {0.8f, 0.7f + 0.3f / r}, {1.4f, 0.7f + 0.3f / r}, r);
  EXPECT_NEAR(shrunk.y + shrunk.h, 1.0f, 1e-6f) << "scaled down until it fits";
  EXPECT_NEAR(shrunk.w, 0.3f * r, 1e-5f);
  EXPECT_NEAR(shrunk.x, 0.5f, 1e-6f) << "the fixed corner stays";
  EXPECT_NEAR(shrunk.y, 0.7f, 1e-6f);

  // Pulling the left edge by 0.4 asks for 0.6 x 1.2. The height is cut to 1, which brings the
  // width down to 0.5 and the left edge to 0.1 instead of 0.
  const CropBox tall = drag({0.4f, 0.3f, 0.2f, 0.2f / 0.5f}, CropHandle::Left, {0.4f, 0.5f}, {0.0f, 0.5f}, 0.5f);
  EXPECT_FLOAT_EQ(tall.h, 1.0f) << "the height stops at the picture's";
  EXPECT_FLOAT_EQ(tall.y, 0.0f);
  EXPECT_NEAR(tall.w, 0.5f, 1e-6f);
  EXPECT_NEAR(tall.x + tall.w, 0.6f, 1e-6f) << "placed from the fixed right edge";
}

TEST(CropTool, NewBoxFollowsThePointerFromItsAnchor) {
  CropEdit crop;
  crop.new_box = true;
  // The first step of a new box fixes the anchor at (0.6, 0.6); later steps span the box from
  // there to the pointer, on whichever side it lies.
  new_box_step(crop, {0.6f, 0.6f}, std::nullopt);
  new_box_step(crop, {0.2f, 0.4f}, std::nullopt);
  expect_box(crop.edit, {0.2f, 0.4f, 0.4f, 0.2f}, 1e-6f, "free");
  // The pointer is 0.1 across and 0.4 up from the anchor. The larger side leads, so the width
  // grows to 0.4 leftwards, past the pointer, and the anchor stays the bottom right corner.
  new_box_step(crop, {0.5f, 0.2f}, 1.0f);
  expect_box(crop.edit, {0.2f, 0.2f, 0.4f, 0.4f}, 1e-6f, "grown to a square towards the pointer");
}

}  // namespace
}  // namespace talvane::ui
