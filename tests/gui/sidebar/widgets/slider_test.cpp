/*
 * Runs whole slider rows with a simulated pointer and keyboard, then tests the painting helpers
 * for marks, readouts, fills and grain on their own. SliderRig keeps the value, note and switch
 * state between frames and builds a new Slider from them in each one. Input is seen by the frame
 * that follows it, so the tests alternate the two. Painted results are found by searching the
 * frame's vertices for a colour within a rectangle.
 */
#include "sidebar/widgets/slider.hpp"

#include <gtest/gtest.h>

#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "support/widget_frame.hpp"
#include "ui/kit/focus.hpp"

namespace talvane::sidebar::widgets::slider {
namespace {

using testing::WidgetFrame;

// A row 300 points wide at (20, 20): its track is the whole row.
constexpr kit::Rect kRow{{20.0f, 20.0f}, {320.0f, 52.0f}};

// The Slider is bound to value, so a drag writes here and the next frame continues from it. The
// switch state is only passed in: a click is reported in the response and the rig does not apply
// it.
struct SliderRig {
  WidgetFrame f;
  float value = 0.0f;
  std::uint8_t riding_switch = kNoSwitch;
  std::optional<std::string> note;
  // The response of the latest frame, kept because show runs inside the drawing callback.
  SliderResponse last{};

