#pragma once
// The enlarger's neutral filtration: for each paper, enlarger lamp and film, the yellow,
// magenta and cyan filter values (CC) that print a grey neutral. The table is a JSON
// document paper → illuminant → film → [Y, M, C]. The calibration tool patches the editable
// copy NEUTRAL_FILTER_FILE under the working directory, which renders never read. Renders
// read the copy built into the program and, before it, the table put in use: the one the
// window's filter save keeps in the user's data folder, so that a saved correction prints
// at once.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace talvane::json {
class Value;
}

namespace talvane::film_simulation {

inline constexpr std::string_view NEUTRAL_FILTER_FILE = "data/enlarger_neutral_ymc_filters.json";
// What a pair without an entry prints with.
inline constexpr std::array<float, 3> DEFAULT_NEUTRAL_FILTERS{30.1f, 30.1f, 0.0f};

// The bytes of the built-in table.
std::string_view builtin_neutral_filter_table();

// The file name of the table the window's filter save keeps in the user's data folder.
inline constexpr std::string_view SAVED_NEUTRAL_FILTER_FILE = "enlarger_neutral_ymc_filters.json";

// A saved table larger than this is not read: the built-in one holds 128 entries in 11 KB,
// and an entry for every paper, illuminant and film of the library stays below 1 MB.
inline constexpr std::uint64_t MAX_NEUTRAL_FILTER_FILE_BYTES = std::uint64_t{4} << 20;

// Puts the table at `path` in use for every later lookup of the process, in front of the
// built-in one; a missing file leaves only the built-in table in use. Of the table only
// the entries that read are used: three numbers within 0 to 200 CC, as the filter save
// writes them. Each other is returned, "paper/illuminant/film: why" (a paper or lamp that
// is no object: its name and why), and its pairs print with the built-in filters. A file
// that cannot be read or parsed, holds no object, or is larger than
// MAX_NEUTRAL_FILTER_FILE_BYTES, fails with its reason and changes nothing.
Result<std::vector<std::string>> use_neutral_filter_table(const std::filesystem::path& path);
// Only the built-in table from now on.
void use_builtin_neutral_filters();

// Puts the table that the window's filter save keeps in `data_folder` in use for every
// render of the process (only the built-in table without a folder), logs what of it did
// not read and keeps that for neutral_filter_notice. A table that does not read at all
// leaves only the built-in table in use, and is the failure.
Status use_saved_neutral_filters(const std::optional<std::filesystem::path>& data_folder);

// What the saved table put in use did not read, in a sentence for the window; empty when
// it read whole, or when none is in use.
std::string neutral_filter_notice();

// The entry of the table in use for the three stock and lamp names, else the built-in
// entry; none in either (or a built-in table that does not parse) prints two warning lines
// to standard error and gives the default.
std::array<float, 3> lookup_neutral_filters(std::string_view paper, std::string_view illuminant,
                                            std::string_view film);

// Writes [Y, M, C] rounded to four decimals into the editable table at `path` and
// returns the values as given.
Result<std::array<float, 3>> store_neutral_filters(std::string_view paper, std::string_view illuminant,
                                                   std::string_view film, const std::array<float, 3>& values,
                                                   const std::filesystem::path& path = NEUTRAL_FILTER_FILE);

// Adds the adjustments to the editable table's entry (or to the default), clamps each to
// [0, 200] CC, stores the result rounded and returns it unrounded.
Result<std::array<float, 3>> save_filter_adjustments(std::string_view paper, std::string_view illuminant,
                                                     std::string_view film, const std::array<float, 3>& adjustments,
                                                     const std::filesystem::path& path = NEUTRAL_FILTER_FILE);

// The entry as a JSON array; a value that is not finite is null.
json::Value serialize_neutral_entry(const std::array<double, 3>& values);

// The table's written form: keys in ascending byte order, two-space indentation, one
// member or element per line, no newline after the last brace.
Result<std::string> write_neutral_filter_table(const json::Value& table);

// The key under which the render worker memoises filtrations; `thread` names the worker
// that solved a scene-light filtration, in the memo of solved ones only.
struct NeutralFilterKey {
  std::string film;
  std::string paper;
  std::string enlarger_illuminant;
  std::string scene_light;
  std::optional<std::uint64_t> thread;
  friend bool operator==(const NeutralFilterKey&, const NeutralFilterKey&) = default;
};

}  // namespace talvane::film_simulation
