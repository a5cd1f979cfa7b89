/*
 * Finds the program file in an unpacked release and puts it in place of the installed one.
 * replace_binary drives the work: find_binary walks the tree, the file found is matched to the
 * extraction's record of it, and the old and new programs are then copied in turn. Both copies run
 * copy_checked as the callback of write_file_atomically, so a copy whose size or digest is wrong
 * reports failure from inside the write. The backup must succeed before the program's path is
 * written.
 */
#include "updater/replace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "json/utf8.hpp"
#include "updater/files.hpp"
#include "updater/sha256.hpp"
#include "util/atomic_file.hpp"

namespace talvane::updater {

namespace fs = std::filesystem;

namespace {

// Compares the paths as text only, so both must be canonical already. With root /t/a, the path
// /t/a/bin gives "bin" and is inside, /t/b gives "../b" and is outside, and the root itself gives
// "." and does not count.
bool is_inside(const fs::path& path, const fs::path& root) {
  const fs::path rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

bool names_binary(const std::string& file_name, std::string_view name) {
  return file_name == name || file_name == std::string(name) + ".exe";
}

// A regular file, or a link that leads to one inside `root`.
bool is_binary_file(const fs::directory_entry& entry, const fs::path& root) {
  std::error_code ec;
  // symlink_status does not follow a link, which lets the link case be told apart and held to the
  // stricter test below.
  const fs::file_status status = entry.symlink_status(ec);
  if (ec) return false;
  if (fs::is_regular_file(status)) return true;
  if (!fs::is_symlink(status)) return false;
  // canonical resolves the whole chain of links, so a link cannot leave the tree by way of a
  // second one. It fails on a dangling link, which is then not a match.
  const fs::path target = fs::canonical(entry.path(), ec);
  return !ec && is_inside(target, root) && fs::is_regular_file(target, ec);
}

std::optional<fs::path> search(const fs::path& folder, std::span<const std::string_view> names, const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::directory_entry& entry = *it;
    const std::string file_name = entry.path().filename().string();
    if (json::utf8_error(file_name)) return std::nullopt;
    // The names are tried against one entry at a time, so between two matching files the folder's
    // listing order decides, not the order of the names.
    for (std::string_view name : names)
      if (names_binary(file_name, name) && is_binary_file(entry, root)) return entry.path();
    std::error_code type_ec;
    // A folder that is itself called "talvane" fails the file test above and is entered here, so
    // talvane/talvane is found. Not following links keeps the recursion inside the tree and free
    // of cycles.
    const fs::file_status status = entry.symlink_status(type_ec);
    if (!type_ec && fs::is_directory(status) && entry.path().extension() != ".app")
      if (std::optional<fs::path> found = search(entry.path(), names, root)) return found;
  }
  return std::nullopt;
}

// Copies the file at `from` through `out`, then reads the copy back through its
// descriptor: it must have the size and digest of `expected`.
Status copy_checked(const fs::path& from, std::FILE* out, const UnpackedFile& expected) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(from.c_str(), "rb"), &std::fclose);
  if (!in) return fail(fmt::format("cannot read {}: {}", from.string(), std::strerror(errno)));
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in.get());
    if (n > 0 && std::fwrite(buffer, 1, n, out) != n)
      return fail(fmt::format("cannot write: {}", std::strerror(errno)));
    // A short read means end of file or an error, and ferror after the loop tells which. A file of
    // exactly 65536 bytes takes a second round that reads 0.
    if (n < sizeof buffer) break;
  }
  if (std::ferror(in.get())) return fail(fmt::format("cannot read {}: {}", from.string(), std::strerror(errno)));
  // The digest is read through the descriptor, which does not see bytes still in the stdio buffer,
  // so they must be flushed first.
  if (std::fflush(out) != 0) return fail(fmt::format("cannot write: {}", std::strerror(errno)));
  // digest_of reads with pread from offset 0, so `out` must be open for reading as well as
  // writing, and its file position does not move.
  const Result<FileDigest> copied = digest_of(::fileno(out));
  if (!copied) return fail(fmt::format("cannot read the copy back: {}", copied.error()));
  if (copied->size != expected.size)
    return fail(fmt::format("the copy of {} has {} bytes, not {}", from.string(), copied->size, expected.size));
  if (copied->sha256 != expected.sha256)
    return fail(fmt::format("the copy of {} has SHA-256 {}, not {}", from.string(), copied->sha256, expected.sha256));
  return {};
}

