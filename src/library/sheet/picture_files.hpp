#pragma once
// Which files the window takes as pictures, the open dialog's filters, and the listing of
// a folder for the contact sheet: its raw files and a row for each subfolder.
//
// Extensions are matched byte for byte, all lower or all upper case ("NEF", "nef", never
// "Nef"). The contact sheet lists raw files only.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "presets/file_dialogs.hpp"
#include "sheet/sheet.hpp"

namespace talvane::app {

// The 26 raw extensions, each followed by its upper-case form.
extern const std::array<std::string_view, 52> RAW_EXTENSIONS;
// "png", "PNG", "jpg", "JPG", "jpeg", "JPEG", "tif", "TIF", "tiff", "TIFF".
extern const std::array<std::string_view, 10> IMAGE_EXTENSIONS;

// The part of the last component after its last dot; none for a name without one, a
// hidden name whose only dot leads (".nef"), "..", the root, or bytes that are not UTF-8.
std::optional<std::string_view> picture_extension(const std::filesystem::path& path);

bool is_raw(const std::filesystem::path& path);
bool is_supported(const std::filesystem::path& path);

struct FolderListing {
  std::filesystem::path folder;
  std::vector<sheet::SheetEntry> files;  // placeholders, by path
  std::vector<sheet::SheetFolder> folders;
};

// The folder's raw files and subfolders, each list sorted by path component by
// component, bytes compared (so "B.NEF" before "a.nef"). An unreadable folder or entry
// fails the listing; an unreadable subfolder only counts nothing.
std::expected<FolderListing, std::error_code> open_folder(const std::filesystem::path& folder);

// The first picture of the folder's listing, or none.
std::optional<std::filesystem::path> first_frame_in_folder(const std::filesystem::path& folder);

// The dialog that opens a picture: starting in `folder`, proposing the current picture's
// file name when it is text, with the "RAW" and "Image" filters.
presets::OpenFileRequest open_picture_request(const std::optional<std::filesystem::path>& folder,
                                              const std::optional<std::filesystem::path>& current);

}  // namespace talvane::app
