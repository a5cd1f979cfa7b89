/*
 * Runs PresetStore against real temporary folders. A typical test puts preset files in place,
 * opens the store on that folder, calls one or more operations, and then checks the store's
 * entries, its status text and the files on disk. Order matters in these tests: files written
 * before open_at are found by the first load, while later changes need reload or the watcher. The
 * watcher tests at the end drive the store through repeated watch calls.
 */
#include "presets/preset_store.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "support/thread_room.hpp"

namespace talvane::presets {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::read_text;
using testing::write_text;

// A created of 0 counts as unstamped when the preset is added, so tests that need a fixed order or
// stamp pass a nonzero one.
Preset named(std::string name, std::uint64_t created = 0) {
  Preset p;
  p.name = std::move(name);
  p.created = created;
  return p;
}

// Keeps the order of entries(), so ElementsAre on the result checks the sorting as well as which
// presets are present.
std::vector<std::string> stems(const PresetStore& store) {
  std::vector<std::string> out;
  for (const PresetEntry& e : store.entries()) out.push_back(e.stem);
  return out;
}

// Must return void, because ASSERT_TRUE leaves the function with a bare return. A failed write
// marks the test as failed but ends only this helper, not the test that called it.
void put(const fs::path& path, const Preset& p) { ASSERT_TRUE(Preset::write(path, p)); }

TEST(PresetStore, WithoutConfigDirectory) {
  PresetStore store = PresetStore::open_at(std::nullopt);
  EXPECT_TRUE(store.entries().empty());
  EXPECT_EQ(store.status(), "no config directory");
  Result<std::string> added = store.add_preset(named("Warm"));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "no config directory");
  EXPECT_EQ(store.delete_preset("warm").error(), "no config directory");
  // watch() has to be callable even with no folder at all; it simply leaves watching off.
  store.watch();
  EXPECT_FALSE(store.is_watching());
}

// Of the five names, only a.json is listed and only b.json is counted as unreadable. c.JSON shows
// that the extension is matched with its case, and files that do not match are passed over without
// being counted.
TEST(PresetStore, ReloadListsReadableJsonFilesAndCountsTheRest) {
  TempDir dir;
  put(dir / "a.json", named("A"));
  write_text(dir / "b.json", "{ broken");
  put(dir / "c.JSON", named("C"));
  write_text(dir / "notes.txt", "x");
  // std::filesystem takes a name of just `.json` as a stem with no extension, and the store
  // neither lists nor counts it.
  put(dir / ".json", named("hidden"));
  PresetStore store = PresetStore::open_at(dir.path());
  EXPECT_THAT(stems(store), ElementsAre("a"));
  EXPECT_EQ(store.status(), "1 preset file could not be read");

  // A folder with a matching name counts as a file that could not be read. The count starts afresh
  // on each reload: b.json and folder.json give 2, where adding to the earlier 1 would give 3.
  fs::create_directory(dir / "folder.json");
  store.reload();
  EXPECT_THAT(stems(store), ElementsAre("a"));
  EXPECT_EQ(store.status(), "2 preset files could not be read");

  // A folder that does not exist yet is an ordinary empty store, with no status text.
  PresetStore missing = PresetStore::open_at(dir / "nowhere");
  EXPECT_TRUE(missing.entries().empty());
  EXPECT_FALSE(missing.status());
}

TEST(PresetStore, OrderedByCreatedThenStem) {
  TempDir dir;
  // Written in neither stamp nor name order. old comes first with stamp 1; beta and alpha tie at
  // 5, so the stem decides and alpha goes ahead.
  put(dir / "beta.json", named("B", 5));
  put(dir / "alpha.json", named("A", 5));
  put(dir / "old.json", named("O", 1));
  PresetStore store = PresetStore::open_at(dir.path());
  EXPECT_THAT(stems(store), ElementsAre("old", "alpha", "beta"));
}

TEST(PresetStore, AddStampsOnlyUnstampedPresetsAndPicksFreeStems) {
  TempDir dir;
  put(dir / "warm.json", named("Warm", 1));
  put(dir / "warm-2.json", named("Warm", 2));
  PresetStore store = PresetStore::open_at(dir.path());

  // The slug warm and its first numbered form warm-2 are both taken, so the next free one is
  // warm-3. The stamp 42 is already set and must survive the add.
  Result<std::string> stem = store.add_preset(named("Warm", 42));
  ASSERT_TRUE(stem) << stem.error();
  EXPECT_EQ(*stem, "warm-3");
  EXPECT_EQ(store.find("warm-3")->preset.created, 42u);
  EXPECT_EQ(Preset::read(dir / "warm-3.json")->name, "Warm");

  // Taken before the add, so the stamp given to the unstamped preset cannot be lower than this.
  const std::uint64_t before = now_ms();
  stem = store.add_preset(named("Cool"));
  ASSERT_TRUE(stem);
  EXPECT_GE(store.find(*stem)->preset.created, before);
  // Sorted by the stamps 1, 2, 42 and the current time, which is why cool comes last although its
  // stem would sort first.
  EXPECT_THAT(stems(store), ElementsAre("warm", "warm-2", "warm-3", "cool"));
}

