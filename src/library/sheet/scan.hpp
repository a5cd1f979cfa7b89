#pragma once
// The folder scan: turns each file of the contact sheet's listing into the picture's
// identity, capture facts, rating and look, and sends them back one file at a time as
// they are ready. A file whose size and modification time match what "paths" remembers
// is not read again: its identity comes from the memo and its facts from "facts".
// Otherwise the file is read and hashed, and its memo and facts are stored together in
// one transaction. The rating and look come from "frames", asked only when the filter
// says the picture may have a record; a record that does not read is set aside and the
// picture comes as new.
//
// A file that fails is logged (target `talvane::sheet::scan`) as its listed path, ": "
// and the error, and nothing is sent for it; the scan goes on with the next one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/records.hpp"
#include "util/channel.hpp"

namespace talvane::sheet {

using catalogue::Catalogue;
using catalogue::CatalogueResult;
using catalogue::FrameId;
using catalogue::Look;
using catalogue::Rating;

struct ScanResult {
  FrameId id;
  std::optional<std::int64_t> captured;
  std::optional<std::string> lens;
  std::optional<Look> look;
  Rating rating = Rating::Unrated;
  std::size_t index = 0;  // in the file list
};

// One file: what the scan sends for it, or why it failed.
CatalogueResult<ScanResult> scan_file(Catalogue& catalogue, const std::filesystem::path& path, std::size_t index);

// Returns after the last file, at the first file it meets with `cancel` set, or when the
// receiving end is gone.
void scan_folder(std::span<const std::filesystem::path> files, const std::atomic<bool>& cancel, Catalogue& catalogue,
                 const Sender<ScanResult>& results);

struct SheetScan {
  Receiver<ScanResult> results;
  std::shared_ptr<std::atomic<bool>> cancel;  // set it, or drop `results`, to stop the scan
};

// Starts the detached thread "contact-sheet-scan" over a copy of the paths; the program
// stops when the thread cannot be started.
SheetScan spawn_sheet_scan(std::vector<std::filesystem::path> files, std::shared_ptr<Catalogue> catalogue);

}  // namespace talvane::sheet
