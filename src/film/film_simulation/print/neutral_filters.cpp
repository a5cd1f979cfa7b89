/*
 * Finds and edits the filter values that print grey neutral for a paper, lamp and film. Lookups
 * try a process-wide table first, then the JSON built into the program, then a fixed default. That
 * process-wide table is loaded from a file, checked entry by entry, and swapped in under a mutex
 * together with the messages about what did not read. The two saving functions take a separate
 * path: they read a JSON file, change one entry and write the whole document back. They do not
 * touch the table in use, so a lookup sees a saved value only after the file is loaded again.
 */
#include "film_simulation/print/neutral_filters.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <expected>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "embedded/neutral_filter_table.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "logging/logging.hpp"
#include "util/atomic_file.hpp"
#include "util/regular_file.hpp"

namespace talvane::film_simulation {

namespace {

void print_default_warning(const std::string& message) {
  const auto& d = DEFAULT_NEUTRAL_FILTERS;
  std::fputs(fmt::format("Warning: {}\n", message).c_str(), stderr);
  std::fputs(fmt::format("Using default neutral filters: Y={}, M={}, C={} CC\n", d[0], d[1], d[2]).c_str(), stderr);
}

// The lenient reader, for the built-in and the editable table: it takes the first three numbers,
// ignores further elements and checks no range, unlike checked_entry. A null pointer is accepted,
// so the result of find_entry can be passed straight in.
std::optional<std::array<float, 3>> entry_values(const json::Value* entry) {
  if (entry == nullptr) return std::nullopt;
  const json::Array* a = entry->if_array();
  if (a == nullptr || a->size() < 3) return std::nullopt;
  std::array<float, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Number* n = (*a)[i].if_number();
    if (n == nullptr) return std::nullopt;
    out[i] = static_cast<float>(n->as_double());
  }
  return out;
}

// Walks the three levels and gives null as soon as one is missing or is not an object. The result
// points into `table`, which must outlive it.
const json::Value* find_entry(const json::Value& table, std::string_view paper, std::string_view illuminant,
                              std::string_view film) {
  const json::Object* root = table.if_object();
  const json::Value* p = root ? root->find(paper) : nullptr;
  const json::Object* po = p ? p->if_object() : nullptr;
  const json::Value* i = po ? po->find(illuminant) : nullptr;
  const json::Object* io = i ? i->if_object() : nullptr;
  return io ? io->find(film) : nullptr;
}

Result<json::Value> read_table(const std::filesystem::path& path) {
  const Result<std::string> text = read_regular_file(path, MAX_NEUTRAL_FILTER_FILE_BYTES);
  if (!text) return fail(fmt::format("Failed to read filter database: {}", text.error()));
  auto table = json::parse(*text);
  if (!table) return fail(fmt::format("Failed to parse filter database: {}", table.error()));
  return std::move(*table);
}

// Widening to double before rounding gives the JSON short decimals: 30.1f is about 30.1000004 as a
// double, scales to 301000.004, rounds to 301000 and comes back as 30.1.
double round_to_four_decimals(float v) { return std::round(static_cast<double>(v) * 10000.0) / 10000.0; }

// Sets table[paper][illuminant][film], creating the two objects on the way, and writes
// the whole table back; the file stays as it was on any failure.
Status put_entry(json::Value table, std::string_view paper, std::string_view illuminant, std::string_view film,
                 const std::array<float, 3>& values, const std::filesystem::path& path) {
  json::Object* root = table.if_object();
  if (root == nullptr) return fail("Failed to update filter database: the document is not an object");
  // A missing level is created as null by the lookup and then turned into an object. A level that
  // holds some other value is refused, so that it is not overwritten. All edits go to the by-value
  // `table`, and an early return drops them.
  json::Value& p = (*root)[paper];
  if (p.is_null()) p = json::Object{};
  json::Object* po = p.if_object();
  if (po == nullptr) return fail(fmt::format("Failed to update filter database: '{}' is not an object", paper));
  json::Value& i = (*po)[illuminant];
  if (i.is_null()) i = json::Object{};
  json::Object* io = i.if_object();
  if (io == nullptr)
    return fail(fmt::format("Failed to update filter database: '{}/{}' is not an object", paper, illuminant));
  io->insert_or_assign(std::string(film),
                       serialize_neutral_entry({round_to_four_decimals(values[0]), round_to_four_decimals(values[1]),
                                                round_to_four_decimals(values[2])}));
  // The text is complete before the file is touched, so a table that fails to serialise never
  // reaches the disk.
  auto text = write_neutral_filter_table(table);
  if (!text) return fail(fmt::format("Failed to serialize filter database: {}", text.error()));
  if (auto written = write_file_atomically(path, *text, NewFile::Shared, AtLink::Replace); !written)
    return fail(fmt::format("Failed to write filter database: {}", written.error()));
  return {};
}

// The filter values of (paper, illuminant, film).
using FilterTable = std::map<std::tuple<std::string, std::string, std::string>, std::array<float, 3>>;

// The entries of a table that read, and why each other did not.
struct ReadEntries {
  FilterTable values;
  std::vector<std::string> unread;
};

// Three numbers within what the filter save writes.
std::expected<std::array<float, 3>, std::string> checked_entry(const json::Value& entry) {
  const json::Array* a = entry.if_array();
  if (a == nullptr || a->size() < 3) return std::unexpected("not three numbers");
  std::array<float, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Number* n = (*a)[i].if_number();
    if (n == nullptr) return std::unexpected("not three numbers");
    const double v = n->as_double();
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected as well. Both ends are allowed: 200 passes, 200.5 is reported as "200.5 CC is
    // outside 0 to 200".
    if (!(v >= 0.0 && v <= 200.0)) return std::unexpected(fmt::format("{:g} CC is outside 0 to 200", v));
    out[i] = static_cast<float>(v);
  }
  return out;
}

