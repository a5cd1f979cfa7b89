#pragma once
// The demonstration window's contact sheet: a made-up folder of fourteen pictures taken
// on two days, all scanned, and four sub-folder rows, with a view state of its own and
// a thumbnail source that holds nothing. No disk, catalogue, scan or tile thread, until
// a real folder is shown in its place: then its scan and the window's tile source.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sheet/scan.hpp"

#include "sidebar/contact_sheet/view.hpp"

namespace talvane::sidebar::contact_sheet {

struct DemoSheet {
  Sheet sheet;
  SheetView view;
  std::uint8_t mode = 0;
  std::vector<std::size_t> visible;
  std::unique_ptr<SheetTiles> tiles;
  // The scan of a folder shown in place of the mock one; finished once every file it
  // sent has been taken into the entries.
  std::optional<sheet::SheetScan> scan;
  bool scan_finished = true;
};

DemoSheet demo_sheet();

}  // namespace talvane::sidebar::contact_sheet
