// Where the settings file is, how loading falls back, and what the partial saves write,
// on temporary folders named through the environment.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "film_simulation/log_capture.hpp"
#include "json/read.hpp"
#include "settings/settings.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace talvane::settings {
namespace {

namespace fs = std::filesystem;
using talvane::testing::Environment;
using talvane::testing::read_text;
using talvane::testing::TempDir;
using talvane::testing::write_text;

class SettingsFile : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path file = dir.path() / "config" / "talvane" / "settings.json";
  Environment env{{{"TALVANE_SETTINGS", file.string()}}};
  film_simulation::testing::LogCapture log{"talvane::settings"};
};

TEST(SettingsPath, ComesFromTheEnvironment) {
  struct Case {
    std::optional<std::string> chosen, xdg, home;
    std::optional<std::string> path, dir;
  };
  const Case cases[] = {
      {"/a/b/settings.json", std::nullopt, "/home/u", "/a/b/settings.json", "/a/b"},
      {"mine.json", std::nullopt, "/home/u", "mine.json", ""},
      {"", std::nullopt, "/home/u", "", std::nullopt},
      {std::nullopt, "/xdg", "/home/u", "/xdg/talvane/settings.json", "/xdg/talvane"},
      {std::nullopt, "relative/xdg", "/home/u", "/home/u/.config/talvane/settings.json", "/home/u/.config/talvane"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/talvane/settings.json", "/home/u/.config/talvane"},
  };
  for (const Case& c : cases) {
    Environment env({{"TALVANE_SETTINGS", c.chosen}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}});
    const auto path = settings_path();
    const auto dir = config_dir();
    EXPECT_EQ(path ? std::optional<std::string>(path->string()) : std::nullopt, c.path) << c.chosen.value_or("-");
    EXPECT_EQ(dir ? std::optional<std::string>(dir->string()) : std::nullopt, c.dir) << c.chosen.value_or("-");
  }
}

// Everything but a text that holds no settings object gives the first-run favourites.
TEST_F(SettingsFile, LoadingFallsBackToTheDefaults) {
  struct Case {
    const char* what;
    std::optional<std::string> content;
    bool seeded;
    const char* message;
  };
  const Case cases[] = {
      {"no file", std::nullopt, true, ""},
      {"a member not UTF-8", std::string("{\"fade\": \"\xff\"}"), true,
       "`fade` did not read (invalid unicode code point at line 1 column 12); it keeps its default"},
      {"not UTF-8", std::string("\xff\xfe{}"), false, "did not parse (expected value at line 1 column 1); using defaults"},
      {"empty", std::string(""), false, "did not parse (EOF while parsing a value at line 1 column 0); using defaults"},
      {"an array", std::string("[]"), false,
       "did not parse (invalid type: sequence, expected struct Settings at line 1 column 1); using defaults"},
      {"a good file", std::string(R"({"gpu": false})"), true, "settings loaded from"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir.path() / "config");
    if (c.content) {
      fs::create_directories(file.parent_path());
      write_text(file, *c.content);
    }
    const std::size_t before = log.text().size();
    const Settings s = Settings::load();
    EXPECT_EQ(s.sidebar.seeded, c.seeded) << c.what;
    EXPECT_EQ(s.sidebar.starred.size(), c.seeded ? 34u : 0u) << c.what;
    const std::string said = log.text().substr(before);
    if (*c.message == '\0')
      EXPECT_EQ(said, "") << c.what;
    else
      EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << said;
  }
}