TEST(PresetStore, ImportNamesBlankPresetsAfterTheirFile) {
  TempDir dir;
  TempDir elsewhere;
  put(elsewhere / "warm look.json", named("  ", 7));
  // The presets folder does not exist here; the first import has to create it.
  PresetStore store = PresetStore::open_at(dir / "presets");

  // The stored name is two spaces, which counts as blank, so the file's stem `warm look` becomes
  // the name and its slug warm-look the new stem. Unlike add_preset, an import does not keep the
  // stamp it finds, here 7.
  Result<std::string> first = store.import_preset(elsewhere / "warm look.json");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "warm-look");
  EXPECT_EQ(store.find(*first)->preset.name, "warm look");
  EXPECT_NE(store.find(*first)->preset.created, 7u);
  // Importing the same file again adds a second preset beside the first instead of replacing it.
  Result<std::string> second = store.import_preset(elsewhere / "warm look.json");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "warm-look-2");
  EXPECT_TRUE(fs::exists(dir / "presets/warm-look.json"));
  EXPECT_TRUE(fs::exists(dir / "presets/warm-look-2.json"));

  // A name that is not blank is kept to the letter, including the spaces around it.
  put(elsewhere / "named.json", named(" Kept as is ", 7));
  Result<std::string> kept = store.import_preset(elsewhere / "named.json");
  ASSERT_TRUE(kept);
  EXPECT_EQ(store.find(*kept)->preset.name, " Kept as is ");
  EXPECT_NE(store.find(*kept)->preset.created, 7u);

  write_text(elsewhere / "broken.json", "[");
  EXPECT_FALSE(store.import_preset(elsewhere / "broken.json"));
}

TEST(PresetStore, DuplicateRenameAndDelete) {
  TempDir dir;
  Preset warm = named("Warm", 1);
  warm.colour = PresetColour::palette(3);
  warm.modules[ModuleId::grain] = json::Value(json::Object{});
  put(dir / "warm.json", warm);
  put(dir / "cool.json", named("Cool", 2));
  PresetStore store = PresetStore::open_at(dir.path());

  Result<std::string> copy = store.duplicate_preset("warm");
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, "warm-copy");
  // Refers to the preset inside the store, so these checks must come before the renames below,
  // which change the entries.
  const Preset& dup = store.find("warm-copy")->preset;
  EXPECT_EQ(dup.name, "Warm copy");
  EXPECT_EQ(dup.colour, warm.colour);
  EXPECT_EQ(dup.modules, warm.modules);
  // The copy gets a stamp of its own. Had it kept warm's stamp 1, it would sort ahead of cool,
  // which has 2.
  EXPECT_EQ(stems(store).back(), "warm-copy");

  // Same slug: the file stays and is rewritten.
  Result<std::string> renamed = store.rename_preset("warm", "WARM");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, "warm");
  EXPECT_EQ(Preset::read(dir / "warm.json")->name, "WARM");
  // Another slug: a new file, the old one gone.
  renamed = store.rename_preset("warm", "Golden hour");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, "golden-hour");
  EXPECT_FALSE(fs::exists(dir / "warm.json"));
  EXPECT_EQ(Preset::read(dir / "golden-hour.json")->name, "Golden hour");
  // The stamp 1 has survived both renames, so renaming does not move a preset in a list sorted by
  // stamp.
  EXPECT_EQ(store.find("golden-hour")->preset.created, 1u);
  EXPECT_EQ(store.rename_preset("warm", "x").error(), "no preset named warm");

  ASSERT_TRUE(store.delete_preset("cool"));
  EXPECT_FALSE(fs::exists(dir / "cool.json"));
  EXPECT_FALSE(store.find("cool"));

  // Removed behind the store's back: the system's text, and the entry stays.
  fs::remove(dir / "golden-hour.json");
  Status deleted = store.delete_preset("golden-hour");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), (dir / "golden-hour.json").string() + ": No such file or directory");
  EXPECT_TRUE(store.find("golden-hour"));
}

TEST(PresetStore, ModulesColourAndModeUpdates) {
  TempDir dir;
  put(dir / "warm.json", named("Warm", 1));
  PresetStore store = PresetStore::open_at(dir.path());
  Look look;
  look[ModuleId::exposure] = json::Value(json::Object{});
  ASSERT_TRUE(store.update_preset("warm", look, PresetColour::custom(1, 2, 3), Mode::whole_look));
  // Read from disk rather than from the store, to show that the update was written out and that
  // the stamp was left alone.
  const Result<Preset> on_disk = Preset::read(dir / "warm.json");
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->modules, look);
  EXPECT_EQ(on_disk->colour, PresetColour::custom(1, 2, 3));
  EXPECT_EQ(on_disk->mode, Mode::whole_look);
  EXPECT_EQ(on_disk->created, 1u);
  EXPECT_EQ(store.set_preset_modules("nope", look).error(), "no preset named nope");
  EXPECT_EQ(store.export_preset("nope", dir / "x.json").error(), "no preset named nope");

  TempDir out;
  ASSERT_TRUE(store.export_preset("warm", out / "exported.json"));
  // Compares whole presets, so the exported file must carry the stamp, colour and mode as well as
  // the modules.
  EXPECT_EQ(*Preset::read(out / "exported.json"), store.find("warm")->preset);
}

