// The window's frame record: a line for each frame that first shows a render.
#include "app/frame_record.hpp"

#include <fstream>
#include <sstream>

#include "app_frames.hpp"

namespace talvane::app {
namespace {

// Opens the file afresh on each call, so a test can read it again while the record is still
// writing. Fields split on whitespace; a file that does not open gives an empty list.
std::vector<std::vector<std::string>> record_lines(const stdfs::path& path) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    out.push_back(std::move(fields));
  }
  return out;
}

TEST(FrameRecord, ALineForEachNewRenderWithTheFramesDrawnSinceTheLineBefore) {
  testing::TempDir dir;
  const stdfs::path path = dir.path() / "frames.txt";
  FrameRecord record(path);
  ASSERT_TRUE(record.on());
  // 1500 ms is written as seconds with six decimals, "1.500000"; the 250 µs added further down
  // give "1.500250".
  const auto t = std::chrono::steady_clock::time_point(std::chrono::milliseconds(1500));
  record.drawn(t, 0, 0, ShownSource::Working, 0, 0);  // nothing shown yet
  record.drawn(t, 1, 4, ShownSource::Context, 300, 200);
  record.drawn(t, 1, 4, ShownSource::Context, 300, 200);  // the same render, drawn again
  record.drawn(t, 1, 4, ShownSource::Context, 300, 200);
  record.drawn(t + std::chrono::microseconds(250), 2, 5, ShownSource::Tile, 64, 32);
  // The record is still alive here, so its lines have to reach the file as they are written, not
  // when it is destroyed.
  const auto lines = record_lines(path);
  ASSERT_EQ(lines.size(), 2u);
  // The last field counts the empty frame and this one, 2; the next line counts the two repeats
  // and the tile's frame, 3.
  EXPECT_EQ(lines[0], (std::vector<std::string>{"1.500000", "4", "context", "300x200", "2"}));
  EXPECT_EQ(lines[1], (std::vector<std::string>{"1.500250", "5", "tile", "64x32", "3"}));

  FrameRecord off(dir.path() / "missing" / "frames.txt");
  EXPECT_FALSE(off.on()) << "a file that does not open leaves the record off";
  off.drawn(t, 1, 1, ShownSource::Working, 1, 1);
}

TEST_F(AppFrames, TheWindowRecordsTheFramesThatShowANewRender) {
  const stdfs::path path = dir / "frames.txt";
  // Set before the folder opens, so that the first render shown is recorded too.
  app->viewport_workers().frame_record = FrameRecord(path);
  open_and_settle();
  const std::size_t opened = record_lines(path).size();
  ASSERT_GE(opened, 1u);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(record_lines(path).size(), opened) << "frames that show nothing new write nothing";

  edit_exposure();
  answer_rounds(3);
  const auto lines = record_lines(path);
  ASSERT_GT(lines.size(), opened);
  const auto& last = lines.back();
  ASSERT_EQ(last.size(), 5u);
  EXPECT_EQ(last[1], std::to_string(app->viewport_workers().shown_generation));
  const auto& shown = *app->viewport_workers().viewport_picture;
  EXPECT_EQ(last[3], fmt::format("{}x{}", shown.width, shown.height));
  EXPECT_TRUE(last[2] == "working" || last[2] == "context") << last[2];
  // The count includes the frame that writes the line, so it cannot be below 1.
  EXPECT_GE(std::stoi(last[4]), 1);
}

}  // namespace
}  // namespace talvane::app
