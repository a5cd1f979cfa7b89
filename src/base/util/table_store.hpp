#pragma once
// Tables of f32 values that take long to compute, kept between runs of the program in a
// folder of the user's cache, one file per table. A file is written whole through the
// atomic writer (private to the user) and checked completely when it is read: its magic,
// size, key, the program that wrote it and a checksum of everything before it. A file
// that is missing, written by another build of the program (the GNU build ID of the
// running executable is part of every file), or damaged is not used; the caller computes
// the table and stores it again. The store is off until the program's entry gives it a
// folder, and it is never needed for a correct result. It is bounded: every store removes
// the files of least recent use (written or read) beyond TABLE_STORE_BUDGET bytes.
//
// File layout (little-endian): "TLVTABL1", key (u64), program (u64), tag (u64), value
// count (u64), the values (f32 each), XXH3-128 of all the bytes before it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace talvane {

// $XDG_CACHE_HOME/talvane when that is an absolute path, else ~/.cache/talvane; none
// without a home folder.
std::optional<std::filesystem::path> user_cache_folder();

// The fingerprint of the running program's GNU build ID, or none when it carries none.
std::optional<std::uint64_t> program_fingerprint();

// The process-wide folder of the store; none (the default) switches it off.
void set_table_store_folder(std::optional<std::filesystem::path> folder);
std::optional<std::filesystem::path> table_store_folder();

struct StoredTable {
  std::uint64_t tag = 0;  // a value the writer keeps beside the table
  std::vector<float> values;
};

// The file of table `key` of a kind ("spectral-exposure"), in `folder`.
std::filesystem::path stored_table_path(const std::filesystem::path& folder, std::string_view kind,
                                        std::uint64_t key);

// The file's table when it is sound, holds `count` values and was written for `key` by
// `program`.
std::optional<StoredTable> read_stored_table(const std::filesystem::path& file, std::uint64_t key,
                                             std::uint64_t program, std::size_t count);
Status write_stored_table(const std::filesystem::path& file, std::uint64_t key, std::uint64_t program,
                          std::uint64_t tag, std::span<const float> values);

// What the store's folder keeps: the tables used most recently, up to this many bytes.
inline constexpr std::uintmax_t TABLE_STORE_BUDGET = std::uintmax_t{64} << 20;

// Removes the store's files ("<kind>-<key>.bin") from `folder`, least recently used first
// (by modification time), until those left hold at most `budget` bytes; `keep` stays
// whatever its size. Other files are left alone, and a file that cannot be removed is
// passed over.
void prune_table_store(const std::filesystem::path& folder, std::uintmax_t budget, const std::filesystem::path& keep);

// The two above through the process-wide folder (made when missing) and this program's
// fingerprint: none, and nothing written, while the store is off or the program has no
// build ID. A table read is marked as used; a table stored prunes the folder to the
// budget.
std::optional<StoredTable> load_table(std::string_view kind, std::uint64_t key, std::size_t count);
Status store_table(std::string_view kind, std::uint64_t key, std::uint64_t tag, std::span<const float> values);

}  // namespace talvane
