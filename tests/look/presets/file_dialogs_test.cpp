/*
 * Checks how file dialogs turn an outside answer into a path, both for the zenity program and for
 * the desktop portal on the session bus. In place of zenity, a small shell script notes the
 * arguments it was given in a file beside itself, prints a set answer and ends with a set exit
 * status. The tests then compare the returned answer and the noted arguments. An answer has three
 * outcomes to keep apart: an error, a success without a path when the user cancelled, and a
 * success with one.
 */
#include "presets/file_dialogs.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace talvane::presets {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;

TEST(FileUri, LocalPathsOnly) {
  // An empty second value means the address must be refused. %20 becomes a space and %2E a full
  // stop, and localhost counts as this machine while another host does not. An escape cut short,
  // as in %2, is an error, and so is %00, because a zero byte would end the path early in system
  // calls.
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases{
      {"file:///home/a/warm.json", "/home/a/warm.json"},
      {"file:///home/a/warm%20look%2Ejson", "/home/a/warm look.json"},
      {"file://localhost/tmp/x.json", "/tmp/x.json"},
      {"file:///tmp/%C3%A9t%C3%A9.json", "/tmp/\xC3\xA9t\xC3\xA9.json"},
      {"file://otherhost/tmp/x.json", std::nullopt},
      {"https://example.invalid/x.json", std::nullopt},
      {"file:///tmp/bad%2", std::nullopt},
      {"file:///tmp/nul%00.json", std::nullopt},
      {"/tmp/x.json", std::nullopt},
  };
  for (const auto& [uri, path] : cases) {
    Result<std::filesystem::path> got = file_uri_to_path(uri);
    if (path) {
      ASSERT_TRUE(got) << uri;
      EXPECT_EQ(got->string(), *path) << uri;
    } else {
      EXPECT_FALSE(got) << uri;
    }
  }
}

// A stand-in for zenity that records its arguments, one per line, and answers as told.
std::string fake_zenity(const TempDir& dir, std::string_view answer, int exit_status) {
  // The script finds its folder from its own path and writes `args` there, so the temporary folder
  // has to outlive the dialog.
  const auto path = dir / "zenity";
  // The answer is put between single quotes in the script, so it must not contain one itself.
  testing::write_text(path, "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
                            "printf '%s\\n' '" + std::string(answer) + "'\n"
                            "exit " + std::to_string(exit_status) + "\n");
  ::chmod(path.c_str(), 0700);
  return path.string();
}

// Takes only what ends in a newline: "a\nb\n" gives a and b, with no empty line at the end.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

TEST(ZenityDialogs, ProposedNameIsOneArgumentAndNeverRun) {
  TempDir dir;
  ZenityFileDialogs dialogs(fake_zenity(dir, "/tmp/chosen file.json", 0));
  // Had any shell read this name, the file `ran` would exist afterwards. It also has spaces and a
  // semicolon, which would split it if the arguments were joined into one command line.
  const std::string hostile = "$(touch " + (dir / "ran").string() + "); `id`.json";
  DialogAnswer answer = dialogs.save_file("Export preset", PRESET_FILE_FILTER, hostile);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(*answer);
  // The script prints a newline after the path, which must not become part of the file's name,
  // while the space inside it must stay.
  EXPECT_EQ(answer->value(), "/tmp/chosen file.json");
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
  EXPECT_THAT(lines(testing::read_text(dir / "args")),
              ElementsAre("--file-selection", "--title=Export preset", "--file-filter=Talvane preset | *.json",
                          "--save", "--confirm-overwrite", "--filename=" + hostile));
}

TEST(ZenityDialogs, OpenWithFiltersFolderAndName) {
  const std::vector<FileFilterSet> filters{{"RAW", {"nef", "NEF"}}, {"Image", {"png"}}};
  struct Case {
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> name;
    std::optional<std::string> filename;
  };
  // A folder without a closing slash gets one before the name. A folder alone keeps its slash,
  // which tells zenity to open that folder and not to select it. With neither, the argument is
  // left out altogether.
  for (const Case& c : std::vector<Case>{{"/photos", "a b.nef", "--filename=/photos/a b.nef"},
                                         {"/photos/", std::nullopt, "--filename=/photos/"},
                                         {std::nullopt, std::nullopt, std::nullopt}}) {
    std::vector<std::string> expected{"--file-selection", "--title=Open", "--file-filter=RAW | *.nef *.NEF",
                                      "--file-filter=Image | *.png"};
    if (c.filename) expected.push_back(*c.filename);
    // Only the list of arguments is built here; no program is started.
    EXPECT_EQ(ZenityFileDialogs::arguments(OpenFileRequest{"Open", filters, c.folder, c.name}), expected);
  }
}

TEST(ZenityDialogs, CancelAndFailure) {
  TempDir dir;
  // Exit status 1 is zenity's way of saying that the user cancelled, so it counts as a success
  // without a path.
  ZenityFileDialogs cancelled(fake_zenity(dir, "", 1));
  DialogAnswer answer = cancelled.open_file("Import preset", PRESET_FILE_FILTER);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
  // Opening a file must not carry the --save and --confirm-overwrite arguments of the save dialog.
  EXPECT_THAT(lines(testing::read_text(dir / "args")),
              ElementsAre("--file-selection", "--title=Import preset", "--file-filter=Talvane preset | *.json"));

  // Writes over the first script in the same folder, so `cancelled` can't be used after this. Any
  // status such as 5 is a failure, and its number has to reach the message.
  ZenityFileDialogs failing(fake_zenity(dir, "", 5));
  answer = failing.open_file("Import preset", PRESET_FILE_FILTER);
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), HasSubstr("exit status 5"));

  // The program doesn't exist, so starting it fails, and the system's own reason must reach the
  // caller instead of looking like a cancel.
  ZenityFileDialogs missing((dir / "no-such-program").string());
  answer = missing.open_file("Import preset", PRESET_FILE_FILTER);
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), HasSubstr("No such file or directory"));
}

TEST(PortalDialogs, UnavailableWithoutSessionBus) {
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied before setenv is called, since the pointer from getenv may no longer hold the old value
  // afterwards.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  TempDir dir;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
  // The bus address names a socket that doesn't exist, so both calls must come back empty-handed
  // without showing a dialog or waiting.
  EXPECT_FALSE(portal_open_file("Import preset", PRESET_FILE_FILTER));
  EXPECT_FALSE(portal_save_file("Export preset", PRESET_FILE_FILTER, "warm.json"));
  // The environment belongs to the whole process, so later tests would see the change. A variable
  // that was not set before is removed again, because an empty one is not the same as none.
  if (saved)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace talvane::presets
