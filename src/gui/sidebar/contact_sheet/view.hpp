#pragma once
// What the application and the contact sheet share in one frame: the view state that
// lasts from frame to frame (`SheetView`), the record the application builds for each
// frame (`Show`), the thumbnail source (`SheetTiles`) and the one request a frame of the
// sheet hands back (`SheetAction`). Main thread only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "sheet/sheet.hpp"
#include "sidebar/state.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/geometry.hpp"

namespace talvane::ui::kit {
class Context;
}
namespace talvane::app {
struct PreviewImage;
}

namespace talvane::sidebar::contact_sheet {

using sheet::Sheet;

// Four floats in interface points: left, top, right, bottom; y grows downwards.
struct SheetRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  friend bool operator==(const SheetRect&, const SheetRect&) = default;
};

// 162, 107 and 78 points.
float preferred_cell_width(SheetDensity density);
// roomy, regular, tight, roomy.
SheetDensity next_density(SheetDensity density);

struct SheetView {
  std::optional<std::size_t> anchor;
  std::optional<std::pair<std::size_t, SheetRect>> menu;
  std::optional<std::size_t> confirm;
  sheet::SheetFilter filter;
  std::set<std::size_t> selection;
  std::optional<SheetRect> lens_anchor;
  float scroll = 0.0f;
  sheet::SheetSort sort = sheet::SheetSort::Captured;
  bool descending = false;
  std::optional<std::uint8_t> rating_drag;
  bool by_day = true;
  bool filter_row = true;
  bool lens_menu = false;
  bool expanded = false;
  SheetDensity density = SheetDensity::roomy;

  // Another folder is shown: no selection, anchor or confirmation, scrolled to the top.
  void folder_changed();
};

// Where the cells get their thumbnails.
class SheetTiles {
 public:
  virtual ~SheetTiles() = default;
  // None past the entries, for an unscanned entry, or while no tile is loaded.
  virtual const app::PreviewImage* tile(std::size_t index, const Sheet& sheet) const = 0;
  // One frame's turn of the tile machinery; true when more frames are wanted.
  virtual bool update(ui::kit::Context& ctx, const Sheet& sheet, const std::vector<std::size_t>& visible) = 0;
};

// A source that holds nothing: every cell shows its empty picture box.
class NoTiles final : public SheetTiles {
 public:
  const app::PreviewImage* tile(std::size_t, const Sheet&) const override { return nullptr; }
  bool update(ui::kit::Context&, const Sheet&, const std::vector<std::size_t>&) override { return false; }
};

// The record one frame of the sheet is drawn from. Modes: 0 folder head, 1 folder head
// with sub-folder rows, 2 plain head with the selection count (at least 3 columns, no
// captions), 3 and above plain head with the picture count.
struct Show {
  std::optional<std::size_t> current;
  const Sheet* sheet = nullptr;
  SheetView* view = nullptr;
  SheetTiles* tiles = nullptr;
  std::vector<std::size_t>* visible = nullptr;
  float radius = 0.0f;
  ui::kit::Color32 fill;  // the panel's card
  std::uint8_t mode = 0;
  // Room kept below the cells, above the foot, for a notice the caller lays there: the
  // cells keep their places and scroll to clear it. The panel says where it is.
  float notice_h = 0.0f;
  ui::kit::Rect notice_band;

  // The left inset of a head's corner button.
  float corner_inset() const;
};

namespace action {
struct Open {
  std::size_t index;
};
struct OpenFolder {
  std::filesystem::path path;
};
struct OpenParent {};
struct Rate {
  std::vector<std::size_t> indices;
  std::uint8_t stars;  // 0 ... 5
};
struct Trash {
  std::vector<std::size_t> indices;
};
struct CopyLook {
  std::size_t index;
};
struct PasteLook {
  std::vector<std::size_t> indices;
};
struct ClearLook {
  std::vector<std::size_t> indices;
};
struct Export {
  std::vector<std::size_t> indices;
};
}  // namespace action

// Index lists are ascending; indices past the entries or of unscanned entries are
// skipped by the application.
using SheetAction = std::variant<action::Open, action::OpenFolder, action::OpenParent, action::Rate, action::Trash,
                                 action::CopyLook, action::PasteLook, action::ClearLook, action::Export>;

}  // namespace talvane::sidebar::contact_sheet
