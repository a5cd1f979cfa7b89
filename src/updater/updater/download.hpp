#pragma once
// Downloads that are checked before anything uses them: streamed into a file through a
// fixed buffer while their SHA-256 is computed, refused once they grow past the size
// the signed manifest gives, and kept only when size and digest both match. A download
// that fails or does not match is deleted.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "updater/files.hpp"
#include "util/result.hpp"

namespace talvane::updater {

class HttpClient;

inline constexpr std::string_view CANCELLED_TEXT = "Update cancelled";

// What the signed manifest says a download is.
struct ExpectedFile {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// The actions named in the failure texts of one kind of download.
struct DownloadTexts {
  std::string_view fetch;   // "Failed to download update"
  std::string_view status;  // "Download failed with status"
};

struct DownloadWatch {
  std::function<void(std::uint64_t downloaded)> progress;  // after every chunk written
  std::function<bool()> cancelled;                          // stops the download when true
};

// GETs `url` into `path` (created anew, for the user alone). Fails with "{fetch}: {}",
// "{status}: {}", "Failed to create temp file: {}", "Failed to read download: {}",
// "Failed to write temp file: {}", "Failed to verify download: {}", "Checksum
// mismatch!\nExpected: {}\nGot: {}" or CANCELLED_TEXT.
Status download_file(HttpClient& client, std::string_view url, const std::filesystem::path& path,
                     const ExpectedFile& expected, const DownloadTexts& texts, const DownloadWatch& watch);

// Opens the downloaded file without following links and checks it again, through the
// open descriptor, just before it is installed: a regular file of the expected size and
// digest, given back open at its start. A mismatch deletes the file.
Result<UniqueFd> open_verified(const std::filesystem::path& path, const ExpectedFile& expected);

}  // namespace talvane::updater
