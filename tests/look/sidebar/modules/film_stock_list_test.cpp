// The stock pickers' flat lists: maker groups in picker order, catalogue order inside.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "sidebar/controls/stock_list.hpp"

namespace talvane::sidebar::controls {
namespace {

// Checks the order and grouping of the flat lists that stock_list returns for films (false) and
// papers (true). The helper counts runs of neighbouring rows with the same family, so families A,
// A, B, A give {2, 1, 1} and a split group shows up as an extra entry. Testing sizes.empty() first
// makes sure a count exists before it is raised.
std::vector<std::size_t> group_sizes(bool print) {
  std::vector<std::size_t> sizes;
  std::string_view family;
  for (const auto& row : stock_list(print)) {
    if (sizes.empty() || row.family != family) sizes.push_back(0);
    family = row.family;
    ++sizes.back();
  }
  return sizes;
}

TEST(FilmStockList, FilmsRunFromPortraToKodachromeInMakerGroups) {
  const auto films = stock_list(false);
  ASSERT_EQ(films.size(), 20u);
  EXPECT_EQ(films.front().short_name, "Portra 160");
  EXPECT_EQ(films.back().short_name, "Kodachrome 64");
  // Group sizes 6, 2, 5, 3, 4 start at rows 0, 6, 8, 13 and 16.
  EXPECT_EQ(films[6].id, "kodak_gold_200");
  EXPECT_EQ(films[8].id, "kodak_vision3_50d");
  EXPECT_EQ(films[12].id, "kodak_verita_200d");
  EXPECT_EQ(films[16].family, "Slide Film");
  EXPECT_EQ(group_sizes(false), (std::vector<std::size_t>{6, 2, 5, 3, 4}));
}

TEST(FilmStockList, PapersHaveNoSlideGroup) {
  const auto papers = stock_list(true);
  ASSERT_EQ(papers.size(), 8u);
  EXPECT_EQ(papers[1].id, "kodak_supra_endura");
  // Sizes 3, 2, 2, 1 put the third group's start at row 5.
  EXPECT_EQ(papers[5].name, "Kodak Vision 2383 Print Film");
  EXPECT_EQ(papers[7].id, "fujifilm_crystal_archive_typeii");
  EXPECT_EQ(group_sizes(true), (std::vector<std::size_t>{3, 2, 2, 1}));
  for (const auto& row : papers) EXPECT_NE(row.family, "Slide Film");
}

}  // namespace
}  // namespace talvane::sidebar::controls