// Stems reach only the store's own folder, and a file that did not read is never
// replaced.
TEST(PresetStore, StemsStayInsideTheFolder) {
  // The store's folder sits one level below root, so joining `../outside` to it as a plain path
  // would reach outside.json.
  TempDir root;
  const fs::path folder = root / "presets";
  fs::create_directory(folder);
  put(root / "outside.json", named("Outside", 1));
  write_text(folder / "broken.json", "{ broken");
  PresetStore store = PresetStore::open_at(folder);

  EXPECT_EQ(store.delete_preset("../outside").error(), "no preset named ../outside");
  EXPECT_TRUE(fs::exists(root / "outside.json"));
  EXPECT_FALSE(store.save_preset("../outside", named("Evil")));
  EXPECT_EQ(Preset::read(root / "outside.json")->name, "Outside");
  // broken.json is on disk but is not an entry, and deletion works only on entries, so the file
  // stays.
  EXPECT_FALSE(store.delete_preset("broken"));
  EXPECT_TRUE(fs::exists(folder / "broken.json"));

  // No entry holds the stem broken, so only the file itself can stop this save. The error carries
  // the system's text for a name already in use.
  Status saved = store.save_preset("broken", named("Broken"));
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error(), HasSubstr("File exists"));
  EXPECT_EQ(read_text(folder / "broken.json"), "{ broken");

  // The search for a free stem must also see files that did not read: broken is held by such a
  // file, so the add lands on broken-2.
  Result<std::string> added = store.add_preset(named("Broken"));
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, "broken-2");
  EXPECT_EQ(read_text(folder / "broken.json"), "{ broken");

  ASSERT_TRUE(store.add_preset(named("Sun")));
  // A rename follows the same rule: broken is held by the unread file and broken-2 by the preset
  // added above, which leaves broken-3.
  Result<std::string> renamed = store.rename_preset("sun", "broken");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, "broken-3");
  EXPECT_EQ(read_text(folder / "broken.json"), "{ broken");
}

// Reloads the store frame by frame until `done` holds.
template <class F>
bool frames_until(PresetStore& store, F done) {
  // watch() runs before done() in each round, so the condition is tested on the entries that call
  // left behind.
  return testing::eventually([&] {
    store.watch();
    return done();
  });
}

TEST(PresetStore, WatcherReloadsOnOutsideChanges) {
  TempDir root;
  PresetStore store = PresetStore::open_at(root / "config/presets");
  // Neither config nor presets exists yet; starting to watch creates both levels.
  store.watch();
  ASSERT_TRUE(store.is_watching()) << store.status().value_or("");
  EXPECT_TRUE(fs::is_directory(root / "config/presets"));

  // Written only after watching has been confirmed, and with no call to reload(), so the entry can
  // appear only through the watcher.
  put(root / "config/presets/outside.json", named("Outside", 1));
  EXPECT_TRUE(frames_until(store, [&] { return store.find("outside") != nullptr; }));
  fs::remove(root / "config/presets/outside.json");
  EXPECT_TRUE(frames_until(store, [&] { return store.entries().empty(); }));
}

TEST(PresetStore, WatcherGivesUpWhenTheFolderCannotBeMade) {
  TempDir root;
  // A regular file stands where a parent folder is needed, so creating presets beneath it must
  // fail.
  write_text(root / "file", "");
  PresetStore store = PresetStore::open_at(root / "file/presets");
  store.watch();
  EXPECT_FALSE(store.is_watching());
  ASSERT_TRUE(store.status());
  EXPECT_THAT(*store.status(), HasSubstr("presets are not being watched ("));
  EXPECT_THAT(*store.status(), HasSubstr("Not a directory"));
}

TEST(PresetStore, WatcherGivesUpWhenItsThreadCannotStart) {
  // In this style the death test runs the test binary anew for the child, instead of carrying on
  // from a fork of a process that may already have had threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir root;
  // Using up the room for threads happens in the child process, so the other tests are not
  // affected. The child reports through stderr, which the pattern is matched against; with both
  // ends anchored, any extra output fails the test. _Exit ends the child without running the
  // store's destructor.
  EXPECT_EXIT(
      {
        PresetStore store = PresetStore::open_at(root / "config/presets");
        testing::leave_no_room_for_threads();
        store.watch();
        std::fputs(store.is_watching() ? "watching" : store.status().value_or("").c_str(), stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^presets are not being watched \\(cannot start the folder watcher: Resource temporarily unavailable\\)$");
}

}  // namespace
}  // namespace talvane::presets
