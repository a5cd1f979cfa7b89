/*
 * Checks the JSON form of a preset, the reading and writing of preset files, and the stems made
 * from preset names. The parsing tables hand text straight to preset_from_text, whereas the file
 * tests go through Preset::write and Preset::read in a temporary folder. Successful reads are
 * compared as whole presets, so a wrong default shows up as well as a wrong field. Parse errors
 * are matched by a part of their text, which leaves the rest of the message free to vary.
 */
#include "presets/preset.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace talvane::presets {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// Leaves the other members at their defaults, so comparing with it also checks what a read fills
// in for fields the text leaves out.
Preset named(std::string name) {
  Preset p;
  p.name = std::move(name);
  return p;
}

// The view points into a string literal, which outlives the table.
struct ReadCase {
  std::string_view text;
  Preset expected;
};

// Colour, created and mode may be left out, and unknown fields and unknown modules are dropped. A
// preset may also be an array of its five fields in the order name, colour, created, mode,
// modules. A mode may be written as a string or as an object with one key and a null value.
TEST(PresetRead, AcceptedForms) {
  Preset whole_look = named("x");
  whole_look.mode = Mode::whole_look;
  Preset custom = named("x");
  custom.colour = PresetColour::custom(255, 128, 0);
  Preset palette3 = named("x");
  palette3.colour = PresetColour::palette(3);
  // Expected by two cases: one where the unknown module bogus is dropped, and one where grain
  // appears twice and the later {} replaces the earlier 1.
  Preset with_modules = named("x");
  with_modules.modules[ModuleId::grain] = json::Value(json::Object{});
  with_modules.modules[ModuleId::export_] = json::Value(1);

  const std::vector<ReadCase> cases{
      {R"({"name": "x", "modules": {}})", named("x")},
      {R"({"modules": {}, "notes": [1, {"a": 2}], "name": "x"})", named("x")},
      {R"({"name": "x", "modules": {"grain": {}, "export": 1, "bogus": true}})", with_modules},
      {R"({"name": "x", "colour": {"custom": [255, 128, 0]}, "modules": {}})", custom},
      {R"({"name": "x", "mode": "whole_look", "modules": {}})", whole_look},
      {R"({"name": "x", "mode": {"whole_look": null}, "modules": {}})", whole_look},
      {R"(["x", {"palette": 3}, 0, "layered", {}])", palette3},
      {R"({"name": "x", "modules": {"grain": 1, "grain": {}, "export": 1}})", with_modules},
  };
  for (const ReadCase& c : cases) {
    Result<Preset> read = preset_from_text(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

// The message is only a part of the expected error; a few end in ` at ` to pin down that the
// position follows directly.
struct FailCase {
  std::string_view text;
  std::string_view message;
};

// Only name and modules are required. A repeated field of the preset is an error, although a
// repeated module is not. Numbers must fit their type, so palette 256 is one too many for a u8,
// and created takes neither -1 nor 1.5. Mode names are matched with their case. The array form
// needs exactly five elements: both one and six are refused. A byte order mark before the text and
// anything but white space after it are errors too.
TEST(PresetRead, RefusedForms) {
  const std::vector<FailCase> cases{
      {R"({"name": "x"})", "missing field `modules`"},
      {R"({"modules": {}})", "missing field `name`"},
      {R"({"name": "x", "name": "y", "modules": {}})", "duplicate field `name`"},
      {R"({"name": "x", "colour": {"custom": [1, 2]}, "modules": {}})", "invalid length 2"},
      {R"({"name": "x", "colour": {"palette": 256}, "modules": {}})", "invalid value: integer 256, expected u8"},
      {R"({"name": "x", "colour": "palette", "modules": {}})", "invalid type"},
      {R"({"name": "x", "colour": {"swatch": 1}, "modules": {}})", "unknown variant `swatch`"},
      {R"({"name": "x", "colour": {"palette": 1, "custom": [1, 2, 3]}, "modules": {}})", "single key"},
      {R"({"name": "x", "mode": "Layered", "modules": {}})",
       "unknown variant `Layered`, expected `layered` or `whole_look`"},
      {R"({"name": "x", "mode": 5, "modules": {}})", "invalid type: integer 5, expected variant identifier at "},
      {R"({"name": "x", "mode": [1], "modules": {}})", "invalid type: sequence, expected variant identifier at "},
      {R"({"name": "x", "mode": {"layered": 1}, "modules": {}})", "expected unit"},
      {R"({"name": "x", "created": -1, "modules": {}})", "expected u64"},
      {R"({"name": "x", "created": 1.5, "modules": {}})", "expected u64"},
      {R"({"name": "x", "modules": []})", "expected a map"},
      {R"(["x"])", "invalid length 1, expected struct Preset with 5 elements"},
      {R"(["x", {"palette": 0}, 0, "layered", {}, 1])", "invalid length"},
      {R"("x")", "expected struct Preset"},
      {"\xEF\xBB\xBF{\"name\": \"x\", \"modules\": {}}", "line 1 column 1"},
      {R"({"name": "x", "modules": {}} x)", "line 1 column"},
  };
  for (const FailCase& c : cases) {
    Result<Preset> read = preset_from_text(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_THAT(read.error(), HasSubstr(c.message)) << c.text;
  }
}

TEST(PresetRead, MessagesCarryThePosition) {
  Result<Preset> read = preset_from_text("{\n  \"name\": \"x\",\n  \"colour\": {\"palette\": 300},\n  \"modules\": {}\n}");
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), HasSubstr(" at line 3 column"));
}

TEST(PresetWrite, LayoutAndRoundTrip) {
  // The quotes in the name must come out escaped in the text and plain again after reading.
  Preset p = named("Warm \"400\"");
  p.colour = PresetColour::custom(255, 128, 0);
  // Larger than 4294967295, so a stamp squeezed into 32 bits anywhere on the way would be noticed.
  p.created = 1700000000123;
  p.mode = Mode::whole_look;
  json::Object crop;
  crop.insert_or_assign("ratio_landscape", json::Value(true));
  // Set before crop on purpose of the check below: the text must list crop first, so the order
  // cannot come from the order of insertion.
  p.modules[ModuleId::capture_sharpen] = json::Value(json::Object{});
  p.modules[ModuleId::crop] = json::Value(std::move(crop));
  p.modules[ModuleId::film_stock] = json::Value("kodak_portra_400");

  Result<std::string> text = preset_to_text(p);
  ASSERT_TRUE(text);
  // Members in field order and modules in module order (crop before capture_sharpen),
  // each array element on its own line, no final newline.
  EXPECT_EQ(*text,
            "{\n"
            "  \"name\": \"Warm \\\"400\\\"\",\n"
            "  \"colour\": {\n"
            "    \"custom\": [\n"
            "      255,\n"
            "      128,\n"
            "      0\n"
            "    ]\n"
            "  },\n"
            "  \"created\": 1700000000123,\n"
            "  \"mode\": \"whole_look\",\n"
            "  \"modules\": {\n"
            "    \"crop\": {\n"
            "      \"ratio_landscape\": true\n"
            "    },\n"
            "    \"capture_sharpen\": {},\n"
            "    \"film_stock\": \"kodak_portra_400\"\n"
            "  }\n"
            "}");

  // The same preset through a real file, compared as a whole, so what the writer produces must be
  // accepted by the reader without loss.
  TempDir dir;
  ASSERT_TRUE(Preset::write(dir / "p.json", p));
  Result<Preset> back = Preset::read(dir / "p.json");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, p);
}

TEST(PresetWrite, ReplacesTheFileInsteadOfRewritingIt) {
  TempDir dir;
  const auto path = dir / "p.json";
  ASSERT_TRUE(Preset::write(path, named("old")));
  // A second name for the old file: rewriting in place would change what it shows.
  ASSERT_EQ(::link(path.c_str(), (dir / "kept").c_str()), 0);
  // The write must put a new file under the name p.json. The link `kept` then still leads to the
  // old file, which has to read as old.
  ASSERT_TRUE(Preset::write(path, named("new")));
  EXPECT_EQ(Preset::read(path)->name, "new");
  EXPECT_EQ(Preset::read(dir / "kept")->name, "old");
  std::size_t files = 0;
  // Each true adds 1. p.json and kept make 2, so a leftover temporary file would make 3.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // no temporary file left behind
}

TEST(PresetRead, BoundedToSmallRegularFiles) {
  TempDir dir;
  const std::string small = R"({"name": "x", "modules": {}})";

  // Trailing spaces are valid after a JSON value, so the padded text would still parse and its
  // size, one byte over the limit, is the only ground for refusal.
  std::string large = small;
  large.resize(MAX_PRESET_FILE_BYTES + 1, ' ');
  testing::write_text(dir / "large.json", large);
  Result<Preset> read = Preset::read(dir / "large.json");
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), HasSubstr("larger than"));

  // The limit is inclusive: a file of exactly MAX_PRESET_FILE_BYTES is still read.
  std::string at_limit = small;
  at_limit.resize(MAX_PRESET_FILE_BYTES, ' ');
  testing::write_text(dir / "limit.json", at_limit);
  EXPECT_TRUE(Preset::read(dir / "limit.json"));

  // A FIFO with no writer would block a plain open for ever.
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  read = Preset::read(dir / "fifo.json");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "not a regular file");

  // A folder is reported with the system's own text, not with the `not a regular file` given for
  // the FIFO.
  std::filesystem::create_directory(dir / "folder.json");
  read = Preset::read(dir / "folder.json");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Is a directory");

  read = Preset::read(dir / "missing.json");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "No such file or directory");

  // The 200 brackets are all closed, so the text is well formed and only its depth can be refused.
  // The nesting sits inside a module's value, so the depth limit must hold there too.
  std::string deep = R"({"name": "x", "modules": {"grain": )" + std::string(200, '[') + std::string(200, ']') + "}}";
  testing::write_text(dir / "deep.json", deep);
  read = Preset::read(dir / "deep.json");
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), HasSubstr("recursion limit exceeded"));
}

