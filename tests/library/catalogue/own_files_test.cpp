// The files the program keeps in its own folders, below the window: the table store, the
// neutral-filter table, the settings, the presets and the catalogue's journal. A link
// planted at one's name never leads a write elsewhere, and a huge file at one's name is
// refused unread.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/catalogue_fixture.hpp"
#include "catalogue/writer.hpp"
#include "film_simulation/log_capture.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "presets/preset.hpp"
#include "presets/preset_store.hpp"
#include "settings/settings.hpp"
#include "support/environment.hpp"
#include "support/planted_links.hpp"
#include "support/temp_dir.hpp"
#include "util/table_store.hpp"

namespace talvane::catalogue {
namespace {

namespace fs = std::filesystem;
namespace fsim = film_simulation;
using film_simulation::testing::LogCapture;
using talvane::testing::Environment;
using talvane::testing::EVERY_LINK;
using talvane::testing::link_name;
using talvane::testing::PlantedLink;
using talvane::testing::read_text;
using talvane::testing::TempDir;
using talvane::testing::write_text;

constexpr std::array<float, 3> kTableValues{1.0f, 2.0f, 3.0f};

presets::Preset warm_preset() {
  presets::Preset p;
  p.name = "Warm";
  p.modules = testing::look_with(3);
  return p;
}

FrameUpdate rating_update() {
  FrameChanges changes;
  changes.rating = Rating::Four;
  return {testing::id_of(5), std::move(changes)};
}

// A writer into one of the program's own files: the file's name in `folder`, what a file
// of its kind holds (a writer that reads the file first gets through a link to it), the
// write, and whether the file written at the name holds what the write gave it.
struct OwnFile {
  const char* name;
  fs::path (*at)(const fs::path& folder);
  std::string (*contents)();
  Status (*write)(const fs::path& at);
  bool (*landed)(const fs::path& at);
};

const OwnFile kOwnFiles[] = {
    {"a stored table", [](const fs::path& f) { return f / "tables" / "print-table-00000000000000aa.bin"; },
     [] { return std::string("a table of another program"); },
     [](const fs::path& at) { return write_stored_table(at, 1, 2, 3, kTableValues); },
     [](const fs::path& at) {
       const auto table = read_stored_table(at, 1, 2, kTableValues.size());
       return table && table->values == std::vector<float>(kTableValues.begin(), kTableValues.end());
     }},
    {"the neutral-filter table", [](const fs::path& f) { return f / fsim::SAVED_NEUTRAL_FILTER_FILE; },
     [] { return std::string(fsim::builtin_neutral_filter_table()); },
     [](const fs::path& at) -> Status {
       auto stored = fsim::store_neutral_filters("kodak_2383", "TH-KG3-L", "kodak_portra_400", {1.0f, 2.0f, 3.0f}, at);
       if (!stored) return fail(stored.error());
       return {};
     },
     [](const fs::path& at) { return read_text(at) != fsim::builtin_neutral_filter_table(); }},
    {"the settings", [](const fs::path& f) { return f / "settings.json"; },
     [] { return std::string(R"({"window_size": [640.0, 480.0]})"); },
     [](const fs::path& at) {
       const Environment env({{"TALVANE_SETTINGS", at.string()}});
       return settings::save_window_size(800.0f, 600.0f);
     },
     [](const fs::path& at) {
       const auto read = settings::read_settings_text(read_text(at));
       return read && read->settings.window_size == std::array<float, 2>{800.0f, 600.0f};
     }},
    {"a preset", [](const fs::path& f) { return f / "presets" / "warm.json"; },
     [] { return *presets::preset_to_text(warm_preset()); },
     [](const fs::path& at) {
       presets::PresetStore store = presets::PresetStore::open_at(at.parent_path());
       presets::Preset changed = warm_preset();
       changed.modules = testing::look_with(4);
       return store.save_preset("warm", changed);
     },
     [](const fs::path& at) {
       const auto read = presets::Preset::read(at);
       return read && read->modules == testing::look_with(4);
     }},
    {"the catalogue journal, written whole", [](const fs::path& f) { return f / "catalogue-unsaved.json"; },
     [] { return *journal_line(rating_update()); },
     [](const fs::path& at) {
       const FrameUpdate update = rating_update();
       return write_journal(at, std::span(&update, 1));
     },
     [](const fs::path& at) {
       const auto read = read_journal(at);
       return read && read->updates.size() == 1 && read->updates[0].changes.rating == Rating::Four;
     }},
    {"the catalogue journal, appended", [](const fs::path& f) { return f / "catalogue-unsaved.json"; },
     [] { return *journal_line(rating_update()); },
     [](const fs::path& at) -> Status {
       UnsavedUpdates unsaved(at);
       auto [sender, receiver] = channel<FrameUpdate>();
       if (!unsaved.send(sender, rating_update())) return fail("not queued");
       return {};
     },
     [](const fs::path& at) {
       const auto read = read_journal(at);
       return read && !read->updates.empty() && read->updates.back().changes.rating == Rating::Four;
     }},
};

// Whatever a link at the name leads to, the write replaces the link with the file it
// writes, or fails and leaves the link; what the link led to is never written.
TEST(OwnFiles, ALinkAtAFilesNameIsReplacedAndWhatItLedToIsLeftAsItWas) {
  for (const OwnFile& own : kOwnFiles) {
    for (const auto to : EVERY_LINK) {
      const TempDir dir;
      const fs::path at = own.at(dir / "own");
      PlantedLink link(to, at, dir / "user", own.contents());
      const Status written = own.write(at);
      EXPECT_TRUE(link.untouched()) << own.name << ", " << link_name(to) << ": what the link led to was written";
      if (written) {
        EXPECT_TRUE(link.replaced() && own.landed(at)) << own.name << ", " << link_name(to);
      } else {
        EXPECT_TRUE(link.left()) << own.name << ", " << link_name(to) << ": " << written.error();
        EXPECT_FALSE(written.error().empty()) << own.name << ", " << link_name(to);
      }
      // A link to a file of the file's own kind is no reason to fail.
      if (to == talvane::testing::LinkTo::File) {
        EXPECT_TRUE(written) << own.name << ": " << written.error();
      }
    }
  }
}

// Runs `read` in a child process whose address space may grow by 128 MiB at most, and
// yields what it reported; none when the child did not end normally (a reader that took
// the whole of a huge file ran out of memory).
std::optional<std::string> reported_within_a_memory_limit(const std::function<std::string()>& read) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{128} << 20);
    const rlimit limit{room, room};
    ::setrlimit(RLIMIT_AS, &limit);
    std::string said;
    try {
      said = read();
    } catch (...) {
      ::_exit(4);  // out of memory, most likely
    }
    const ssize_t w = ::write(pipe_fds[1], said.data(), said.size());
    ::_exit(w == static_cast<ssize_t>(said.size()) ? 0 : 3);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return said;
}

