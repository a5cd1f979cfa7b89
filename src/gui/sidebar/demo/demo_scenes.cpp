#include "sidebar/demo/demo_scenes.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "sidebar/contact_sheet/draw/sheet_draw.hpp"
#include "sidebar/demo/demo_cards.hpp"
#include "sidebar/dialog/dialog.hpp"
#include "sidebar/menu/context_menus.hpp"
#include "sidebar/menu/panel_menus.hpp"
#include "sidebar/panel/draw/tab_body.hpp"
#include "sidebar/panel/outcome.hpp"
#include "sidebar/presets_panel/draw/panel.hpp"
#include "sidebar/widgets/card_ground.hpp"
#include "ui/viewport_picture.hpp"
#include "sidebar/titlebar/draw/titlebar.hpp"
#include "sidebar/widgets/tabs.hpp"
#include "ui/kit/panels.hpp"
#include "ui/kit/scroll.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::demo {

namespace {

namespace kit = ui::kit;
using controls::ControlId;

float row_gap() { return kit::round_to_32nd(theme::metric(&theme::Metrics::row_gap)); }

void slider_scene(DemoState& state, kit::Ui& ui) {
  ui.set_item_spacing({0.0f, theme::metric(&theme::Metrics::row_gap)});
  ui.add_space(row_gap());
  stacked(ui, [&](kit::Ui& inner) { slider_cards(inner, state.sliders, state.halation_on); });
  ui.allocate_space({widgets::column_width().width, 0.0f});
}

void mini_scene(DemoState& state, kit::Ui& ui) {
  ui.set_item_spacing({0.0f, 0.0f});
  ui.add_space(row_gap());
  stacked(ui, [&](kit::Ui& inner) { value_chip_card(inner, state.chips); });
}

// The column width the scenes' cards take: the right column less its two margins.
float card_column_width(const DemoState& state) {
  const float row_gap_w = theme::metric(&theme::Metrics::row_gap);
  return clamp_panel_width(state.sidebar.right_w, theme::metric(&theme::Metrics::min_right_w)) - 2.0f * row_gap_w;
}

// `body` in a top-down child of `ui` scrolled up by the demo's offset, clipped to the view.
void scrolled(DemoState& state, kit::Ui& ui, const std::function<void(kit::Ui&)>& body) {
  const kit::Rect view = ui.available_rect();
  kit::Ui inner =
      ui.child({{view.min.x, view.min.y - state.scroll}, {view.max.x, INFINITY}}, kit::Layout::top_down());
  inner.set_clip_rect(view.intersect(ui.clip_rect()));
  inner.set_item_spacing({0.0f, 0.0f});
  body(inner);
}

// `body` in a column that stands row_gap in from the left.
void inset_column(kit::Ui& ui, const std::function<void(kit::Ui&)>& body) {
  ui.with_layout(kit::Layout::left_to_right(), [&](kit::Ui& row) {
    stacked(row, [&](kit::Ui& inner) { inner.with_layout(kit::Layout::top_down(), body); });
  });
}

// Three dialog cards, each centred in a third of the screen.
void dialog_scene(kit::Ui& ui) {
  using dialog::DialogSpec;
  const std::array<DialogSpec, 3> specs{{
      {.title = "Talvane 0.7.0 is available",
       .body = "The viewport renders the window rather than the whole picture. Undo and redo arrive with the "
               "history they walk.",
       .facts = {{"Released", "2026-08-24"}, {"You are running", "0.6.2"}, {"Download", "38.4 MB"}},
       .buttons = {{"Later", false}, {"Update now", true}}},
      {.progress = 0.42f,
       .title = "Updating",
       .body = "Downloading the update",
       .facts = {{"Downloaded", "16.1 MB / 38.4 MB"}},
       .buttons = {{"Cancel", false}, {"42%", true}}},
      {.title = "This file did not open",
       .body = "The file is a compressed RAF variant this build does not decode. Everything else in the folder "
               "opened normally.",
       .buttons = {{"Open another", true}}},
  }};
  const kit::Rect s = ui.ctx().screen_rect();
  const float third = s.width() / 3.0f;
  for (std::size_t k = 0; k < specs.size(); ++k) {
    const float left = s.min.x + third * static_cast<float>(k);
    dialog::card(ui.ctx(), {{left, s.min.y}, {left + third, s.max.y}}, specs[k]);
  }
}

// The module scene: the sidebar state's tab becomes the module's, and the gallery of its
// cards runs in an area scrolled to the demo's offset.
void module_scene(DemoState& state, kit::Ui& ui, ModuleId module) {
  for (const modules::TabDef& tab : modules::tab_table()) {
    if (std::ranges::none_of(tab.modules, [&](const modules::ModuleDef& d) { return d.id == module; })) continue;
    const auto shown = static_cast<Tab>(tab.tab);
    if (state.sidebar.tab != shown) {
      state.sidebar.tab = shown;
      state.sidebar.changed = true;
    }
  }
  const float width = card_column_width(state);
  scrolled(state, ui, [&](kit::Ui& area) {
    area.add_space(row_gap());
    inset_column(area, [&](kit::Ui& column) { module_gallery(column, state, module, width); });
  });
}

// The panel scenes: the tab strip over the demo's tab body, scrolled to the demo's offset,
// with the menus the sidebar state holds open.
void panel_scene(DemoState& state, kit::Ui& ui) {
  const kit::Rect strip = widgets::tabs::allocate(ui);
  const kit::Rect visible = ui.available_rect();
  kit::vertical_scroll(ui, ui.make_id("panel-scroll"), {.forced_offset = state.scroll}, [&](kit::Ui& body) {
    panel::force_group_state(state.sidebar, state.fav_group_state);
    modules::ModuleContext ctx = state.context();
    panel::SidebarFrame frame{ctx, {}};
    menu::SidebarMenus menus;
    std::vector<panel::HeadCommand> commands;
    panel::sidebar_tab_body(body, state.sidebar, frame, menus, commands);
  });
  widgets::paint_scroll_fade(ui.painter(), visible);
  widgets::tabs::show(ui, strip, state.sidebar);
}

// The header scene: the window's title bar, one bar's data at five widths, so they differ
// only by what fits; under them four modules' title bars in a frame.
void header_scene(DemoState& state, kit::Ui& ui) {
  ui.set_item_spacing({0.0f, 0.0f});
  ui.add_space(row_gap());
  modules::ModuleContext ctx = state.context();
  titlebar::TitleBar bar{.folder = "Jul_04_Riverside",
                         .title = "DSCF4182.RAF",
                         .zoom = "68%",
                         .pins = titlebar::bar_pin_items(ctx, state.sidebar),
                         .can_undo = true,
                         .tab = state.sidebar.tab};
  const float h = theme::metric(&theme::Metrics::bar_height);
  for (const float width : {1180.0f, 820.0f, 560.0f, 360.0f, 300.0f}) {
    ui.add_space(row_gap());
    const kit::Rect row = ui.allocate_space({ui.available_size().x, h});
    const kit::Rect rect = kit::Rect::from_min_size({row.min.x + theme::metric(&theme::Metrics::row_gap), row.min.y},
                                                    {width, h});
    titlebar::BarResponse out;
    title_bar(ui, bar, rect, out);
  }
  ui.add_space(row_gap());
  stacked(ui, [&](kit::Ui& inner) { header_gallery(inner, state); });
}

// A mock frame for each demo preset: a dusk gradient cast towards the preset's colour.
using MockThumbs = std::map<std::string, app::PreviewImage, std::less<>>;
std::shared_ptr<MockThumbs> mock_thumbs(kit::Context& ctx, const std::vector<presets::PresetEntry>& entries) {
  const kit::Id id = kit::Id::from("demo-preset-thumbs");
  auto thumbs = ctx.memory().get_temp<std::shared_ptr<MockThumbs>>(id).value_or(nullptr);
  if (thumbs && thumbs->size() == entries.size()) return thumbs;
  thumbs = std::make_shared<MockThumbs>();
  constexpr std::uint32_t w = 120, h = 80;
  for (const presets::PresetEntry& e : entries) {
    const kit::Color32 cast = presets_panel::preset_colour(e.preset.colour);
    const float tint[3] = {static_cast<float>(cast.r), static_cast<float>(cast.g), static_cast<float>(cast.b)};
    kit::ColorImage image{w, h, image_processing::PictureBytes(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const float t = static_cast<float>(y) / static_cast<float>(h);
        const bool ground = static_cast<float>(y) > 0.62f * h + 6.0f * std::sin(static_cast<float>(x) * 0.09f);
        const float base[3] = {ground ? 40.0f : 230.0f - 120.0f * t, ground ? 34.0f : 170.0f - 90.0f * t,
                               ground ? 30.0f : 120.0f + 40.0f * t};
        std::uint8_t* px = image.rgba.data() + (std::size_t{y} * w + x) * 4;
        for (int k = 0; k < 3; ++k)
          px[k] = static_cast<std::uint8_t>(std::clamp(base[k] * 0.7f + tint[k] * 0.3f, 0.0f, 255.0f));
        px[3] = 255;
      }
    std::ostringstream ignored;
    if (auto picture = app::PreviewImage::from_rgba(ctx, "preset-thumb", image, {}, ignored))
      thumbs->emplace(e.stem, std::move(*picture));
  }
  ctx.memory().insert_temp(id, thumbs);
  return thumbs;
}

// The scene's row_gap, then the sample presets panel: after its own row_gap, a card the
// right column's width less two row_gap wide and as tall as the panel wants, then the
// panel's menu.
void presets_scene(DemoState& state, kit::Ui& ui) {
  const std::shared_ptr<MockThumbs> thumbs = mock_thumbs(ui.ctx(), state.presets);
  presets_panel::PresetsPanelArgs args{
      .entries = state.presets,
      .status = std::nullopt,
      .thumbnail = [&](std::string_view stem) -> const app::PreviewImage* {
        const auto it = thumbs->find(stem);
        return it != thumbs->end() ? &it->second : nullptr;
      },
      .actions = state.preset_actions,
      .view = state.preset_panel,
      .preset_view = state.sidebar.preset_view,
      .file_name = kDemoFileName,
  };
  ui.set_item_spacing({0.0f, 0.0f});
  ui.add_space(row_gap());  // the scene's
  ui.add_space(row_gap());  // the panel's own
  const float width = std::max(widgets::column_width().width - 2.0f * row_gap(), 0.0f);
  const float height = presets_panel::height(ui.ctx(), args, width);
  // Centred in the column: row_gap of air either side, as the column's other cards.
  const kit::Rect strip = ui.allocate_space({width + 2.0f * row_gap(), height});
  const kit::Rect card{{strip.min.x + row_gap(), strip.min.y}, {strip.min.x + row_gap() + width, strip.max.y}};
  const float r = std::round(theme::metric(&theme::Metrics::row_r) + theme::metric(&theme::Metrics::card_pad));
  const kit::CornerRadius radius = kit::CornerRadius::same(static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f)));
  ui.painter().rect_filled(card, radius, widgets::gray_by_palette(0xff, 0x17));
  widgets::card_outline(ui.painter(), card, radius);
  presets_panel::show(ui, card, args);
  presets_panel::menu(ui, args);
}

