/*
 * Decides by extension alone which names are pictures, and builds a folder's listing from that
 * test. `open_folder` walks the folder once, sending directories to `count_folder` and raw names
 * to placeholder entries, then sorts both lists. The same extension tables feed the open dialog's
 * filters, so a change to them alters the listing, the tests and the dialog together.
 */
#include "sheet/picture_files.hpp"

#include <algorithm>
#include <chrono>

#include "json/utf8.hpp"

namespace talvane::app {

namespace fs = std::filesystem;

// The size is part of the type and is repeated in the header. With fewer strings than the size,
// the rest would be empty views, and a name ending in a dot, whose extension is empty, would
// match.
const std::array<std::string_view, 52> RAW_EXTENSIONS{
    "raw", "RAW", "nef", "NEF", "cr2", "CR2", "dng", "DNG", "arw", "ARW", "orf", "ORF", "rw2", "RW2",
    "pef", "PEF", "srw", "SRW", "cr3", "CR3", "raf", "RAF", "3fr", "3FR", "dcr", "DCR", "mef", "MEF",
    "mrw", "MRW", "nrw", "NRW", "rwl", "RWL", "kdc", "KDC", "x3f", "X3F", "erf", "ERF", "sr2", "SR2",
    "gpr", "GPR", "fff", "FFF", "iiq", "IIQ", "rwz", "RWZ", "crw", "CRW"};

const std::array<std::string_view, 10> IMAGE_EXTENSIONS{"png", "PNG", "jpg", "JPG", "jpeg",
                                                        "JPEG", "tif", "TIF", "tiff", "TIFF"};

namespace {

bool valid_utf8(std::string_view s) { return !json::utf8_error(s); }

template <std::size_t N>
bool one_of(std::string_view ext, const std::array<std::string_view, N>& forms) {
  return std::find(forms.begin(), forms.end(), ext) != forms.end();
}

bool is_directory_entry(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_directory(ec);  // follows links; a broken one is not a folder
}

// Seconds since 1970, cut toward zero: 1.9 s gives 1, while 0.9 s gives 0 and so none, as does any
// earlier time or one that cannot be read.
std::optional<std::int64_t> whole_seconds(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto time = entry.last_write_time(ec);
  if (ec) return std::nullopt;
  const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  if (seconds < 1) return std::nullopt;
  return seconds;
}

// Counts one subfolder of the listed folder; a folder that does not read counts nothing.
sheet::SheetFolder count_folder(fs::path path) {
  // Looks two levels down and no further. For a folder holding a.nef and day1/b.nef, the row gets
  // one frame, one folder and one nested frame; a raw file inside day1/x is not counted. If
  // reading stops partway, what was counted so far stays in the row.
  sheet::SheetFolder row;
  row.path = std::move(path);
  std::error_code ec;
  fs::directory_iterator it(row.path, ec);
  if (ec) return row;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    if (is_directory_entry(entry)) {
      ++row.folders;
      std::error_code inner_ec;
      fs::directory_iterator inner(entry.path(), inner_ec);
      if (inner_ec) continue;
      for (; inner != fs::directory_iterator(); inner.increment(inner_ec)) {
        if (inner_ec) break;
        if (is_raw(inner->path())) ++row.nested_frames;
      }
    } else if (is_raw(entry.path())) {
      ++row.frames;
      // The first dated frame is compared with itself and so sets the start; a frame without a
      // usable time leaves `latest` as it was.
      if (const auto seconds = whole_seconds(entry)) row.latest = std::max(row.latest.value_or(*seconds), *seconds);
    }
  }
  return row;
}

}  // namespace

// The result points into `path`, so it must not outlive it. A path ending in a separator has an
// empty last component and gives none.
std::optional<std::string_view> picture_extension(const fs::path& path) {
  const fs::path name_path = path.filename();
  const std::string& name = name_path.native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  // The view into `path`'s own bytes: the filename is its last component.
  const std::string& whole = path.native();
  // Counts back from the end: for "/p/a.nef" the whole is 8 bytes, the name 5 and the dot at 1, so
  // the view starts at 8 - 3 = 5 and reads "nef". A view into `name` would dangle once this
  // returns.
  const std::string_view ext = std::string_view(whole).substr(whole.size() - (name.size() - dot - 1));
  if (!valid_utf8(ext)) return std::nullopt;
  return ext;
}

bool is_raw(const fs::path& path) {
  const auto ext = picture_extension(path);
  return ext && one_of(*ext, RAW_EXTENSIONS);
}

bool is_supported(const fs::path& path) {
  const auto ext = picture_extension(path);
  return ext && (one_of(*ext, RAW_EXTENSIONS) || one_of(*ext, IMAGE_EXTENSIONS));
}

std::expected<FolderListing, std::error_code> open_folder(const fs::path& folder) {
  FolderListing listing{folder, {}, {}};
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    const fs::directory_entry& entry = *it;
    fs::path path = folder / entry.path().filename();
    // The folder test comes first, so a directory called "x.nef" becomes a folder row and not a
    // picture.
    if (is_directory_entry(entry))
      listing.folders.push_back(count_folder(std::move(path)));
    else if (is_raw(path))
      listing.files.push_back(sheet::SheetEntry{std::move(path)});
  }
  // A failed increment makes the iterator equal to the end one, so the loop can finish without
  // reaching its own check. Without this test a listing cut short would pass as complete.
  if (ec) return std::unexpected(ec);
  std::stable_sort(listing.files.begin(), listing.files.end(),
                   [](const sheet::SheetEntry& a, const sheet::SheetEntry& b) { return sheet::path_less(a.path, b.path); });
  std::stable_sort(listing.folders.begin(), listing.folders.end(),
                   [](const sheet::SheetFolder& a, const sheet::SheetFolder& b) { return sheet::path_less(a.path, b.path); });
  return listing;
}

// An unreadable folder and one without raw files both give none. The whole folder is listed and
// its subfolders counted to find one path, so the cost grows with the folder.
std::optional<fs::path> first_frame_in_folder(const fs::path& folder) {
  auto listing = open_folder(folder);
  if (!listing || listing->files.empty()) return std::nullopt;
  return std::move(listing->files.front().path);
}

presets::OpenFileRequest open_picture_request(const std::optional<fs::path>& folder,
                                              const std::optional<fs::path>& current) {
  presets::OpenFileRequest request;
  request.title = "Open";
  if (folder && !folder->empty()) request.folder = *folder;
  if (current) {
    // The name is left out when it is empty or not UTF-8; the dialog then opens without a
    // proposal.
    const std::string name = current->filename().native();
    if (!name.empty() && valid_utf8(name)) request.file_name = name;
  }
  request.filters.push_back({"RAW", std::vector<std::string>(RAW_EXTENSIONS.begin(), RAW_EXTENSIONS.end())});
  request.filters.push_back({"Image", std::vector<std::string>(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end())});
  return request;
}

}  // namespace talvane::app
