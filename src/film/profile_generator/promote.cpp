/*
 * Turns generated profiles into library files in two phases. First the manifests are scanned into
 * a map, and each catalogue entry goes through prepare, which picks a variant, rewrites its stock
 * name, test-parses the result and holds the final text in memory. Once both catalogue tables have
 * passed do the writes begin: the profiles, then warnings about stray files, then the changelog.
 * The catalogue decides what is promoted, so a manifest without a catalogue entry is ignored,
 * while an entry without a manifest ends the run.
 */
#include "profile_generator/promote.hpp"

#include <map>
#include <system_error>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_data/stock_catalogue.hpp"
#include "profile_generator/file_text.hpp"
#include "profile_generator/mod.hpp"
#include "util/atomic_file.hpp"

namespace talvane::profile_generator {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view CHANGELOG = "CHANGELOG.txt";

// The variants a stock's library file is taken from, preferred first.
Result<std::vector<std::string>> candidate_suffixes(const StockManifest& m) {
  // Order matters, since prepare takes the first name that exists: a negative with a dye density
  // donor and the id x gives x_auc.json, and x_au.json if that is absent.
  if (m.type == "negative") {
    if (m.dye_density_cmy_donor) return std::vector<std::string>{"_auc", "_au"};
    return std::vector<std::string>{"_uc", "_u"};
  }
  if (m.type == "positive") return std::vector<std::string>{"_u"};
  if (m.type == "paper") return std::vector<std::string>{"_uc"};
  return fail(fmt::format("unknown stock type '{}'", m.type));
}

// The text without its `created` line, to tell a regenerated file from a changed one.
std::string without_created(std::string_view text) {
  // The eight spaces are part of the key, so a match begins at the start of the line and the cut
  // takes the whole line with its line feed. Text without the key comes back whole and then
  // compares in full.
  const std::string_view key = "        \"created\": ";
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::string(text);
  const std::size_t end = text.find('\n', at);
  std::string out(text.substr(0, at));
  if (end != std::string_view::npos) out.append(text.substr(end + 1));
  return out;
}

// Keeps the finished text beside the report entry, so that a later stock's failure can still stop
// the run before anything is written.
struct Prepared {
  PromotedStock stock;
  std::string text;
};

Result<Prepared> prepare(std::string_view id, const StockManifest& manifest, const fs::path& generated,
                         const fs::path& library) {
  auto suffixes = candidate_suffixes(manifest);
  if (!suffixes) return fail(fmt::format("{}: {}", id, suffixes.error()));
  std::string suffix;
  std::error_code ec;
  // A file that cannot be examined counts as absent, because the error code is not looked at. No
  // candidate suffix is empty, so an empty suffix after the loop means none was found.
  for (const std::string& s : *suffixes) {
    if (fs::is_regular_file(generated / fmt::format("{}{}.json", id, s), ec)) {
      suffix = s;
      break;
    }
  }
  if (suffix.empty()) {
    std::string names;
    for (const std::string& s : *suffixes) names += fmt::format("{}{}{}.json", names.empty() ? "" : " or ", id, s);
    return fail(fmt::format("{}: no generated profile ({} in {})", id, names, generated.string()));
  }

  Prepared prepared;
  prepared.stock.id = std::string(id);
  prepared.stock.source_file = fmt::format("{}{}.json", id, suffix);
  auto bytes = read_file_bytes(generated / prepared.stock.source_file);
  if (!bytes) return fail(fmt::format("{}: {}", (generated / prepared.stock.source_file).string(), bytes.error()));

  // The generator writes the stock name on one line of the info block.
  const std::string written = fmt::format("\n        \"stock\": \"{}{}\",\n", id, suffix);
  // The pattern spans a whole line, from the line feed before it to the one after. The second
  // search starts at at + 1, so it also finds a repeat on the very next line, which shares a line
  // feed with the first.
  const std::size_t at = bytes->find(written);
  if (at == std::string::npos || bytes->find(written, at + 1) != std::string::npos)
    return fail(fmt::format("{}: {} does not name its stock {}{} once", id, prepared.stock.source_file, id, suffix));
  std::string text = bytes->substr(0, at) + fmt::format("\n        \"stock\": \"{}\",\n", id) +
                     bytes->substr(at + written.size());
  text = film_data::nan_tokens_to_null(text);

  // Parses the very text that will be written, after the rename and the null conversion, so a bad
  // edit stops the run here and does not reach the library.
  auto profile = film_data::parse_profile(text);
  if (!profile) return fail(fmt::format("{}: the promoted profile does not read: {}", id, profile.error()));
  if (profile->info.stock != id) return fail(fmt::format("{}: the promoted profile names {}", id, profile->info.stock));

  // The comparison needs the old library file, so it happens before the write phase replaces it.
  // When no old file can be read, the change keeps its default, added.
  const fs::path target = library / fmt::format("{}.json", id);
  if (auto old = read_file_bytes(target); old)
    prepared.stock.change = without_created(*old) == without_created(text) ? PromotedStock::Change::unchanged
                                                                            : PromotedStock::Change::changed;
  prepared.text = std::move(text);
  return prepared;
}

// The UTC calendar day: floor rounds to the earlier midnight, also for times before 1970.
std::string day_text(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const year_month_day day{floor<days>(now)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

std::string_view change_word(PromotedStock::Change c) {
  switch (c) {
    case PromotedStock::Change::added: return "added";
    case PromotedStock::Change::changed: return "changed";
    case PromotedStock::Change::unchanged: return "unchanged";
  }
  return "";
}

}  // namespace

Result<std::vector<PromotedStock>> promote_profiles(const fs::path& data_root, std::chrono::system_clock::time_point now,
                                                    std::ostream& err) {
  const fs::path source = data_root / "data" / "source";
  const fs::path generated = data_root / "data" / "profiles_generated";
  const fs::path library = data_root / "data" / "profiles";

  std::vector<StockSource> stocks;
  for (const fs::path& kind : {fs::path("film") / "negative", fs::path("film") / "positive", fs::path("paper")})
    (void)scan_stock_manifests(source / kind, stocks, err);
  // On a duplicate stock name emplace keeps the first manifest, so negatives win over positives
  // and positives over papers. The transparent comparator lets find take a key that is not a
  // std::string.
  std::map<std::string, StockManifest, std::less<>> manifests;
  for (StockSource& s : stocks) manifests.emplace(s.stock, std::move(s.manifest));

  std::vector<Prepared> prepared;
  // Generic, so that the film and print tables may differ in type. It appends to prepared in
  // catalogue order, which is also the order of the writes, the changelog lines and the returned
  // list.
  const auto take = [&](const auto& table) -> Status {
    for (const film_data::StockEntry& entry : table) {
      const auto found = manifests.find(entry.id);
      if (found == manifests.end())
        return fail(fmt::format("{}: no stock folder with a manifest under {}", entry.id, source.string()));
      auto p = prepare(entry.id, found->second, generated, library);
      if (!p) return fail(p.error());
      prepared.push_back(std::move(*p));
    }
    return {};
  };
  if (Status s = take(film_data::FILM_STOCKS); !s) return fail(s.error());
  if (Status s = take(film_data::PRINT_STOCKS); !s) return fail(s.error());

  std::error_code ec;
  fs::create_directories(library, ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", library.string(), ec.message()));
  // Each file is replaced as a whole, one after another; the first failure returns before the
  // changelog is touched.
  for (const Prepared& p : prepared)
    if (Status s = write_file_atomically(library / fmt::format("{}.json", p.stock.id), p.text); !s)
      return fail(s.error());

  // Files the catalogue does not name would be embedded with the library.
  for (fs::directory_iterator it(library, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // These two belong in the folder without being profiles. Any other unknown name is reported
    // but left in place, and an error while listing just ends the check.
    if (name == CHANGELOG || name == "README.md") continue;
    bool known = false;
    for (const Prepared& p : prepared) known = known || name == p.stock.id + ".json";
    if (!known) err << fmt::format("Warning: {} is not a catalogued stock's profile\n", it->path().string());
  }

  const fs::path changelog = library / CHANGELOG;
  std::string log;
  if (auto old = read_file_bytes(changelog); old) log = std::move(*old);
  // Completes an unfinished last line, then adds one blank line between entries: an old text "a"
  // becomes "a", an empty line and the new entry. A new changelog starts directly with its entry.
  if (!log.empty() && log.back() != '\n') log += '\n';
  if (!log.empty()) log += '\n';
  log += fmt::format("{}: regenerated from data/source (talvane --make-profiles), promoted from "
                     "data/profiles_generated\n",
                     day_text(now));
  std::vector<PromotedStock> result;
  for (const Prepared& p : prepared) {
    log += fmt::format("  {:<34} {:<42} {}\n", p.stock.id, p.stock.source_file, change_word(p.stock.change));
    result.push_back(p.stock);
  }
  if (Status s = write_file_atomically(changelog, log); !s) return fail(s.error());
  return result;
}

}  // namespace talvane::profile_generator
