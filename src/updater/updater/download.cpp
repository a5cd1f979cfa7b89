/*
 * Streams a download into a file while hashing it, keeps the file only when size and digest match,
 * and can later reopen it for a second check. The callbacks handed to HttpClient share the file,
 * the hash, the byte count and the reason for a refusal. Once get returns, that reason is looked
 * at first, then cancellation, transport errors, the status, the closing of the file and last the
 * size and digest. A failure at any of these points goes through discard, which removes what was
 * written.
 */
#include "updater/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "updater/http.hpp"
#include "updater/libraries.hpp"
#include "updater/sha256.hpp"

namespace talvane::updater {

namespace {

// Writes all of `bytes`, retrying writes the system interrupted.
Status write_all(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) return fail("failed to write whole buffer");
    // write may take fewer bytes than it was given, so the loop goes on with the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::string too_large(std::uint64_t size) {
  return fmt::format("Failed to verify download: larger than the expected {} bytes", size);
}

std::string size_mismatch(std::uint64_t size, const ExpectedFile& expected) {
  return fmt::format("Failed to verify download: {} bytes received, {} expected", size, expected.size);
}

Status check_size_and_digest(std::uint64_t size, std::string_view digest, const ExpectedFile& expected) {
  // Size comes first, so a download cut short is reported with its byte counts and not as a
  // checksum mismatch.
  if (size != expected.size) return fail(size_mismatch(size, expected));
  if (digest != expected.sha256)
    return fail(fmt::format("Checksum mismatch!\nExpected: {}\nGot: {}", expected.sha256, digest));
  return {};
}

}  // namespace

Status download_file(HttpClient& client, std::string_view url, const std::filesystem::path& path,
                     const ExpectedFile& expected, const DownloadTexts& texts, const DownloadWatch& watch) {
  // The digest's library before the transfer: without it no download could be checked.
  if (const Result<CryptoApi>& api = crypto_api(); !api) return fail(api.error());
  UniqueFd file;
  // Set only once open has succeeded, so discard leaves the path alone when this call opened
  // nothing there.
  bool created = false;
  Sha256 sha;
  std::uint64_t downloaded = 0;
  std::optional<std::string> refused;  // why the sink stopped the transfer
  auto cancelled = [&] { return watch.cancelled && watch.cancelled(); };

  HttpSink sink;
  sink.head = [&](const HttpHead& head) {
    // refused stays empty here, so the status itself is reported after the transfer.
    if (!is_success(head.status)) return false;
    // A stated length that is too large ends the transfer before a file is made. The length may be
    // absent, so the chunks are counted as well.
    if (head.content_length && *head.content_length > expected.size) {
      refused = too_large(expected.size);
      return false;
    }
    // O_NOFOLLOW makes open fail on a symbolic link at path instead of truncating the link's
    // target.
    file = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
      refused = fmt::format("Failed to create temp file: {}", std::strerror(errno));
      return false;
    }
    created = true;
    return true;
  };
  sink.chunk = [&](std::span<const char> chunk) {
    if (cancelled()) {
      refused = std::string(CANCELLED_TEXT);
      return false;
    }
    // downloaded never exceeds expected.size, so the subtraction cannot wrap. With 100 bytes
    // expected and 90 received, a chunk of 11 is refused before any of it is written.
    if (chunk.size() > expected.size - downloaded) {
      refused = too_large(expected.size);
      return false;
    }
    if (Status written = write_all(file.get(), chunk); !written) {
      refused = fmt::format("Failed to write temp file: {}", written.error());
      return false;
    }
    // Hash and count move on only after the whole chunk is written, so both describe what went
    // into the file.
    sha.update(chunk);
    downloaded += chunk.size();
    if (watch.progress) watch.progress(downloaded);
    return true;
  };
  sink.cancelled = cancelled;

  const std::expected<HttpHead, HttpFailure> got = client.get(url, sink);
  auto discard = [&](std::string message) -> Status {
    file.reset();
    if (created) ::unlink(path.c_str());
    return fail(std::move(message));
  };
  // Comes before the result of get, because the callback that stopped the transfer knows the exact
  // reason.
  if (refused) return discard(std::move(*refused));
  // A cancel that arrives after the last chunk still discards the file.
  if (cancelled()) return discard(std::string(CANCELLED_TEXT));
  if (!got) {
    if (got.error().after_head) return discard(fmt::format("Failed to read download: {}", got.error().text));
    return discard(fmt::format("{}: {}", texts.fetch, got.error().text));
  }
  if (!is_success(got->status)) return discard(fmt::format("{}: {}", texts.status, status_text(got->status)));
  // Closing can report a write error that write itself did not, so it has to succeed before the
  // download counts as written.
  if (Status closed = file.close(); !closed) return discard(fmt::format("Failed to write temp file: {}", closed.error()));
  if (Status matches = check_size_and_digest(downloaded, sha.hex(), expected); !matches)
    return discard(matches.error());
  return {};
}

Result<UniqueFd> open_verified(const std::filesystem::path& path, const ExpectedFile& expected) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return fail(fmt::format("Failed to verify download: {}", std::strerror(errno)));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(fmt::format("Failed to verify download: {}", std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("Failed to verify download: {} is not a file", path.string()));
  // Deletes the file only when its size or digest is wrong; a failure to open, stat or read it
  // leaves it in place.
  auto mismatch = [&](std::string text) -> Result<UniqueFd> {
    ::unlink(path.c_str());
    return fail(std::move(text));
  };
  // This cheap test spares hashing a file that cannot match.
  if (static_cast<std::uint64_t>(st.st_size) != expected.size)
    return mismatch(size_mismatch(static_cast<std::uint64_t>(st.st_size), expected));
  Result<FileDigest> read = digest_of(file.get());
  if (!read) return fail(fmt::format("Failed to verify download: {}", read.error()));
  // The size is compared again as counted while reading, since the file may have changed after
  // fstat.
  if (Status matches = check_size_and_digest(read->size, read->sha256, expected); !matches)
    return mismatch(matches.error());
  return file;  // still at its start: the digest was read with pread
}

}  // namespace talvane::updater