// The size and digest of the file at `path`.
Result<UnpackedFile> file_digest(const fs::path& path) {
  // Gives the same type as the extraction's records, so that copy_checked can test the backup just
  // as it tests the new program.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(std::strerror(errno));
  Result<FileDigest> read = digest_of(fd.get());
  if (!read) return fail(read.error());
  return UnpackedFile{read->size, std::move(read->sha256)};
}

}  // namespace

std::optional<fs::path> find_binary(const fs::path& folder, std::span<const std::string_view> names) {
  std::error_code ec;
  // The tree is walked from its canonical path because is_inside compares link targets with it as
  // text. The path returned therefore starts with the canonical folder, which may differ from the
  // one passed in.
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  return search(root, names, root);
}

fs::path backup_path(const fs::path& program) {
  fs::path backup = program;
  // Both "talvane" and "talvane.bin" give "talvane.backup". A program already called
  // "talvane.backup" would be its own backup, so it gets "talvane.backup.backup".
  backup.replace_extension("backup");
  if (backup == program) backup += ".backup";
  return backup;
}

Status replace_binary(const fs::path& extracted, const UnpackedFiles& unpacked, const fs::path& program) {
  const std::optional<fs::path> found = find_binary(extracted, BINARY_NAMES);
  if (!found) return fail("Could not find binary in update archive");
  std::error_code found_ec, root_ec;
  // The extraction's records are looked up by the path of the real file relative to the root. If a
  // link "talvane" leads to "bin/talvane", the key is "bin/talvane".
  const fs::path file = fs::canonical(*found, found_ec);
  const fs::path root = fs::canonical(extracted, root_ec);
  const auto release = unpacked.find(file.lexically_relative(root));
  // This test must come before release->second is used below, since it also rules out the end
  // iterator.
  if (found_ec || root_ec || release == unpacked.end())
    return fail(fmt::format("Failed to install new binary: {} is not a file the archive unpacked", found->string()));

  const fs::path backup = backup_path(program);
  std::error_code ec;
  // An error here, such as there being no old backup, is ignored; the next call overwrites ec.
  fs::remove(backup, ec);
  const fs::perms program_mode = fs::status(program, ec).permissions();
  if (ec) return fail(fmt::format("Failed to backup current binary: {}", ec.message()));
  // The digest is taken before the copy, so a program file that changes in between makes the
  // backup fail instead of being kept half old and half new.
  const Result<UnpackedFile> old = file_digest(program);
  if (!old) return fail(fmt::format("Failed to backup current binary: {}", old.error()));
  if (Status copied = write_file_atomically(
          backup, [&](std::FILE* out) { return copy_checked(program, out, *old); }, program_mode);
      !copied)
    return fail(fmt::format("Failed to backup current binary: {}", copied.error()));

  // On failure the program is untouched and its backup stays beside it.
  constexpr fs::perms installed_mode = static_cast<fs::perms>(0755);
  // The expected values come from the extraction, so a file altered in the folder since then is
  // refused here.
  if (Status installed = write_file_atomically(
          program, [&](std::FILE* out) { return copy_checked(*found, out, release->second); }, installed_mode);
      !installed)
    return fail(fmt::format("Failed to install new binary: {}", installed.error()));
  // The new program is already in place, so a backup that cannot be removed does not turn the
  // result into a failure.
  fs::remove(backup, ec);
  return {};
}

bool is_temporary_copy(std::string_view name, std::string_view target_name) {
  // The temporary name of write_file_atomically: its prefix + 6 characters.
  const std::string prefix = temporary_name_prefix(target_name);
  // Exactly six characters must follow the prefix. Returning here also keeps the substr below
  // within the name, as it throws when its start lies past the end.
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  return std::ranges::all_of(name.substr(prefix.size()), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

}  // namespace talvane::updater
