// The LUT export module's status lines under its Folder row, measured by the height the
// module's body lays out.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "sidebar/controls/draw/kit_area.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/state.hpp"
#include "support/module_fixture.hpp"
#include "support/widget_frame.hpp"

namespace talvane::sidebar::modules {
namespace {

namespace kit = ui::kit;
using controls::ControlId;
using controls::ModuleId;

// Marks a status line that is absent; each of the three positions in Lines has its own kind of
// message, so an absent one still keeps its place.
constexpr std::string_view kNone;
constexpr std::string_view kWhere = "→ /pictures/roll";
constexpr std::string_view kMissing = "Not in the LUT: Grain, Sharpen.";
constexpr std::string_view kSelective =
    "Selective is in the LUT: bands drawn on this frame travel to every other, and their edges soften in the table.";

using Lines = std::array<std::string_view, 3>;

struct Case {
  const char* name;
  Lines lines;
};

// The height the LUT export body takes with `lines`; `visible` restricts the run to those
// controls (a favourite card), `hidden` draws nothing for those.
float body_height(const Lines& lines, std::optional<std::vector<ControlId>> visible = {},
                  std::vector<ControlId> hidden = {}) {
  // The frame, fixture and state are built anew for each call, so that two heights can be compared
  // by their arguments alone.
  testing::WidgetFrame f;
  testing::ModuleFixture fx;
  SidebarState state;
  float height = 0.0f;
  f.frame([&](kit::Ui& ui) {
    kit::Ui area = ui.child({{0.0f, 0.0f}, {332.0f, 900.0f}}, kit::Layout::top_down());
    // With no spacing added by the area, the height holds only what the body itself lays out.
    area.set_item_spacing({0.0f, 0.0f});
    controls::KitArea a(area);
    controls::CtlApp app;
    app.lut_status = lines;
    controls::DrawPass pass{.sidebar = &state, .hidden = hidden, .app = &app};
    // The span only refers to the vector, which is this function's own by-value parameter and so
    // outlives the pass. Without a list the pass keeps its default and is not restricted.
    if (visible) pass.visible = std::span<const ControlId>(*visible);
    controls::Ctl ctl = controls::Ctl::draw(a, pass);
    const float top = a.cursor();
    module_body(ModuleId::lut_export, fx.ctx, ctl);
    // The cursor's advance is the measure, so where the area starts does not matter.
    height = a.cursor() - top;
  });
  return height;
}

TEST(LutExportNotes, EachPresentLineAddsANoteInOrder) {
  const float bare = body_height({});
  const Case cases[] = {
      {"destination only", Lines{kWhere, kNone, kNone}},
      {"missing only", Lines{kNone, kMissing, kNone}},
      {"selective only", Lines{kNone, kNone, kSelective}},
  };
  // Taken from the destination-only case, because the two-line body below adds the
  // missing-controls note to that same line. If that case were dropped, this would stay 0 and the
  // comparison with two lines would prove nothing.
  float one_line = 0.0f;
  for (const Case& c : cases) {
    const float h = body_height(c.lines);
    // The margin of 4 points asks for more than a stray gap or rounding.
    EXPECT_GT(h, bare + 4.0f) << c.name;
    if (c.lines[0] == kWhere) one_line = h;
  }
  const float two = body_height(Lines{kWhere, kMissing, kNone});
  const float three = body_height(Lines{kWhere, kMissing, kSelective});
  EXPECT_GT(two, one_line + 4.0f);
  EXPECT_GT(three, two + 4.0f);
}

TEST(LutExportNotes, NoLinesWhereTheFolderRowIsNotDrawn) {
  const Lines all{kWhere, kMissing, kSelective};
  const ControlId folder = ControlId::of(ModuleId::lut_export, 5);
  const ControlId points = ControlId::of(ModuleId::lut_export, 4);
  struct Run {
    const char* name;
    std::optional<std::vector<ControlId>> visible;
    std::vector<ControlId> hidden;
  };
  // The first run draws the Folder row but restricts the controls, and that restriction alone must
  // suppress the notes; the second leaves the controls unrestricted and hides the row itself.
  const Run runs[] = {
      {"favourite card holding the Folder row", std::vector<ControlId>{points, folder}, {}},
      {"Folder row hidden", std::nullopt, {folder}},
  };
  // The baseline uses the same restrictions with no lines, so the rows drawn cancel out and a
  // difference can come only from the notes.
  for (const Run& r : runs)
    EXPECT_FLOAT_EQ(body_height(all, r.visible, r.hidden), body_height({}, r.visible, r.hidden)) << r.name;
}

}  // namespace
}  // namespace talvane::sidebar::modules