// ASCII letters are lowered, and a run of other characters becomes one hyphen, with none left at
// either end: `--A  B--` gives a-b. Accented letters are not turned into plain ones, so a
// three-letter name with two of them keeps only its t. When nothing is left the slug is `preset`.
// Dots and slashes go the same way, so a name that looks like a path gives a plain stem.
TEST(PresetSlug, Names) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"Warm Sunset 400 \xE2\x80\x94 soft!", "warm-sunset-400-soft"},
      {"\xC3\x89t\xC3\xA9", "t"},
      {"!!!", "preset"},
      {"--A  B--", "a-b"},
      {"", "preset"},
      {"../../etc/passwd", "etc-passwd"},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(preset_slug(name), slug) << name;
}

// Numbering starts at 2 and goes on to the first free stem: warm and warm-2 are taken, so the
// answer is warm-3.
TEST(PresetSlug, UniqueStems) {
  const std::vector<PresetEntry> entries{{"warm", named("Warm")}, {"warm-2", named("Warm")}};
  EXPECT_EQ(unique_preset_stem(entries, "Warm"), "warm-3");
  // The third argument is a stem that may be reused although it is taken, as when a preset is
  // renamed to a name with the same slug.
  EXPECT_EQ(unique_preset_stem(entries, "WARM", "warm"), "warm");
  EXPECT_EQ(unique_preset_stem(entries, "Cool"), "cool");
  // The last argument marks further stems as taken. No entry holds cool, but the predicate claims
  // it, so cool-2 is chosen.
  EXPECT_EQ(unique_preset_stem(entries, "Cool", std::nullopt, [](std::string_view s) { return s == "cool"; }),
            "cool-2");
}

TEST(PresetSlug, TrimsUnicodeWhiteSpace) {
  // The ends include U+00A0 and U+3000, which take two and three bytes in UTF-8 and must be
  // removed whole. The space between a and b stays.
  EXPECT_EQ(trim_white_space(" \t\xC2\xA0 a b \xE3\x80\x80\n"), "a b");
  EXPECT_EQ(trim_white_space("   "), "");
}

}  // namespace
}  // namespace talvane::presets
