// The demo window opened on a folder: its pictures in the sheet, scanned and given tiles
// from the catalogue; without a catalogue, or with nothing to list, the mock folder stays.
#include "app/demo_app.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "app/create_app.hpp"
#include "app/sheet_thumbs.hpp"
#include "support/dng_writer.hpp"
#include "support/environment.hpp"
#include "support/still_files.hpp"
#include "support/temp_dir.hpp"
#include "ui/kit/headless.hpp"

namespace talvane::app {
namespace {

namespace stdfs = std::filesystem;
namespace kit = ui::kit;

std::vector<std::uint8_t> flat_jpeg(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
  return testing::encode_jpeg(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3, value));
}

// A small raw file with an embedded preview; `value` makes its bytes its own.
void write_picture(const stdfs::path& path, std::uint16_t value) {
  testing::DngSpec s;
  s.width = 32;
  s.height = 24;
  s.samples.assign(32 * 24, value);
  s.preview = testing::DngPreview{48, 32, flat_jpeg(48, 32, 90)};
  const std::vector<std::byte> bytes = testing::write_dng(s);
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  testing::write_bytes(path, {first, first + bytes.size()});
}

class DemoFolder : public ::testing::Test {
 protected:
  DemoFolder() {
    stdfs::create_directories(pictures);
    write_picture(pictures / "a.dng", 1500);
    write_picture(pictures / "b.dng", 2500);
    testing::write_text(pictures / "notes.txt", "not a picture");
    stdfs::create_directories(dir / "empty");
  }

  // The demo's contact-sheet scene with `--open path`, settings beside `settings`.
  std::unique_ptr<DemoApp> open_demo(const stdfs::path& path, const stdfs::path& settings, std::ostream& err) {
    const testing::Environment env({{"TALVANE_SETTINGS", settings.string()}});
    main::DemoLaunchOptions o;
    o.scene = sidebar::demo::kContactSheetScene;
    o.open_path = path.string();
    return std::make_unique<DemoApp>(demo_state_from(o, err), main::ScreenshotRequest{});
  }

  testing::TempDir dir;
  stdfs::path pictures = dir / "pictures";
};

TEST_F(DemoFolder, ShowsTheFolderOfThePathWithItsScanAndTiles) {
  struct Case {
    const char* what;
    stdfs::path open;
  };
  const Case cases[] = {{"the folder itself", pictures}, {"a picture in it", pictures / "b.dng"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream err;
    // A catalogue of its own per case: the one before may still be held by its threads.
    const auto app = open_demo(c.open, dir / ("config" + std::to_string(n++)) / "settings.json", err);
    EXPECT_EQ(err.str(), "");
    const sidebar::contact_sheet::DemoSheet& d = *app->state().sheet;
    EXPECT_EQ(d.sheet.path, pictures);
    ASSERT_EQ(d.sheet.entries.size(), 2u) << "the raw files only";
    EXPECT_EQ(d.sheet.entries[0].path, pictures / "a.dng");
    EXPECT_EQ(d.sheet.entries[1].path, pictures / "b.dng");
    const auto* thumbs = dynamic_cast<const SheetThumbs*>(d.tiles.get());
    ASSERT_NE(thumbs, nullptr) << "the window's tile source";

    kit::HeadlessContext h;
    install_fonts(h.ctx());
    auto shown = [&] {
      return d.scan_finished && std::all_of(d.sheet.entries.begin(), d.sheet.entries.end(),
                                             [](const sheet::SheetEntry& e) { return e.scanned; }) &&
             thumbs->tile(0, d.sheet) && thumbs->tile(1, d.sheet);
    };
    for (int i = 0; i < 20000 && !shown(); ++i) {
      h.run([&](kit::Context& ctx) { app->update(ctx); });
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(d.scan_finished);
    EXPECT_TRUE(d.sheet.entries[0].scanned && d.sheet.entries[1].scanned);
    EXPECT_NE(d.sheet.entries[0].id, d.sheet.entries[1].id);
    EXPECT_TRUE(thumbs->tile(0, d.sheet)) << "each picture gets its tile";
    EXPECT_TRUE(thumbs->tile(1, d.sheet));
  }
}

TEST_F(DemoFolder, KeepsTheMockFolderWithoutACatalogueOrAListing) {
  // A configuration folder that is a regular file: the catalogue cannot be opened.
  testing::write_text(dir / "blocked", "");
  struct Case {
    const char* what;
    stdfs::path open;
    stdfs::path settings;
    std::string err;
    bool tile_source;  // the catalogue opened, so the window's tile source is in place
  };
  const Case cases[] = {
      {"no catalogue", pictures, dir / "blocked" / "settings.json", "", false},
      {"a folder that is gone", dir / "gone" / "x.dng", dir / "c1" / "settings.json",
       (dir / "gone").string() + ": No such file or directory\n", true},
      {"a folder with nothing to list", dir / "empty", dir / "c2" / "settings.json",
       (dir / "empty").string() + ": nothing to draw a sheet of\n", true},
  };
  const std::size_t mock = sidebar::contact_sheet::demo_sheet().sheet.entries.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream err;
    const auto app = open_demo(c.open, c.settings, err);
    EXPECT_EQ(err.str(), c.err);
    const sidebar::contact_sheet::DemoSheet& d = *app->state().sheet;
    EXPECT_EQ(d.sheet.entries.size(), mock);
    EXPECT_NE(d.sheet.path, pictures);
    EXPECT_FALSE(d.scan.has_value());
    EXPECT_EQ(dynamic_cast<const SheetThumbs*>(d.tiles.get()) != nullptr, c.tile_source);
  }
}

}  // namespace
}  // namespace talvane::app