TEST_F(SettingsFile, FirstSaveCreatesPrivateFoldersAndTheFile) {
  save_window_size(1280.0f, 800.0f);
  ASSERT_TRUE(fs::exists(file)) << log.text();
  struct stat st {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.parent_path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(read_text(file),
            R"({
  "enable_iso_viewing_conditions": false,
  "iso_border_percent": 3.0,
  "main_area_margin": 0.0,
  "zoom_nearest": false,
  "fade": "Smooth",
  "show_tone_curve": true,
  "neutral_accent": true,
  "last_dir": null,
  "last_file": null,
  "window_size": [
    1280.0,
    800.0
  ],
  "export_overwrite": false,
  "preview_resolution": "Half",
  "draft_precision": "Half",
  "clean_precision": "Half",
  "cache_entries_per_stage": 4,
  "enable_cache": true,
  "enable_buffer_pooling": true,
  "gpu": true,
  "frame_meter": false,
  "working_resolution": "Full",
  "sidebar": {
    "density": {},
    "open": {},
    "visible": {},
    "starred": [
      "highlight_recovery",
      "crop_ratio",
      "denoise_strength",
      "denoise_radius",
      "capture_radius",
      "capture_contrast",
      "export_quality",
      "export_resolution",
      "export_overwrite",
      "lut_input_gamma",
      "lut_output_gamma",
      "input_ev",
      "white_balance_temperature",
      "white_balance_tint",
      "hdr_mix",
      "hdr_shadow_lift",
      "spectral_lut_resolution",
      "lens_blur",
      "halation",
      "dir_amount",
      "film_gamma",
      "grain_amount",
      "grain_mix",
      "print_exposure",
      "negative_conversion_exposure",
      "negative_conversion_contrast",
      "print_gamma",
      "print_black_level",
      "print_white_level",
      "sharpen_amount",
      "sharpen_radius",
      "fade",
      "draft_resolution",
      "clean_resolution"
    ],
    "fav_groups": [],
    "pinned": [
      "denoise_strength",
      "denoise_radius",
      "capture_radius",
      "input_ev",
      "white_balance_temperature",
      "white_balance_tint",
      "hdr_mix",
      "hdr_shadow_lift",
      "lens_blur",
      "halation",
      "dir_amount",
      "film_gamma",
      "grain_amount",
      "grain_mix",
      "print_exposure",
      "negative_conversion_exposure",
      "negative_conversion_contrast",
      "print_gamma",
      "print_black_level",
      "print_white_level",
      "sharpen_amount",
      "sharpen_radius"
    ],
    "bar_pinned": [],
    "head_dropped": [],
    "preset_view": "list",
    "left_folded": [],
    "left_accordion": null,
    "left_presets": null,
    "sheet_density": "roomy",
    "right_closed": false,
    "left_closed": false,
    "left_w": null,
    "right_w": null,
    "tab": "File",
    "seeded": true
  }
})");
}

// Each save starts from the file as it is, so the parts never undo each other, and a
// member the record does not know is gone after the next save.
TEST_F(SettingsFile, PartialSavesReplaceOnlyTheirPart) {
  fs::create_directories(file.parent_path());
  write_text(file, R"({"gpu": false, "theme": "dark", "sidebar": {"tab": "Film", "seeded": true}})");
  ViewingParams viewing;
  viewing.fade = FadeMode::Slow;
  save_viewing(viewing);
  save_window_size(1600.0f, 1000.0f);
  save_last_file(fs::path("/photos/2024/a.raw"));
  PerformanceParams performance;
  performance.frame_meter = true;
  save_preferences(BehaviourParams{true}, performance, ResolutionMode::Quarter);

  const std::string text = read_text(file);
  EXPECT_EQ(text.find("theme"), std::string::npos);
  const Settings s = read_settings_text(text).value().settings;
  EXPECT_EQ(s.viewing.fade, FadeMode::Slow);
  EXPECT_EQ(s.window_size, (std::array<float, 2>{1600.0f, 1000.0f}));
  EXPECT_EQ(s.last_file, fs::path("/photos/2024/a.raw"));
  EXPECT_EQ(s.last_dir, fs::path("/photos/2024"));
  EXPECT_TRUE(s.behaviour.export_overwrite);
  EXPECT_TRUE(s.performance.frame_meter);
  EXPECT_TRUE(s.performance.gpu);  // replaced with the preferences
  EXPECT_EQ(s.working_resolution, ResolutionMode::Quarter);
  EXPECT_EQ(s.sidebar.tab, sidebar::Tab::Film);
  EXPECT_TRUE(s.sidebar.starred.empty());  // seeded before, so not seeded again

  sidebar::SidebarState layout;
  layout.left_w = 300.0f;
  save_sidebar_state(layout);
  save_last_file(std::nullopt);
  const Settings after = read_settings_text(read_text(file)).value().settings;
  EXPECT_EQ(after.sidebar.left_w, 300.0f);
  EXPECT_FALSE(after.last_file || after.last_dir);
  EXPECT_EQ(after.viewing.fade, FadeMode::Slow);
}