  SliderResponse frame() {
    f.frame([&](kit::Ui& ui) {
      kit::Ui area = ui.child(kRow, kit::Layout::top_down());
      Slider s{.value = value, .default_value = 0.5f, .min = 0.0f, .max = 1.0f, .label = "Mix", .note = note,
               .riding_switch = riding_switch};
      last = show(s, area);
    });
    return last;
  }
  // The height 36 is the row's middle, between 20 and 52.
  void move(float x) { f.h.move_pointer({x, 36.0f}); }
};

// Fractions beyond 1 are allowed and give places outside the row: x_at(2) is 620, while the row
// ends at 320.
float x_at(float fraction) { return kRow.min.x + fraction * kRow.width(); }

TEST(SliderRow, PressSetsTheValueAndADragFollows) {
  SliderRig rig;
  rig.move(x_at(0.25f));
  rig.frame();
  rig.f.h.press();
  // The press alone sets the value, before any movement: x = 95 is 75 of 300 points.
  EXPECT_TRUE(rig.frame().response.changed);
  EXPECT_FLOAT_EQ(rig.value, 0.25f);
  rig.move(x_at(0.75f));
  rig.frame();
  EXPECT_FLOAT_EQ(rig.value, 0.75f);
  rig.move(x_at(2.0f));
  rig.frame();
  EXPECT_FLOAT_EQ(rig.value, 1.0f) << "past the end: the end";
  rig.f.h.release();
  // The pointer has not moved since the last frame, so letting go must not report another change.
  EXPECT_FALSE(rig.frame().response.changed);
}

TEST(SliderRow, FineDragKeepsItsAnchorUntilRelease) {
  SliderRig rig;
  rig.value = 0.5f;
  rig.move(x_at(0.5f));
  rig.frame();
  rig.f.h.set_modifiers({.shift = true});
  rig.f.h.press();
  // The anchor lives in the context's temporary memory under a key made from the row's id, so this
  // string has to match the one the slider uses.
  const kit::Id anchor = rig.frame().response.id.with("rate-anchor");
  EXPECT_TRUE(rig.f.h.ctx().memory().get_temp<RateAnchor>(anchor));
  rig.move(x_at(0.5f) + 100.0f);
  rig.frame();
  // Measured from the anchor, 100 points add 0.15 * 100 / 300 = 0.05.
  EXPECT_NEAR(rig.value, 0.5f + 0.15f * 100.0f / 300.0f, 1e-6f);
  rig.f.h.release();
  rig.frame();
  // A leftover anchor would make the next fine drag measure from the old pointer place.
  EXPECT_FALSE(rig.f.h.ctx().memory().get_temp<RateAnchor>(anchor)) << "gone once the pointer is released";
}

TEST(SliderRow, APressOnTheRidingSwitchNeverMovesTheValue) {
  SliderRig rig;
  rig.riding_switch = kSwitchOn;
  rig.value = 0.8f;
  const float on_switch = kRow.min.x + 4.0f + 10.0f;  // padding (32 - 24) / 2, then into the switch
  rig.move(on_switch);
  rig.frame();
  rig.f.h.press();
  rig.frame();
  // The place of the press decides what the drag belongs to. The later places lie on the track and
  // would set values such as 0.3 if the row took the drag over.
  for (const float x : {on_switch + 100.0f, x_at(0.3f), x_at(0.9f)}) {
    rig.move(x);
    EXPECT_FALSE(rig.frame().response.changed);
    EXPECT_EQ(rig.value, 0.8f);
  }
  rig.f.h.release();
  EXPECT_FALSE(rig.frame().switch_toggled) << "a drag is no click";

  // The same press released without moving is a click, and it reports the toggle while the value
  // stays.
  rig.move(on_switch);
  rig.frame();
  rig.f.h.press();
  rig.frame();
  rig.f.h.release();
  EXPECT_TRUE(rig.frame().switch_toggled);
  EXPECT_EQ(rig.value, 0.8f);
}

TEST(SliderRow, ANoteMakesTheRowInert) {
  SliderRig rig;
  rig.note = "Only used by the DCB algorithm";
  rig.value = 0.1f;
  rig.move(x_at(0.9f));
  rig.frame();
  rig.f.h.press();
  EXPECT_FALSE(rig.frame().response.changed);
  rig.f.h.release();
  rig.frame();
  EXPECT_EQ(rig.value, 0.1f);
}

// A row with a note does not react to the pointer: hovered or not it paints the same.
// Tab reaches the riding switch, then the row, and rings each; the row reads no keys, so
// Space, Enter and the arrows leave its value. A row with a note takes no focus.
TEST(SliderRow, TheKeyboardFocusesTheRowButMovesNothing) {
  SliderRig rig;
  // A colour picked for the test, so that the bounds of its vertices are those of the focus ring.
  const kit::Color32 ring = kit::Color32::from_rgb(255, 0, 255);
  rig.f.mark_focus_ring(ring);
  rig.value = 0.25f;
  rig.riding_switch = kSwitchOn;
  std::vector<kit::DrawVertex> painted;
  auto frame = [&] {
    painted = rig.f.frame([&](kit::Ui& ui) {
      kit::Ui area = ui.child(kRow, kit::Layout::top_down());
      Slider s{.value = rig.value, .default_value = 0.5f, .min = 0.0f, .max = 1.0f, .label = "Mix",
               .note = rig.note, .riding_switch = rig.riding_switch};
      rig.last = show(s, area);
      // The row only reports the click; the caller has to flip the state, or the switch would stay
      // as it was.
      if (rig.last.switch_toggled) rig.riding_switch = rig.riding_switch == kSwitchOn ? kSwitchOff : kSwitchOn;
    });
  };
  frame();
  rig.f.tap(kit::Key::Tab, frame);
  const kit::Rect on_switch = testing::bounds_of(painted, ring);
  EXPECT_TRUE(on_switch.is_positive());
  // The width tells the two rings apart, since the row's own is about 300 wide.
  EXPECT_LT(on_switch.width(), 60.0f) << "the switch first";
  rig.f.tap(kit::Key::Tab, frame);
  EXPECT_TRUE(testing::rings(testing::bounds_of(painted, ring), kRow));
  // Space would flip the switch if it still had the focus, so the unchanged switch state also
  // shows that the focus has moved on.
  for (const kit::Key key : {kit::Key::Space, kit::Key::Enter, kit::Key::Right, kit::Key::Left}) {
    rig.f.tap(key, frame);
    EXPECT_FLOAT_EQ(rig.value, 0.25f);
    EXPECT_EQ(rig.riding_switch, kSwitchOn);
    EXPECT_TRUE(testing::painted(painted, ring)) << "the row keeps the focus";
  }

  // This rig has no riding switch, so Tab finds nothing at all to focus.
  SliderRig noted;
  noted.note = "Not for this picture";
  noted.frame();
  noted.f.tap(kit::Key::Tab, [&] { noted.frame(); });
  EXPECT_FALSE(kit::focused(noted.f.h.ctx()).has_value());
}

TEST(SliderRow, ANotedRowLooksTheSameUnderThePointer) {
  SliderRig rig;
  rig.note = "PNG is lossless — quality applies to JPEG";
  // 500 points right of the middle is x = 670, well outside the row.
  rig.move(x_at(0.5f) + 500.0f);
  rig.frame();
  const auto away = rig.f.frame([&](kit::Ui& ui) {
    kit::Ui area = ui.child(kRow, kit::Layout::top_down());
    Slider s{.value = rig.value, .label = "Quality", .note = rig.note};
    show(s, area);
  });
  rig.move(x_at(0.3f));
  // A frame with the pointer in its new place runs first, so that a hover effect would have had
  // time to show in the one compared.
  rig.frame();
  const auto over = rig.f.frame([&](kit::Ui& ui) {
    kit::Ui area = ui.child(kRow, kit::Layout::top_down());
    Slider s{.value = rig.value, .label = "Quality", .note = rig.note};
    show(s, area);
  });
  // The sizes must agree before the loop indexes both lists. Only colours are compared, as a hover
  // would show there.
  ASSERT_EQ(away.size(), over.size());
  for (std::size_t i = 0; i < away.size(); ++i) ASSERT_EQ(away[i].abgr, over[i].abgr) << "vertex " << i;
}

// A note wider than the room right of the label wraps there and the row grows to hold
// its lines: no glyph leaves the row or runs over the label.
TEST(SliderRow, ALongNoteWrapsInsideTheRow) {
  SliderRig rig;
  rig.note = "DHT and AAHD corrupt a wavelet-denoised raw — pick another algorithm";
  kit::Rect row;
  const auto vs = rig.f.frame([&](kit::Ui& ui) {
    kit::Ui area = ui.child(kRow, kit::Layout::top_down());
    Slider s{.value = rig.value, .label = "Wavelet Denoise", .note = rig.note};
    // The rectangle comes from the response because the row may grow taller than the 32 points it
    // was offered.
    row = show(s, area).response.rect;
  });
  EXPECT_GT(row.height(), 32.0f);
  // The label starts 16 points into the row and must be measured in the same font the row draws it
  // with.
  const float label_end = kRow.min.x + 16.0f + text::text_width(rig.f.h.ctx(), "Wavelet Denoise",
                                                                 {theme::font(&theme::Fonts::label),
                                                                  text::inter_tight_medium()});
  int dark = 0;
  for (const kit::DrawVertex& v : vs) {
    // Vertex colours are packed with red in the lowest byte and alpha in the highest. Red alone is
    // enough to tell the dark ink from the light ground.
    const std::uint32_t r = v.abgr & 0xffu, a = v.abgr >> 24;
    if (a < 40 || r > 0x60) continue;  // the ink of the label and the note, not the ground or its edge
    ++dark;
    EXPECT_GE(v.pos.x, kRow.min.x) << "inside the row";
    EXPECT_LE(v.pos.y, row.max.y);
    if (v.pos.x < label_end) EXPECT_LT(v.pos.y, row.center().y + 8.0f) << "only the label's line at the left";
  }
  // Without a minimum count the loop could pass by finding no ink at all.
  EXPECT_GT(dark, 100);
}

TEST(SliderRow, OffItsDefaultTheReadoutIsBlackAndTheDefaultIsMarked) {
  SliderRig rig;
  rig.value = 0.9f;
  auto vs = rig.f.frame([&](kit::Ui& ui) {
    kit::Ui area = ui.child(kRow, kit::Layout::top_down());
    Slider s{.value = rig.value, .default_value = 0.5f, .label = "Mix"};
    show(s, area);
  });
  // Black is the readout's ink while the value is off its default; the second half of the test
  // expects none of it.
  EXPECT_TRUE(testing::painted(vs, kit::kBlack));
  // The Default mark: 2 wide, h - 4 = 20 long, on the fill at the default (in the row's
  // ground colour, whose own outline has no points there).
  const kit::Rect near_default{{x_at(0.5f) - 5.0f, kRow.min.y + 1.0f}, {x_at(0.5f) + 5.0f, kRow.max.y - 1.0f}};
  // The search area is 10 points wide and stays 1 point inside the row at top and bottom, so the
  // row's outline does not count.
  const kit::Rect mark = testing::bounds_of(vs, kit::Color32::from_gray(0xf0), near_default);
  EXPECT_NEAR(mark.center().x, x_at(0.5f), 1.0f);
  EXPECT_NEAR(mark.height(), 20.0f, 1.5f);  // less the anti-aliasing fringe

  rig.value = 0.5f;
  vs = rig.f.frame([&](kit::Ui& ui) {
    kit::Ui area = ui.child(kRow, kit::Layout::top_down());
    Slider s{.value = rig.value, .default_value = 0.5f, .label = "Mix"};
    show(s, area);
  });
  EXPECT_FALSE(testing::painted(vs, kit::kBlack)) << "at the default the readout is muted";
}

// A prefixed label reads "{prefix} · {label}": the prefix in its fainter ink ends a
// space before the label begins.
TEST(SliderRow, APrefixKeepsTheSpaceAfterItsDot) {
  WidgetFrame f;
  float value = 0.9f;
  // A row of 500 points, to leave room for the long prefix beside the label.
  const kit::Rect row{{20.0f, 20.0f}, {520.0f, 52.0f}};
  const auto vs = f.frame([&](kit::Ui& ui) {
    kit::Ui area = ui.child(row, kit::Layout::top_down());
    Slider s{.value = value, .default_value = 0.5f, .label = "Exposure", .prefix = "Negative Conversion"};
    show(s, area);
  });
  const kit::FontId font{theme::font(&theme::Fonts::label), text::inter_tight_medium()};
  // The width of one space, taken as the difference between two strings that differ only by it.
  const float space = text::text_width(f.h.ctx(), "a b", font) - text::text_width(f.h.ctx(), "ab", font);
  // With a space of nearly zero the last check would prove nothing.
  ASSERT_GT(space, 1.0f);
  // The readout sits at the right, so the left half keeps its ink out of both searches.
  const kit::Rect left_half{row.min, {row.center().x, row.max.y}};
  const kit::Rect prefix = testing::bounds_of(vs, text::muted_ink().gamma_multiply(0.7f), left_half);
  const kit::Rect label = testing::bounds_of(vs, text::muted_ink(), left_half);
  ASSERT_LT(prefix.max.x, label.min.x);
  EXPECT_GT(label.min.x - prefix.max.x, space) << "the dot's right bearing and a whole space";
}

TEST(SliderPaint, MarksDrawnWithinTheTrackAndClearOfTexts) {
  WidgetFrame f;
  std::vector<Mark> steps;
  for (int k = 0; k <= 10; ++k) steps.push_back({static_cast<float>(k) / 10.0f, MarkKind::Step});
  MarkPlacement at;
  at.track_left = 0.0f;
  at.track_width = 300.0f;
  at.middle = 16.0f;
  EXPECT_EQ(place_marks(steps, at).size(), 9u) << "0 and 1 lie outside 0.005..0.995";

  // The mark at 30 is 3 wide, so its left edge is 28.5, short of the 48 needed. At the other end
  // 270 reaches 271.5, beyond the limit of 262 - 8 = 254. Losing these two leaves 7 of the 9
  // marks.
  at.label_end = 40.0f;     // the mark at 30 has its left edge within 8 of it
  at.readout_left = 262.0f;  // and the one at 270 its right edge
  const auto clear = place_marks(steps, at);
  ASSERT_EQ(clear.size(), 7u);
  EXPECT_EQ(clear.front().rect.center().x, 60.0f);
  EXPECT_EQ(clear.back().rect.center().x, 240.0f);
  EXPECT_EQ(clear.front().rect.width(), 3.0f);
  EXPECT_EQ(clear.front().rect.height(), 8.0f) << "a step mark: max(24 - 18, 8)";

  // A fill from 0.2 to 0.6: the marks at its ends lie inside it.
  at.label_end = -INFINITY;
  at.readout_left = INFINITY;
  at.fill_lo = 0.2f;
  at.fill_hi = 0.6f;
  // Marks at 0 and 1 are dropped, so index i is the mark at (i + 1) / 10. The one at 0.2 would be
  // centred on 60 and stick out of the fill by 1.5; it is moved to begin at 60, and the one at 0.6
  // to end at 180.
  const auto filled = place_marks(steps, at);
  EXPECT_EQ(filled[1].rect.min.x, 60.0f);
  EXPECT_EQ(filled[5].rect.max.x, 180.0f);
  EXPECT_EQ(filled[3].colour, kit::Color32::from_gray(0xf0)) << "on the fill";
  EXPECT_EQ(filled[7].colour, kit::Color32::from_gray(0xdc));

  // Two marks closer than 0.015 are drawn once; one skipped for clearance does not count.
  EXPECT_EQ(place_marks({{0.5f, MarkKind::Tick}, {0.51f, MarkKind::Tick}}, at).size(), 1u);
  // The limit is now 150.5, which the right edge of the mark at 150 passes. The one at 147 still
  // fits and must be drawn although it is within 0.015 of the skipped mark.
  at.readout_left = 150.0f + 8.0f + 0.5f;
  EXPECT_EQ(place_marks({{0.5f, MarkKind::Tick}, {0.49f, MarkKind::Tick}}, at).size(), 1u);
}

TEST(SliderPaint, Readouts) {
  float v = 0.4567f;
  Slider s{.value = v, .format = {"", 2}};
  EXPECT_EQ(readout_text(s, DragMode::Normal), "0.46");
  EXPECT_EQ(readout_text(s, DragMode::Fine), "0.457") << "one more decimal";
  s.format = {"", 0, 1.0f, true};
  EXPECT_EQ(readout_text(s, DragMode::Fine), "46%") << "a percentage stays whole";
  // A fixed readout replaces the formatted number, and a note set later replaces the readout in
  // turn.
  s.readout = "auto";
  EXPECT_EQ(readout_text(s, DragMode::Normal), "auto");
  s.note = "Only used by the DCB algorithm";
  EXPECT_EQ(readout_text(s, DragMode::Normal), "Only used by the DCB algorithm");
}

TEST(SliderPaint, BipolarFillFromTheMiddleWithSquareCorners) {
  WidgetFrame f;
  float v = 0.5f;
  Slider s{.value = v, .min = -2.0f, .max = 2.0f, .bipolar = true};
  const kit::Rect row{{0.0f, 0.0f}, {400.0f, 32.0f}};
  // 0.5 in -2..2 lies at 0.625, so the fill runs from 200 to 250 of 400 points. Neither end
  // touches the row's, hence square corners; a fill over the whole row takes the radius 16, half
  // its height.
  const auto fill = fill_shape(s, row, row, 0.5f, 0.625f);
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->rect.min.x, 200.0f);
  EXPECT_EQ(fill->rect.max.x, 250.0f);
  EXPECT_EQ(fill->radius, kit::CornerRadius{});
  const auto full = fill_shape(s, row, row, 0.0f, 1.0f);
  EXPECT_EQ(full->radius, kit::CornerRadius::same(16));
  // 0.001 of 400 points is 0.4, too thin to draw.
  EXPECT_FALSE(fill_shape(s, row, row, 0.5f, 0.501f)) << "half a point or less";
}

TEST(SliderPaint, GrainCellsStayBoundedWhenTheirTokenIsZero) {
  WidgetFrame f;
  const kit::Rect row{{0.0f, 0.0f}, {300.0f, 32.0f}};
  const auto design = grain_mesh(0.0f, 300.0f, row, 1.0f);
  EXPECT_GT(design.vertices.size(), 0u);
  // 300 / 1.5 gives 200 columns and 32 / 1.5 rounds up to 22 rows, with four vertices to a cell.
  EXPECT_LE(design.vertices.size(), 4u * 200u * 22u) << "1.5-point cells";
  // The strength grows from nothing at the fill's start: no cell in the first column.
  for (const kit::Vertex& v : design.vertices) EXPECT_GE(v.pos.x, 1.5f);

  // Dividing by a zero, negative or NaN cell size would give an endless or meaningless count. At
  // two pixels per point the smallest cell is half a point, so 600 by 64 cells is the most there
  // can be.
  for (const float token : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    theme::Tokens t = theme::TOKENS.read();
    t.metric.slider_cell_px = token;
    theme::TOKENS.replace(t);
    EXPECT_LE(grain_mesh(0.0f, 300.0f, row, 2.0f).vertices.size(), 4u * 600u * 64u) << "one device pixel at least";
  }
}

}  // namespace
}  // namespace talvane::sidebar::widgets::slider