// Only a root that is not an object fails the whole read; a bad branch is noted and skipped while
// its siblings are kept. For {"A": 5, "B": {"L": {"F": [30, 40, 0], "G": [30, 40]}}} the values
// hold (B, L, F), and unread holds "A: not an object" and "B/L/G: not three numbers".
Result<ReadEntries> read_entries(const json::Value& table) {
  const json::Object* root = table.if_object();
  if (root == nullptr) return fail("Failed to read filter database: the document is not an object");
  ReadEntries out;
  for (const auto& [paper, lamps] : *root) {
    const json::Object* by_lamp = lamps.if_object();
    if (by_lamp == nullptr) {
      out.unread.push_back(fmt::format("{}: not an object", paper));
      continue;
    }
    for (const auto& [illuminant, films] : *by_lamp) {
      const json::Object* by_film = films.if_object();
      if (by_film == nullptr) {
        out.unread.push_back(fmt::format("{}/{}: not an object", paper, illuminant));
        continue;
      }
      for (const auto& [film, entry] : *by_film) {
        auto values = checked_entry(entry);
        if (values)
          out.values.insert_or_assign({paper, illuminant, film}, *values);
        else
          out.unread.push_back(fmt::format("{}/{}/{}: {}", paper, illuminant, film, values.error()));
      }
    }
  }
  return out;
}

// The table put in use in front of the built-in one (none: the built-in table alone), and
// what of the saved table did not read.
struct TableInUse {
  // Guards the three fields below, which change together. The table itself is const once
  // published, so it may be read without the lock by whoever holds a shared_ptr to it.
  std::mutex mutex;
  std::shared_ptr<const FilterTable> table;
  std::vector<std::string> unread;
  std::string failure;  // why the saved table did not read at all
};

TableInUse& table_in_use() {
  // Built on first use, which the language makes safe between threads, and shared by the whole
  // process.
  static TableInUse in_use;
  return in_use;
}

std::optional<std::array<float, 3>> in_use_entry(std::string_view paper, std::string_view illuminant,
                                                 std::string_view film) {
  std::shared_ptr<const FilterTable> table;
  {
    TableInUse& in_use = table_in_use();
    std::lock_guard lock(in_use.mutex);
    // Only the pointer is copied under the lock. The search then runs unlocked, and the copy keeps
    // this table alive even if another thread swaps in a new one meanwhile.
    table = in_use.table;
  }
  if (!table) return std::nullopt;
  const auto it = table->find({std::string(paper), std::string(illuminant), std::string(film)});
  if (it == table->end()) return std::nullopt;
  return it->second;
}

void set_table_in_use(std::shared_ptr<const FilterTable> table, std::vector<std::string> unread,
                      std::string failure) {
  TableInUse& in_use = table_in_use();
  // One lock covers all three assignments, so neutral_filter_notice cannot see the messages of one
  // load mixed with those of another.
  std::lock_guard lock(in_use.mutex);
  in_use.table = std::move(table);
  in_use.unread = std::move(unread);
  in_use.failure = std::move(failure);
}

const auto& log() {
  static const auto logger = logging::logger("talvane::neutral_filters");
  return logger;
}

}  // namespace

Result<std::vector<std::string>> use_neutral_filter_table(const std::filesystem::path& path) {
  std::error_code error;
  const bool present = std::filesystem::exists(path, error);
  // A file that is merely missing gives false without an error; an error means that the path could
  // not be examined, and the table in use stays.
  if (error) return fail(fmt::format("Failed to read filter database: {}", error.message()));
  std::shared_ptr<const FilterTable> table;
  std::vector<std::string> unread;
  if (present) {
    auto read = read_table(path);
    if (!read) return fail(read.error());
    auto entries = read_entries(*read);
    if (!entries) return fail(entries.error());
    table = std::make_shared<const FilterTable>(std::move(entries->values));
    unread = std::move(entries->unread);
  }
  // Reached only when everything has succeeded, which is why a failed load changes nothing.
  // Without a file, `table` is still null and lookups go to the built-in one. `unread` is copied
  // here because it is also returned.
  set_table_in_use(std::move(table), unread, "");
  return unread;
}

void use_builtin_neutral_filters() { set_table_in_use(nullptr, {}, ""); }