// A save writes a new file and renames it over the old one: a second name of the old
// file keeps the old contents, so nothing is ever half-written in place.
TEST_F(SettingsFile, SavesReplaceTheFileAndReportFailures) {
  ASSERT_TRUE(save_window_size(800.0f, 600.0f));
  const std::string before = read_text(file);
  const fs::path other = dir.path() / "other-name.json";
  fs::create_hard_link(file, other);
  ASSERT_TRUE(save_window_size(1024.0f, 768.0f));
  EXPECT_EQ(read_text(other), before);
  EXPECT_NE(read_text(file), before);
  EXPECT_FALSE(save_window_size(std::numeric_limits<float>::infinity(), 1.0f));
  ViewingParams viewing;
  viewing.main_area_margin = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(save_viewing(viewing));
}

TEST_F(SettingsFile, FailedSavesAreLoggedAndLeaveTheFileAlone) {
  save_window_size(800.0f, 600.0f);
  const std::string before = read_text(file);
  save_last_file(fs::path(std::string("/photos/\xff.raw")));
  EXPECT_NE(log.text().find("could not save the last opened frame: Failed to serialize settings: path contains "
                            "invalid UTF-8 characters"),
            std::string::npos)
      << log.text();
  ViewingParams viewing;
  viewing.iso_border_percent = std::numeric_limits<float>::quiet_NaN();
  save_viewing(viewing);
  EXPECT_NE(log.text().find("could not save viewing settings: `iso_border_percent` is no finite number"),
            std::string::npos)
      << log.text();
  save_window_size(std::numeric_limits<float>::infinity(), 600.0f);
  EXPECT_NE(log.text().find("could not save the window size: the size inf x 600 is not finite"), std::string::npos)
      << log.text();
  EXPECT_EQ(read_text(file), before);
}

