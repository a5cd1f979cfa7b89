#pragma once
// The window's thumbnail source for the contact sheet: the tile requests and answers of
// `sheet_thumbs::TileService`, with each finished tile uploaded as a texture named
// "sheet-{id}" that replaces the picture's earlier one.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/viewport_picture.hpp"
#include "sheet_thumbs/tiles.hpp"
#include "sidebar/contact_sheet/view.hpp"

namespace talvane::app {

class SheetThumbs final : public sidebar::contact_sheet::SheetTiles {
 public:
  explicit SheetThumbs(sheet_thumbs::TileFunctions functions = {}) : service_(std::move(functions)) {}

  // Another folder: every tile and request forgotten, late answers dropped.
  void attach_catalogue(std::shared_ptr<catalogue::Catalogue> catalogue);
  void set_current(std::optional<std::filesystem::path> path) { service_.set_current(std::move(path)); }
  void set_open(std::optional<sheet_thumbs::OpenPicture> open) { service_.set_open(std::move(open)); }
  void set_device(bool device) { service_.set_device(device); }

  const PreviewImage* tile(std::size_t index, const sheet::Sheet& sheet) const override;
  bool update(kit::Context& ctx, const sheet::Sheet& sheet, const std::vector<std::size_t>& visible) override;
  // Tiles asked of the pools and not yet delivered.
  std::size_t pending() const { return service_.pending(); }
  // The open picture's look changed less than half a second ago: its tile is still due.
  bool settling(sheet_thumbs::Clock::time_point now) const { return service_.settling(now); }

 private:
  sheet_thumbs::TileService service_;
  std::map<catalogue::FrameId, PreviewImage> textures_;
};

}  // namespace talvane::app
