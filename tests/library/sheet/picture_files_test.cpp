/*
 * Checks which file names count as raw or supported pictures, what a folder listing holds, and
 * what the open dialog is asked for. The listing tests build small real trees in a temporary
 * directory, pass them to open_folder and compare the names, order and per-subfolder counts that
 * come back. Some files carry fixed times, so the newest frame of a subfolder can be checked
 * exactly. The dialog test touches no disk and looks at the request alone.
 */
#include "sheet/picture_files.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace talvane::app {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

TEST(PictureFiles, ExtensionsInEitherCaseOnly) {
  struct Case {
    const char* path;
    bool raw, supported;
  };
  // Only the text after the last dot decides, so archive.tar.dng is raw. It must be wholly lower
  // or wholly upper case: NEF and nef pass, Nef does not. A raw file is also supported, while JPEG
  // and TIFF are supported without being raw.
  for (const Case& c : std::vector<Case>{{"IMG_0001.NEF", true, true},
                                         {"IMG_0001.nef", true, true},
                                         {"IMG_0001.Nef", false, false},
                                         {"photo.JPEG", false, true},
                                         {"photo.Jpg", false, false},
                                         {"scan.tif", false, true},
                                         {".nef", false, false},  // hidden, no extension
                                         {"archive.tar.dng", true, true},
                                         {"trailing.", false, false},
                                         {"/photos/..", false, false},
                                         {"/", false, false},
                                         {"dir.nef/x", false, false},
                                         {"bad\xff.nef", true, true},  // the extension is text
                                         {"name.n\xff", false, false}}) {
    EXPECT_EQ(is_raw(c.path), c.raw) << c.path;
    EXPECT_EQ(is_supported(c.path), c.supported) << c.path;
  }
}

// Writes a one-character file, since the listing goes by name and time here. Without a time the
// file keeps the moment it was written.
void touch(const stdfs::path& path, std::optional<std::time_t> modified = std::nullopt) {
  testing::write_text(path, "x");
  if (modified) {
    // The first member is the access time and the second the modification time, both in whole
    // seconds.
    const utimbuf times{*modified, *modified};
    ::utime(path.c_str(), &times);
  }
}

TEST(PictureFiles, FolderListsRawFilesAndCountsSubfolders) {
  TempDir dir;
  touch(dir / "a.jpg");
  touch(dir / "B.NEF");
  touch(dir / "c.png");
  touch(dir / "a.nef");
  stdfs::create_directories(dir / "2024" / "x");
  // The JPEG is the newest of the three at 300, yet the row's latest must be 200: only raw files
  // set it.
  touch(dir / "2024" / "one.dng", 100);
  touch(dir / "2024" / "two.DNG", 200);
  touch(dir / "2024" / "three.jpg", 300);
  // These sit one level deeper, so they add 3 to nested_frames and nothing to frames. Their times
  // are the present, far beyond 200, which also shows that nested files leave latest alone.
  for (const char* name : {"p.nef", "q.nef", "r.cr2"}) touch(dir / "2024" / "x" / name);
  stdfs::create_directory(dir / "empty");
  stdfs::create_directory_symlink(dir / "2024", dir / "link");
  // Nothing named nowhere is ever created, so this link dangles.
  stdfs::create_symlink(dir / "nowhere", dir / "broken.nef");

  const auto listing = open_folder(dir.path());
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->folder, dir.path());
  std::vector<std::string> files;
  for (const auto& e : listing->files) {
    files.push_back(e.path.filename().string());
    EXPECT_FALSE(e.scanned);
  }
  // Bytes compared: upper case first. Ordinary images are never listed; a broken link is
  // tested by its name.
  EXPECT_THAT(files, ::testing::ElementsAre("B.NEF", "a.nef", "broken.nef"));

  // Subfolders come in name order: 2024, empty, link.
  ASSERT_EQ(listing->folders.size(), 3u);
  const sheet::SheetFolder& row = listing->folders[0];
  EXPECT_EQ(row.path, dir / "2024");
  EXPECT_EQ(row.latest, 200);
  EXPECT_EQ(row.frames, 2u);
  EXPECT_EQ(row.folders, 1u);
  EXPECT_EQ(row.nested_frames, 3u);
  EXPECT_EQ(listing->folders[1].path, dir / "empty");
  EXPECT_EQ(listing->folders[1].latest, std::nullopt);
  EXPECT_EQ(listing->folders[2].path, dir / "link") << "a link to a folder lists as a folder";
  EXPECT_EQ(listing->folders[2].frames, 2u);

  // The first frame agrees with the head of the listing above: B.NEF sorts before a.nef.
  EXPECT_EQ(first_frame_in_folder(dir.path()), dir / "B.NEF");
  EXPECT_EQ(first_frame_in_folder(dir / "empty"), std::nullopt);
}

TEST(PictureFiles, FolderErrors) {
  TempDir dir;
  const auto empty = open_folder(dir.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->files.empty());
  EXPECT_TRUE(empty->folders.empty());
  EXPECT_FALSE(open_folder(dir / "missing")) << "a folder that does not exist is its error";

  // An unreadable subfolder counts nothing; the listing goes on.
  stdfs::create_directory(dir / "locked");
  // The file has to go in before the mode becomes 0, because nothing can be created in the folder
  // afterwards.
  touch(dir / "locked" / "a.nef");
  ::chmod((dir / "locked").c_str(), 0);
  // A user such as root reads the folder whatever its mode, and the count below would then prove
  // nothing. The mode is put back before the skip, which leaves the test at once.
  if (::access((dir / "locked").c_str(), R_OK) == 0) {
    ::chmod((dir / "locked").c_str(), 0700);
    GTEST_SKIP() << "this user reads any folder";
  }
  // The mode is restored straight after the listing and before the assertions, so a failing ASSERT
  // cannot return with the folder still locked.
  const auto listing = open_folder(dir.path());
  ::chmod((dir / "locked").c_str(), 0700);
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->folders.size(), 1u);
  EXPECT_EQ(listing->folders[0].frames, 0u);
}

TEST(PictureFiles, OpenDialogRequest) {
  const auto request = open_picture_request(stdfs::path("/photos"), stdfs::path("/photos/a.nef"));
  EXPECT_EQ(request.folder, stdfs::path("/photos"));
  EXPECT_EQ(request.file_name, "a.nef");
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].name, "RAW");
  // Each extension is listed in lower and then upper case, as in raw, RAW; at two entries apiece,
  // 52 makes 26 extensions.
  EXPECT_EQ(request.filters[0].extensions.size(), 52u);
  EXPECT_EQ(request.filters[0].extensions[0], "raw");
  EXPECT_EQ(request.filters[0].extensions[1], "RAW");
  EXPECT_EQ(request.filters[1].name, "Image");
  EXPECT_THAT(request.filters[1].extensions,
              ::testing::ElementsAre("png", "PNG", "jpg", "JPG", "jpeg", "JPEG", "tif", "TIF", "tiff", "TIFF"));

  // The byte 0xFF never occurs in UTF-8, so this name cannot be passed on as text.
  const auto bare = open_picture_request(stdfs::path(""), stdfs::path("/p/\xff.nef"));
  EXPECT_EQ(bare.folder, std::nullopt) << "an empty folder text sets no folder";
  EXPECT_EQ(bare.file_name, std::nullopt) << "a name that is not text is not proposed";
}

}  // namespace
}  // namespace talvane::app
