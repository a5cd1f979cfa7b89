#pragma once
// The contact sheet and the catalogue behind it: the catalogue and its writer, the
// folder the sheet shows and its scan, the sheet's view and thumbnails, the copied look,
// the launch's sheet action waiting for the scan, and what the sheet drew this frame.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sheet_thumbs.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/writer.hpp"
#include "imageload/imageload.hpp"
#include "app/launch_options.hpp"
#include "presets/look.hpp"
#include "sheet/scan.hpp"
#include "sheet/sheet.hpp"
#include "sidebar/contact_sheet/view.hpp"

namespace talvane::app {

// The contact sheet's folder as the window knows it until the sheet itself draws.
struct FolderSheet : sheet::Sheet {
  sheet::SheetScan scan;
  bool scan_finished = false;
};

// The open picture when the sheet does not list it (a still, or a picture of a folder
// that does not list): an entry of its own, scanned as the sheet's are, so its look is
// taken from and kept in the catalogue as a listed picture's is.
struct LoneEntry {
  std::vector<sheet::SheetEntry> entries;  // the one entry
  sheet::SheetScan scan;
  bool scan_finished = false;
};

struct ContactSheetState {
  // Catalogue
  std::shared_ptr<catalogue::Catalogue> catalogue;
  std::optional<std::string> catalogue_notice;
  std::unique_ptr<catalogue::CatalogueWriter> writer;

  // Contact sheet
  std::optional<FolderSheet> sheet;
  std::optional<LoneEntry> lone;
  sidebar::contact_sheet::SheetView sheet_view;
  SheetThumbs sheet_thumbs;
  std::optional<presets::Look> look_clipboard;
  // The sheet's current entry is the open picture's, until Escape clears it with the
  // selection; the next picture opened is current again.
  bool current_cleared = false;
  // The selection and action of `--sheet-select`, waiting until the scan has reached
  // every entry.
  struct PendingSheetAction {
    std::vector<std::size_t> selection;
    main::SheetAction action = 0;
  };
  std::optional<PendingSheetAction> pending_sheet_action;
  std::optional<sidebar::contact_sheet::SheetAction> frame_sheet_action;
  std::vector<std::size_t> drawn_entries;  // the cells the panel drew this frame
  // The lens menu's list is to be counted again from the scanned entries; the lens menu
  // counts its rows whenever it draws, so the next drawn sheet clears it.
  bool lens_list_stale = false;
  // The open picture at a sixteenth of its size for its sheet tile, and the developed
  // picture it was made from.
  imageload::DevelopPtr sheet_tile_source;
  std::weak_ptr<const imageload::Develop> sheet_tile_source_of;

  // Wakes the window when the catalogue's notices change; kept for a catalogue opened later.
  std::function<void()> notices_wake;

  // Opens the catalogue and starts its writer; on failure keeps why in catalogue_notice.
  void open_catalogue();
  void wake_on_notices(std::function<void()> wake);
  // What the catalogue's state has to say: why there is none, or what opening it found and
  // whether it is saving; nothing when all is well.
  std::vector<std::string> catalogue_state() const;
  // The sheet shows `folder` (the catalogue opened first if it is not yet), its scan
  // started; nothing changes while there is no catalogue or the folder does not list.
  void show_folder(const std::filesystem::path& folder);
  // The picture at `path` has been opened: unless the sheet lists it, it gets an entry of
  // its own and the scan of that entry starts; no catalogue: nothing.
  void track_unlisted(const std::filesystem::path& path);
  // The entries the open picture's look goes through: the sheet's when it lists `path`,
  // else those of the picture's own entry; none when neither holds it.
  std::vector<sheet::SheetEntry>* entries_holding(const std::filesystem::path& path);
  // Whether the scan of those entries has ended.
  bool scan_finished_for(const std::filesystem::path& path);
  // Sheet work a screenshot waits for: tiles on their way, or entries the scan has not
  // reached.
  bool settling() const;
  // A folder is shown and its sheet covers the window below the title bar.
  bool expanded() const { return sheet && sheet_view.expanded; }
};

}  // namespace talvane::app
