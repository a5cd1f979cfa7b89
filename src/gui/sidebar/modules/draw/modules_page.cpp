/*
 * Lays out a caption and a two-column grid of clickable cells for each visibility tab, and toggles
 * a module's listing in the sidebar state when its cell is clicked. Each tab reserves its whole
 * grid first, then places, tests and paints the cells inside it by index. The return value gathers
 * the clicks of all tabs into one flag.
 */
#include "sidebar/modules/draw/modules_page.hpp"

#include <cmath>

#include "sidebar/icons/icons.hpp"
#include "sidebar/panel/app_modules_pages.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::modules {

namespace kit = ui::kit;
using widgets::gray_by_palette;

bool module_visibility(kit::Ui& ui, SidebarState& state) {
  ui.add_space(2.0f);
  const auto [label, line_height, cell_r] = theme::TOKENS.read([](const theme::Tokens& t) {
    return std::array<float, 3>{t.font.label, t.font.line_height, t.metric.chip_cell_r};
  });
  const float caption_h = label * line_height;
  const float h = caption_h + 5.0f;
  const kit::FontId font = kit::FontId::proportional(label);
  kit::Context& ctx = ui.ctx();
  bool toggled = false;
  bool first = true;
  for (const VisibilityTab& tab : visibility_tabs()) {
    if (!first) ui.add_space(9.0f);
    first = false;
    const kit::Rect caption = ui.allocate_space({ui.available_size().x, caption_h});
    const text::GalleyRef name = text::galley(ctx, std::string(tab.name), font, gray_by_palette(0x4a, 0xa3));
    ui.painter().galley({caption.min.x, caption.center().y - name->size().y / 2.0f}, *name);
    ui.add_space(4.0f);

    // An odd count rounds up: five modules take three rows, and the fifth (i = 4) lands in the
    // left column of the third.
    const std::size_t rows = (tab.modules.size() + 1) / 2;
    const float width = ui.available_size().x;
    // The rows count is unsigned, so the test keeps an empty tab from wrapping rows - 1 to a huge
    // height.
    const kit::Rect grid =
        ui.allocate_space({width, static_cast<float>(rows) * h + 2.0f * static_cast<float>(rows > 0 ? rows - 1 : 0)});
    const float cell_w = (width - 10.0f) / 2.0f;
    for (std::size_t i = 0; i < tab.modules.size(); ++i) {
      const ModuleDef& def = tab.modules[i];
      const kit::Vec2 at = grid.min + kit::Vec2{static_cast<float>(i % 2) * (cell_w + 10.0f),
                                                static_cast<float>(i / 2) * (h + 2.0f)};
      const kit::Rect cell = kit::Rect::from_min_size(at, {cell_w, h});
      // The id comes from the module, not its position, so a cell keeps its identity if the order
      // changes.
      const kit::Response r =
          ui.interact(cell, ui.id().with("vis").with(static_cast<std::uint64_t>(def.id)), kit::Sense::clicks());
      if (r.clicked) {
        toggle_module_listed(state, def.id);
        toggled = true;
      }
      // Read after the click is handled, so the eye and the ink show the new state in the same
      // frame.
      const bool listed = module_listed(state, def.id);
      if (r.hovered) ui.painter().rect_filled(cell, kit::CornerRadius::from_points(cell_r), gray_by_palette(0xe8, 0x2e));
      const float cy = cell.center().y;
      icons::paint_icon(ui, kit::Rect::from_min_size({cell.min.x + 5.0f, cy - 6.0f}, {12.0f, 12.0f}),
                        listed ? "eye" : "eye-slash",
                        listed ? gray_by_palette(0x4a, 0xa3) : gray_by_palette(0xbd, 0x5c), false);
      // Hovering darkens or lightens the title only for a listed module; a hidden one keeps its
      // muted ink and shows just the hover ground.
      const kit::Color32 ink = !listed    ? gray_by_palette(0x5c, 0x8a)
                               : r.hovered ? gray_by_palette(0x1a, 0xf0)
                                           : gray_by_palette(0x4a, 0xa3);
      const text::GalleyRef title = text::galley(ctx, std::string(def.title), font, ink);
      ui.painter().galley({cell.min.x + 23.0f, cy - title->size().y / 2.0f}, *title);
    }
  }
  return toggled;
}

}  // namespace talvane::sidebar::modules