// A reader of one of the program's own files: the file's name in `folder`, the size it is
// read to, the read, which yields what the program reports, and whether that names the
// file (the neutral-filter table's callers put its name in front of its reason).
struct BoundedFile {
  const char* name;
  fs::path (*at)(const fs::path& folder);
  std::uint64_t limit;
  std::string (*read)(const fs::path& at);
  bool named = true;
};

const BoundedFile kBoundedFiles[] = {
    {"the settings", [](const fs::path& f) { return f / "settings.json"; }, settings::MAX_SETTINGS_FILE_BYTES,
     [](const fs::path& at) {
       const Environment env({{"TALVANE_SETTINGS", at.string()}});
       const LogCapture log("talvane::settings");
       (void)settings::Settings::load();
       return log.text();
     }},
    {"the neutral-filter table", [](const fs::path& f) { return f / fsim::SAVED_NEUTRAL_FILTER_FILE; },
     fsim::MAX_NEUTRAL_FILTER_FILE_BYTES,
     [](const fs::path& at) {
       const auto used = fsim::use_neutral_filter_table(at);
       return used ? std::string("used") : used.error();
     },
     false},
    {"a preset", [](const fs::path& f) { return f / "presets" / "warm.json"; }, presets::MAX_PRESET_FILE_BYTES,
     [](const fs::path& at) {
       const LogCapture log("talvane::presets");
       const presets::PresetStore store = presets::PresetStore::open_at(at.parent_path());
       return log.text() + store.status().value_or("");
     }},
    {"the catalogue journal", [](const fs::path& f) { return f / "catalogue-unsaved.json"; }, MAX_JOURNAL_FILE_BYTES,
     [](const fs::path& at) { return Catalogue::open_in(at.parent_path()).notice.value_or(""); }},
};

// A file past its bound (just past it, or a gigabyte) is refused before it is read: the
// report names the file and says why, and the reader takes no memory for it.
TEST(OwnFiles, AFileLargerThanItsBoundIsRefusedUnread) {
  for (const BoundedFile& own : kBoundedFiles) {
    for (const std::uint64_t size : {own.limit + 1, std::uint64_t{1'000'000'000}}) {
      const TempDir dir;
      const fs::path at = own.at(dir / "own");
      fs::create_directories(at.parent_path());
      write_text(at, "{");
      fs::resize_file(at, size);
      const std::optional<std::string> said = reported_within_a_memory_limit([&] { return own.read(at); });
      if (!said) {
        ADD_FAILURE() << own.name << ", " << size << " bytes: the reader ran out of memory";
        continue;
      }
      if (own.named) {
        EXPECT_NE(said->find(at.string()), std::string::npos) << own.name << ", " << size << " bytes: " << *said;
      }
      EXPECT_NE(said->find(fmt::format("larger than {} bytes", own.limit)), std::string::npos)
          << own.name << ", " << size << " bytes: " << *said;
    }
  }
}

}  // namespace
}  // namespace talvane::catalogue