TEST_F(SettingsFile, NoFolderCanBeMadeWhereAFileStands) {
  write_text(dir.path() / "config", "not a folder");
  save_window_size(800.0f, 600.0f);
  EXPECT_NE(log.text().find("could not save the window size: Failed to create config directory: Not a directory"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(read_text(dir.path() / "config"), "not a folder");
}

TEST(SettingsFileEmptyName, SavesFailAndLoadingSeeds) {
  Environment env({{"TALVANE_SETTINGS", std::string("")}});
  film_simulation::testing::LogCapture log("talvane::settings");
  EXPECT_TRUE(Settings::load().sidebar.seeded);
  EXPECT_EQ(log.text(), "");
  save_window_size(800.0f, 600.0f);
  EXPECT_NE(log.text().find("could not save the window size: Failed to write settings file: "), std::string::npos)
      << log.text();
  EXPECT_FALSE(config_dir());
}

// A file that holds no settings, or whose text a fault cuts short, is kept under another
// name, never overwritten; what read of it is saved again.
TEST_F(SettingsFile, AnUnreadableFileIsSetAsideBeforeItIsReplaced) {
  fs::create_directories(file.parent_path());
  const std::string cut = R"({"fade": "Slow", "gpu": false,, "zoom_nearest": true})";
  for (const std::string& content : {std::string("[1, 2]"), std::string("\xff\xfe"), cut}) {
    write_text(file, content);
    save_window_size(1024.0f, 768.0f);
    EXPECT_EQ(read_settings_text(read_text(file)).value().settings.window_size, (std::array<float, 2>{1024.0f, 768.0f}));
  }
  EXPECT_EQ(read_text(file.string() + ".unreadable"), "[1, 2]");
  EXPECT_EQ(read_text(file.string() + ".unreadable-2"), "\xff\xfe");
  EXPECT_EQ(read_text(file.string() + ".unreadable-3"), cut);
  const Settings now = Settings::load();
  EXPECT_EQ(now.viewing.fade, FadeMode::Slow) << "read before the fault, and kept";
  EXPECT_FALSE(now.performance.gpu);
  EXPECT_NE(log.text().find("could not be read; the file is kept as " + file.string() + ".unreadable"),
            std::string::npos)
      << log.text();
}

// A member that does not read keeps its default in the program and its value in the
// file: every partial save writes it back as it stands, except the save of the part that
// holds it, which replaces it with the program's value. Every other member keeps the
// user's value throughout.
TEST_F(SettingsFile, AMemberThatDidNotReadStaysUntilItsPartIsSaved) {
  fs::create_directories(file.parent_path());
  write_text(file, R"({"fade": "Slow", "gpu": "yes", "window_size": [1000, 700], "theme": "dark",)"
                   R"( "sidebar": {"tab": "Film", "starred": [1, 2, 3], "seeded": true}})");
  const Settings loaded = Settings::load();
  EXPECT_TRUE(loaded.performance.gpu) << "its default";
  EXPECT_TRUE(loaded.sidebar.starred.empty());
  EXPECT_EQ(loaded.sidebar.tab, sidebar::Tab::Film);
  EXPECT_NE(log.text().find("`gpu` did not read (invalid type: string \"yes\", expected a boolean at line 1 column 29); "
                            "it keeps its default"),
            std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("`sidebar.starred` did not read (invalid type: integer 1, expected a string"),
            std::string::npos)
      << log.text();

  const auto stored = [&] { return read_settings_text(read_text(file)).value(); };
  save_window_size(1600.0f, 1000.0f);
  ViewingParams viewing;
  viewing.fade = FadeMode::Slow;
  viewing.zoom_nearest = true;
  save_viewing(viewing);
  save_last_file(fs::path("/photos/a.raw"));
  {
    const SettingsText now = stored();
    ASSERT_EQ(now.unread.size(), 2u);
    EXPECT_EQ(now.unread[0].key, "gpu");
    EXPECT_EQ(now.unread[0].stored, json::Value("yes"));
    EXPECT_EQ(now.unread[1].key, "sidebar.starred");
    EXPECT_EQ(now.settings.window_size, (std::array<float, 2>{1600.0f, 1000.0f}));
    EXPECT_TRUE(now.settings.viewing.zoom_nearest);
    EXPECT_EQ(now.settings.sidebar.tab, sidebar::Tab::Film);
    EXPECT_EQ(read_text(file).find("theme"), std::string::npos) << "an unknown member goes, as ever";
  }
  EXPECT_FALSE(fs::exists(file.string() + ".unreadable")) << "nothing of the file is lost, so nothing set aside";

  PerformanceParams performance;
  performance.gpu = false;
  save_preferences(BehaviourParams{}, performance, ResolutionMode::Full);
  {
    const SettingsText now = stored();
    ASSERT_EQ(now.unread.size(), 1u);
    EXPECT_EQ(now.unread[0].key, "sidebar.starred");
    EXPECT_FALSE(now.settings.performance.gpu);
  }
  sidebar::SidebarState layout = loaded.sidebar;
  layout.tab = sidebar::Tab::Print;
  save_sidebar_state(layout);
  {
    const SettingsText now = stored();
    EXPECT_TRUE(now.unread.empty());
    EXPECT_EQ(now.settings.sidebar.tab, sidebar::Tab::Print);
    EXPECT_EQ(now.settings.viewing.fade, FadeMode::Slow);
    EXPECT_EQ(now.settings.last_file, fs::path("/photos/a.raw"));
  }
}

// A member that cannot be written back (a string that is not UTF-8) does not keep the
// file from being saved: the file is kept under another name first. NUL bytes after the
// settings, and a byte-order mark, cost nothing and set nothing aside.
TEST_F(SettingsFile, WhatCannotBeWrittenBackIsKeptAsideAndNulsArePassedOver) {
  fs::create_directories(file.parent_path());
  const std::string bad = "{\"fade\": \"Sl\xffw\", \"gpu\": false}";
  write_text(file, bad);
  ASSERT_TRUE(save_window_size(1024.0f, 768.0f));
  EXPECT_EQ(read_text(file.string() + ".unreadable"), bad);
  EXPECT_FALSE(Settings::load().performance.gpu);

  for (const std::string& text : {std::string(R"({"gpu": false})") + std::string("\n\0\0\0", 4),
                                  std::string("\xEF\xBB\xBF") + R"({"gpu": false})"}) {
    write_text(file, text);
    EXPECT_FALSE(load_settings_with_notice().notice) << "nothing was lost";
    ASSERT_TRUE(save_window_size(800.0f, 600.0f));
    EXPECT_FALSE(Settings::load().performance.gpu);
    EXPECT_EQ(read_text(file).find('\0'), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(file.string() + ".unreadable-2"));
  EXPECT_NE(log.text().find("end in 3 NUL bytes, as a write cut short leaves them; they are passed over"),
            std::string::npos)
      << log.text();
}

// What the window says once, at start: the members that did not read, or that the file
// is no settings at all; nothing for a file that read whole or is not there.
TEST_F(SettingsFile, TheWindowIsToldWhatDidNotRead) {
  struct Case {
    std::optional<std::string> content;
    std::optional<std::string> notice;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {R"({"gpu": false, "theme": "dark"})", std::nullopt},
      {R"({"gpu": "yes"})",
       "Part of the settings did not read: gpu. It starts at its default; the file keeps the stored value until the "
       "settings it belongs to are saved again."},
      {R"({"gpu": "yes", "sidebar": {"starred": [1]}})",
       "Part of the settings did not read: gpu, sidebar.starred. They start at their defaults; the file keeps the "
       "stored values until the settings they belong to are saved again."},
      {R"({"gpu": false,, "fade": "Slow"})",
       "Part of the settings did not read: the rest of the file (key must be a string at line 1 column 15). They "
       "start at their defaults; the file is kept under another name before it is written again."},
      {"[]", "The settings file " + file.string() +
                 " did not read (invalid type: sequence, expected struct Settings at line 1 column 1): every setting "
                 "starts at its default, and the file is kept under another name before it is written again."},
  };
  for (const Case& c : cases) {
    fs::remove_all(file.parent_path());
    if (c.content) {
      fs::create_directories(file.parent_path());
      write_text(file, *c.content);
    }
    EXPECT_EQ(load_settings_with_notice().notice, c.notice) << c.content.value_or("no file");
  }
}

// What is not a file of ours to replace is left as it is: a FIFO (read without waiting
// on it), a file the user's permissions keep from us (not as root, who reads every file).
// A link is read through, and a save replaces the link itself, never the file it names.
TEST_F(SettingsFile, SpecialAndForbiddenFilesAreLeftAloneAndLinksReplaced) {
  fs::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(Settings::load().window_size, Settings{}.window_size) << "defaults, without blocking on the FIFO";
  EXPECT_FALSE(save_window_size(1024.0f, 768.0f));
  EXPECT_TRUE(fs::is_fifo(file));
  EXPECT_FALSE(fs::exists(file.string() + ".unreadable"));
  EXPECT_NE(log.text().find("so it is not written over"), std::string::npos) << log.text();
  fs::remove(file);

  const fs::path real = dir.path() / "dotfiles" / "talvane.json";
  fs::create_directories(real.parent_path());
  write_text(real, R"({"fade": "Slow"})");
  fs::create_symlink(real, file);
  ASSERT_TRUE(save_window_size(800.0f, 600.0f));
  EXPECT_FALSE(fs::is_symlink(file));
  const Settings saved = read_settings_text(read_text(file)).value().settings;
  EXPECT_EQ(saved.window_size, (std::array<float, 2>{800.0f, 600.0f}));
  EXPECT_EQ(saved.viewing.fade, FadeMode::Slow) << "read through the link";
  EXPECT_EQ(read_text(real), R"({"fade": "Slow"})");
  fs::remove(file);

  if (::geteuid() == 0) return;
  write_text(file, "{\"window_size\": [640.0, 480.0]}");
  ::chmod(file.c_str(), 0200);
  EXPECT_FALSE(save_window_size(1024.0f, 768.0f));
  ::chmod(file.c_str(), 0600);
  EXPECT_FALSE(fs::exists(file.string() + ".unreadable")) << "never set aside";
  EXPECT_EQ(read_settings_text(read_text(file)).value().settings.window_size, (std::array<float, 2>{640.0f, 480.0f}));
}

// Saves with writes beyond `bytes` into a file stopping the process. Output goes to
// /dev/null, which the limit does not cover, so that only the save itself can hit it.
void save_under_a_size_limit(rlim_t bytes) {
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, STDOUT_FILENO);
  ::dup2(null_fd, STDERR_FILENO);
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, SIG_DFL);
  save_window_size(640.0f, 480.0f);
  std::exit(0);
}

// The process is stopped by the file-size limit while it writes the new file: the old
// one still reads.
TEST_F(SettingsFile, ASaveKilledHalfwayLeavesThePreviousFile) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child saves into this test's folder
  save_window_size(1280.0f, 800.0f);
  const std::string before = read_text(file);
  ASSERT_GT(before.size(), 1000u);
  EXPECT_EXIT(save_under_a_size_limit(512), ::testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_EQ(read_text(file), before);
  EXPECT_EQ(Settings::load().window_size, (std::array<float, 2>{1280.0f, 800.0f}));
}

}  // namespace
}  // namespace talvane::settings
