/*
 * Feeds successive frames to a FrameDamage tracker and checks the pixel boxes it returns for
 * redrawing. The tracker compares each frame with the one before, so the order of calls matters
 * and the first call in a test mostly sets the ground for the next. The checks work from two
 * sides: covers asks that changed pixels lie in the boxes, while empty intersections show that
 * unchanged shapes are left out. Most frames come from a painter through Frames; one test builds
 * its draw lists by hand to control which window owns them.
 */
#include "ui/kit/frame_damage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/kit/headless.hpp"
#include "ui/kit/painter.hpp"

namespace talvane::ui::kit {
namespace {

const Color32 kFill{20, 20, 20, 255};
const Color32 kRed{200, 30, 30, 255};
const Color32 kBlue{30, 30, 200, 160};
// The left and right rectangles overlap in (80,30)-(110,60); the far one touches neither, so
// damage to it can be told apart from damage to them.
const Rect kLeft{{10.0f, 10.0f}, {110.0f, 60.0f}};
const Rect kRight{{80.0f, 30.0f}, {180.0f, 90.0f}};
const Rect kFar{{300.0f, 200.0f}, {340.0f, 240.0f}};

// Frames of a 400 x 300 screen at `ppp` pixels a point, each passed to one damage tracker.
struct Frames {
  explicit Frames(float ppp = 1.0f) : h({400.0f, 300.0f}, ppp) {}
  // Runs one frame and hands it to the tracker at once, so each call also becomes the frame the
  // next call is compared with.
  std::vector<PixelBox> next(const std::function<void(const Painter&)>& paint, Color32 fill = kFill) {
    return damage.next(h.run_ui([&](Ui& ui) { paint(ui.painter()); }), fill);
  }
  HeadlessContext h;
  FrameDamage damage;
};

// Cutting a box to one that already holds it changes nothing, so equality means it lies inside.
bool inside(const PixelBox& box, const PixelBox& outer) { return box.intersect(outer) == box; }
// Goes pixel by pixel because several boxes may share the area without one of them holding it all.
// The far edges x1 and y1 are not part of a box.
bool covers(const std::vector<PixelBox>& boxes, const PixelBox& pixels) {
  // Every pixel of `pixels` in some box.
  for (int y = pixels.y0; y < pixels.y1; ++y)
    for (int x = pixels.x0; x < pixels.x1; ++x) {
      bool in = false;
      for (const PixelBox& b : boxes) in = in || (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1);
      if (!in) return false;
    }
  return true;
}
// The casts drop fractions: at 1.25 the left rectangle's edges 12.5 and 137.5 become 12 and 137,
// so the half-covered pixel column at its right is not asked for.
PixelBox pixels_of(Rect r, float ppp = 1.0f) {
  return {static_cast<int>(r.min.x * ppp), static_cast<int>(r.min.y * ppp), static_cast<int>(r.max.x * ppp),
          static_cast<int>(r.max.y * ppp)};
}

TEST(FrameDamage, FirstAndResizedFramesAreWholeAndRepeatsAreNothing) {
  Frames f;
  const auto two = [](const Painter& p) {
    p.rect_filled(kLeft, {}, kRed);
    p.rect_filled(kFar, {}, kBlue);
  };
  EXPECT_EQ(f.next(two), (std::vector<PixelBox>{{0, 0, 400, 300}}));
  EXPECT_TRUE(f.next(two).empty());
  EXPECT_TRUE(f.next(two).empty());
  // Another fill, and a repaint asked for, draw all again.
  EXPECT_EQ(f.next(two, kRed), (std::vector<PixelBox>{{0, 0, 400, 300}}));
  // Shapes and fill are the same as in the frame before, so the whole screen can come back only
  // because of this call.
  f.damage.repaint_all();
  EXPECT_EQ(f.next(two, kRed), (std::vector<PixelBox>{{0, 0, 400, 300}}));
}

TEST(FrameDamage, AChangeDamagesWhereItDrawsAlone) {
  Frames f;
  Color32 far = kBlue;
  const auto paint = [&](const Painter& p) {
    p.rect_filled(kLeft, {}, kRed);
    p.rect_filled(kFar, {}, far);
  };
  f.next(paint);
  far = kRed;
  const std::vector<PixelBox> boxes = f.next(paint);
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(covers(boxes, pixels_of(kFar)));
  for (const PixelBox& b : boxes) {
    // Boxes may reach past the changed rectangle by up to one cell on each side, but no further.
    EXPECT_TRUE(inside(b, {300 - FrameDamage::kCell, 200 - FrameDamage::kCell, 340 + FrameDamage::kCell,
                           240 + FrameDamage::kCell}));
    EXPECT_TRUE(b.intersect(pixels_of(kLeft)).empty());
  }
}

TEST(FrameDamage, TheSameShapesInAnotherOrderDamageWhereTheyOverlap) {
  Frames f;
  bool left_first = true;
  const auto paint = [&](const Painter& p) {
    if (left_first) p.rect_filled(kLeft, {}, kRed);
    p.rect_filled(kRight, {}, kBlue);
    if (!left_first) p.rect_filled(kLeft, {}, kRed);
  };
  f.next(paint);
  left_first = false;
  // Red lay under blue and now lies over it, so the shared pixels (80,30)-(110,60) change although
  // no shape moved or changed colour.
  EXPECT_TRUE(covers(f.next(paint), pixels_of(kLeft.intersect(kRight))));
}

TEST(FrameDamage, ATextureMadeAgainUnderItsIdDamagesWhatItDraws) {
  Frames f;
  const auto paint = [](const Painter& p) {
    p.image(TextureId{4242}, kFar, Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, Color32{255, 255, 255, 255});
    p.rect_filled(kLeft, {}, kRed);
  };
  f.next(paint);
  EXPECT_TRUE(f.next(paint).empty());
  // The drawn shapes stay the same and still name the same id; the tracker can learn of the new
  // contents only from this call.
  f.damage.texture_made(4242);
  const std::vector<PixelBox> boxes = f.next(paint);
  EXPECT_TRUE(covers(boxes, pixels_of(kFar)));
  for (const PixelBox& b : boxes) EXPECT_TRUE(b.intersect(pixels_of(kLeft)).empty());
  f.damage.texture_made(99);  // a texture not drawn
  EXPECT_TRUE(f.next(paint).empty());
}

TEST(FrameDamage, AShapeMovedDamagesWhereItWasAndWhereItIs) {
  // The scale 1.25 puts edges between pixels, such as 10 x 1.25 = 12.5, where a box rounded inward
  // would leave part of the shape behind.
  for (const float ppp : {1.0f, 1.25f, 2.0f}) {
    Frames f(ppp);
    Rect moving = kLeft;
    const auto paint = [&](const Painter& p) { p.rect_filled(moving, {}, kRed); };
    f.next(paint);
    moving = kFar;
    const std::vector<PixelBox> boxes = f.next(paint);
    // The old place needs drawing too, or the shape would stay visible where it was.
    EXPECT_TRUE(covers(boxes, pixels_of(kLeft, ppp))) << ppp;
    EXPECT_TRUE(covers(boxes, pixels_of(kFar, ppp))) << ppp;
  }
}

// A list of quads, each a command over the whole screen, by its toolkit window's name.
DrawList quads(const std::string& owner, const std::vector<Rect>& rects, std::uint32_t abgr) {
  DrawList list{owner, {}, {}, {}};
  for (const Rect& r : rects) {
    // Indices count from the start of the list, so each quad adds the vertices already there: the
    // second one starts at 4 and gives 4, 5, 6, 4, 6, 7.
    const auto first = static_cast<std::uint32_t>(list.vertices.size());
    for (const Vec2 corner : {r.min, Vec2{r.max.x, r.min.y}, r.max, Vec2{r.min.x, r.max.y}})
      list.vertices.push_back({corner, {}, abgr});
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) list.indices.push_back(first + i);
  }
  // A single command draws every quad of the list, six indices each, so 1200 cells make one
  // command of 7200 indices.
  list.commands.push_back({Rect{{0.0f, 0.0f}, {400.0f, 300.0f}}, 0, 0, static_cast<std::uint32_t>(list.indices.size())});
  return list;
}

// Thousands of cells of one window changing at once (the grain track while its value is
// dragged) damage that window's cells, not what other windows draw alike between them
// and another window's change; when the windows differ, the frames are matched whole.
TEST(FrameDamage, ALargeChangeInOneWindowLeavesTheOthersAlone) {
  // 120 by 10 cells of one point each fill (10,250)-(130,260), the box checked below.
  std::vector<Rect> cells;
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 120; ++i)
      cells.push_back(Rect::from_min_size({10.0f + static_cast<float>(i), 250.0f + static_cast<float>(j)}, {1.0f, 1.0f}));
  const Rect picture{{200.0f, 20.0f}, {260.0f, 60.0f}};
  // The shade changes the first and last lists while the panel between them stays the same, so a
  // tracker that took everything between the first and last difference would damage the panel as
  // well.
  const auto frame = [&](std::uint32_t shade, const std::string& last_owner) {
    FrameOutput out;
    out.width = 400;
    out.height = 300;
    out.lists = {quads("sidebar", cells, 0xff000000u | shade), quads("panel", {kLeft, kFar}, 0xff0000ffu),
                 quads(last_owner, {picture}, 0xff000000u | shade)};
    return out;
  };
  FrameDamage damage;
  damage.next(frame(0x10, "viewport"), kFill);
  const std::vector<PixelBox> boxes = damage.next(frame(0x20, "viewport"), kFill);
  EXPECT_TRUE(covers(boxes, {10, 250, 130, 260}));
  EXPECT_TRUE(covers(boxes, pixels_of(picture)));
  for (const PixelBox& b : boxes) {
    EXPECT_TRUE(b.intersect(pixels_of(kLeft)).empty()) << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1;
    EXPECT_TRUE(b.intersect(pixels_of(kFar)).empty()) << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1;
  }
  // Another window in the last place: the whole stretch between the changes is drawn again.
  const std::vector<PixelBox> whole = damage.next(frame(0x30, "popup"), kFill);
  // The panel itself did not change; it is damaged because the lists no longer pair up by owner,
  // and the third list is now "popup" instead of "viewport".
  EXPECT_TRUE(covers(whole, pixels_of(kLeft)));
  EXPECT_TRUE(covers(whole, pixels_of(kFar)));
}

// A clip rectangle made for a box is cut back to that box exactly.
TEST(FrameDamage, ClipOfABoxCutsToTheBox) {
  const std::vector<PixelBox> boxes{{0, 0, 16, 16}, {32, 48, 400, 300}, {1, 2, 3, 4}, {0, 0, 1600, 1000},
                                    {1584, 992, 1600, 1000}};
  // Scales such as 3 give points that a float cannot hold exactly: pixel 1 lies at a third of a
  // point. The way back must still land on the same pixel, not on a neighbour.
  for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f, 3.0f})
    for (const PixelBox& b : boxes)
      EXPECT_EQ(scissor_box(clip_of_box(b, scale), scale, 1000), b) << scale << " " << b.x0 << "," << b.y0;
  // An empty box must stay empty and not grow to a pixel through rounding.
  EXPECT_TRUE(scissor_box(clip_of_box({}, 2.0f), 2.0f, 1000).empty());
}

}  // namespace
}  // namespace talvane::ui::kit