Status use_saved_neutral_filters(const std::optional<std::filesystem::path>& data_folder) {
  // An empty path counts as no folder; joined with the file name it would point into the working
  // directory.
  if (!data_folder || data_folder->empty()) {
    use_builtin_neutral_filters();
    return {};
  }
  const std::filesystem::path table = *data_folder / SAVED_NEUTRAL_FILTER_FILE;
  const auto used = use_neutral_filter_table(table);
  if (!used) {
    // The failed load left the previous table in place, so it is dropped here. The reason is
    // stored with it, which use_builtin_neutral_filters would have cleared.
    set_table_in_use(nullptr, {}, used.error());
    log()->warn("{}: {}; the built-in neutral filters print", table.string(), used.error());
    return fail(used.error());
  }
  // Entries that did not read are logged but do not make the call fail, since the rest of the
  // table is in use.
  if (!used->empty())
    log()->warn("{}: {} of its entries did not read, and print with the built-in neutral filters: {}",
                table.string(), used->size(), fmt::join(*used, "; "));
  return {};
}

std::string neutral_filter_notice() {
  TableInUse& in_use = table_in_use();
  std::lock_guard lock(in_use.mutex);
  // A failure of the whole table comes first, as there is then no list of single entries to
  // report.
  if (!in_use.failure.empty())
    return fmt::format("The saved neutral filters did not read ({}); every pair prints with the built-in filters.",
                       in_use.failure);
  if (in_use.unread.empty()) return {};
  // The log names them all; the notice the first few.
  constexpr std::size_t kNamed = 3;
  const std::size_t named = std::min(in_use.unread.size(), kNamed);
  // The span looks into the shared vector, so the text must be built while the lock is held. With
  // five unread entries it names three and adds "; and 2 more".
  const std::span<const std::string> first(in_use.unread.data(), named);
  const std::string more =
      in_use.unread.size() > named ? fmt::format("; and {} more", in_use.unread.size() - named) : "";
  return fmt::format("{} of the saved neutral filters did not read and {} with the built-in filters: {}{}.",
                     in_use.unread.size(), in_use.unread.size() == 1 ? "prints" : "print", fmt::join(first, "; "),
                     more);
}

std::string_view builtin_neutral_filter_table() {
  const auto bytes = embedded::NEUTRAL_FILTER_TABLE.bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::array<float, 3> lookup_neutral_filters(std::string_view paper, std::string_view illuminant,
                                            std::string_view film) {
  // A pair absent from the table in use, or dropped from it as unreadable, falls through to the
  // built-in table, which is parsed anew on each such call.
  if (auto values = in_use_entry(paper, illuminant, film)) return *values;
  auto table = json::parse(builtin_neutral_filter_table());
  if (!table) {
    print_default_warning(fmt::format("Failed to parse neutral filter database: {}", table.error()));
    return DEFAULT_NEUTRAL_FILTERS;
  }
  if (auto values = entry_values(find_entry(*table, paper, illuminant, film))) return *values;
  print_default_warning(fmt::format("No neutral filter values found for paper={}, illuminant={}, film={}", paper,
                                    illuminant, film));
  return DEFAULT_NEUTRAL_FILTERS;
}

json::Value serialize_neutral_entry(const std::array<double, 3>& values) {
  json::Array out;
  // JSON has no form for NaN or infinity. The null written instead makes both entry readers treat
  // the whole entry as unreadable.
  for (double v : values) out.push_back(std::isfinite(v) ? json::Value(v) : json::Value(nullptr));
  return out;
}

Result<std::string> write_neutral_filter_table(const json::Value& table) {
  return json::to_text(table, json::Layout::pretty);
}

Result<std::array<float, 3>> store_neutral_filters(std::string_view paper, std::string_view illuminant,
                                                   std::string_view film, const std::array<float, 3>& values,
                                                   const std::filesystem::path& path) {
  // The table is read first because put_entry rewrites the whole document; a file that cannot be
  // read or parsed ends the call before anything is written.
  auto table = read_table(path);
  if (!table) return fail(table.error());
  if (auto stored = put_entry(std::move(*table), paper, illuminant, film, values, path); !stored)
    return fail(stored.error());
  return values;
}

Result<std::array<float, 3>> save_filter_adjustments(std::string_view paper, std::string_view illuminant,
                                                     std::string_view film, const std::array<float, 3>& adjustments,
                                                     const std::filesystem::path& path) {
  auto table = read_table(path);
  if (!table) return fail(table.error());
  // The starting point is the entry in the file at `path`, not the one lookup_neutral_filters
  // would give, so repeated adjustments add up in that file.
  const std::array<float, 3> current =
      entry_values(find_entry(*table, paper, illuminant, film)).value_or(DEFAULT_NEUTRAL_FILTERS);
  std::array<float, 3> next{};
  // From the default 30.1, an adjustment of -40 gives -9.9 and is stored as 0; from 190, +20 is
  // held at 200.
  for (std::size_t i = 0; i < 3; ++i) next[i] = std::clamp(current[i] + adjustments[i], 0.0f, 200.0f);
  if (auto stored = put_entry(std::move(*table), paper, illuminant, film, next, path); !stored)
    return fail(stored.error());
  return next;
}

}  // namespace talvane::film_simulation
