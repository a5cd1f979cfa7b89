/*
 * Builds a contact sheet from fixed tables, without reading a disk. Fourteen entries get their
 * names, times, lenses, looks and ratings from their index, and the folder rows are copied from a
 * table, so each call gives the same sheet. Some entries go without a lens or a look, which lets
 * both cases appear.
 */
#include "sidebar/contact_sheet/demo_sheet.hpp"

#include <array>
#include <string>

#include <fmt/format.h>

#include "catalogue/identity.hpp"

namespace talvane::sidebar::contact_sheet {

namespace {

constexpr const char* DEMO_FOLDER = "/Volumes/Archive_2024/Pictures/Shoots/Summer/Jul_04_Riverside";
constexpr std::array<std::uint8_t, 14> STARS{3, 0, 2, 0, 0, 3, 2, 0, 3, 0, 2, 0, 3, 2};
constexpr std::array<const char*, 3> LENSES{"XF 35mm f/1.4", "XF 16-55mm", "XF 56mm f/1.2"};

struct DemoFolder {
  const char* name;
  std::uint64_t frames;
  std::uint64_t folders;
  std::uint64_t nested_frames;
  std::int64_t latest;
};

constexpr std::array<DemoFolder, 4> FOLDERS{{
    {"Jul_04_Riverside", 142, 0, 0, 1720112344},
    {"Jun_28_Studio", 86, 0, 0, 1719593944},
    {"May_Portraits", 0, 3, 412, 1714928344},
    {"Scans", 58, 0, 0, 1710262744},
}};

}  // namespace

DemoSheet demo_sheet() {
  DemoSheet out;
  out.sheet.path = DEMO_FOLDER;
  for (std::size_t i = 0; i < STARS.size(); ++i) {
    // The stems run from DSCF4178 to DSCF4191; the frame's id is made from the stem's bytes, so it
    // is the same on each run.
    const std::string stem = fmt::format("DSCF{}", 4178 + i);
    sheet::SheetEntry e{out.sheet.path / (stem + ".RAF")};
    e.scanned = true;
    e.id = catalogue::frame_id_of(std::as_bytes(std::span(stem.data(), stem.size())));
    // The second base is 86400 seconds, one day, before the first. Entries follow at 60 second
    // steps: entry 5 is 300 seconds after the later base, entry 6 is 360 after the earlier.
    const std::int64_t t = (i < 6 ? 1720112344 : 1720025944) + 60 * static_cast<std::int64_t>(i);
    if (t > 0) e.captured = t;
    // Each fourth entry, 3, 7 and 11, is left without a lens.
    if (i % 4 < 3) e.lens = LENSES[i % 4];
    if (i % 3 == 0) e.look = sheet::Look{};
    e.rating = static_cast<sheet::Rating>(STARS[i]);
    out.sheet.entries.push_back(std::move(e));
  }
  for (const DemoFolder& f : FOLDERS)
    out.sheet.folders.push_back(sheet::SheetFolder{f.latest > 0 ? std::optional(f.latest) : std::nullopt,
                                                   out.sheet.path / f.name, f.frames, f.folders, f.nested_frames});
  out.view.by_day = false;
  out.view.filter_row = false;
  out.view.density = SheetDensity::roomy;
  out.tiles = std::make_unique<NoTiles>();
  return out;
}

}  // namespace talvane::sidebar::contact_sheet