// The mock folder in a card standing alone, `sheet_width` (the sheet's design width, 380)
// by 900, under the scene's row_gap and the sheet's own; the action it returns is dropped.
void contact_sheet_scene(DemoState& state, kit::Ui& ui) {
  contact_sheet::DemoSheet& d = *state.sheet;
  const kit::Rect area = ui.max_rect();
  const kit::Rect card = kit::Rect::from_min_size({area.min.x + row_gap(), area.min.y + 2.0f * row_gap()},
                                                  {theme::metric(&theme::Metrics::sheet_width), 900.0f});
  contact_sheet::Show show;
  show.current = 2;
  show.sheet = &d.sheet;
  show.view = &d.view;
  show.tiles = d.tiles.get();
  show.visible = &d.visible;
  show.radius = theme::metric(&theme::Metrics::sheet_radius_alone);
  show.fill = widgets::gray_by_palette(0xf5, 0x1f);
  show.mode = d.mode;
  (void)contact_sheet::panel(ui, card, show);
  (void)contact_sheet::show_menu(ui, card, show, false);
  if (d.tiles->update(ui.ctx(), d.sheet, d.visible)) ui.ctx().request_repaint();
}

}  // namespace

void title_bar(kit::Ui& ui, const titlebar::TitleBar& bar, kit::Rect rect, titlebar::BarResponse& out) {
  titlebar::draw(ui, bar, rect, kit::Id::from("bar").with(static_cast<std::uint64_t>(std::lround(rect.width()))),
                 out, rect.min);
}

void scenes(DemoState& state, kit::Ui& ui) {
  const kit::Rect panel = ui.max_rect();
  kit::Ui area =
      ui.child({panel.min, {panel.min.x + widgets::column_width().width, panel.max.y}}, kit::Layout::top_down());
  switch (state.scene) {
    case kSliderScene: slider_scene(state, area); break;
    case kMiniScene: mini_scene(state, area); break;
    case kDenoiseScene: module_scene(state, area, ModuleId::denoise); break;
    case kHeaderScene: header_scene(state, ui); break;
    case kPanelCollapsedScene:
    case kPanelScene:
    case kCurateFavScene:
    case kCuratePinsScene:
    case kMenuScene:
    case kRowMenuScene:
    case kBasicScene:
    case kFavsScene: panel_scene(state, area); break;
    case kDialogScene: dialog_scene(area); break;
    case kPresetsScene: presets_scene(state, area); break;
    case kContactSheetScene: contact_sheet_scene(state, ui); break;
    default:
      if (state.scene < settings::MODULE_COUNT) module_scene(state, area, static_cast<ModuleId>(state.scene));
      break;
  }
}

}  // namespace talvane::sidebar::demo
