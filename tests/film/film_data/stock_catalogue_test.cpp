/*
 * Checks the slide film lookup against a table of ids, and the film and print tables for unique
 * ids, allowed characters and unbroken family groups.
 */
#include "film_data/stock_catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace talvane::film_data {
namespace {

TEST(StockCatalogue, TellsReversalFilmsApart) {
  struct Case {
    const char* id;
    bool slide;
  };
  // The lookup wants the exact id: a trailing space, a shortened name or capital letters make it
  // answer false.
  const Case cases[] = {
      {"fujifilm_velvia_100", true},   {"fujifilm_provia_100f", true}, {"kodak_ektachrome_100", true},
      {"kodak_kodachrome_64", true},   {"kodak_portra_400", false},    {"kodak_2383", false},
      {"fujifilm_crystal_archive_typeii", false}, {"", false},         {"fujifilm_velvia_100 ", false},
      {"fujifilm_velvia", false},      {"Fujifilm_Velvia_100", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_slide_film(c.id), c.slide) << c.id;
  for (const auto& e : PRINT_STOCKS) EXPECT_FALSE(is_slide_film(e.id)) << e.id;
}

TEST(StockCatalogue, IdsAreUniqueAndFamiliesContiguous) {
  // Shared by both tables, so an id may not occur in a film row and a print row either.
  std::set<std::string_view> ids;
  const auto check_table = [&](const auto& table) {
    std::set<std::string_view> finished;  // families whose rows have ended
    std::string_view current;
    for (const auto& e : table) {
      EXPECT_TRUE(ids.insert(e.id).second) << e.id;
      EXPECT_EQ(e.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string_view::npos) << e.id;
      // A change of family closes the previous one. For families A, A, B, A the last row fails,
      // because A was put in finished when B began.
      if (e.family != current) {
        EXPECT_FALSE(finished.contains(e.family)) << e.family << " resumes at " << e.id;
        if (!current.empty()) finished.insert(current);
        current = e.family;
      }
    }
  };
  check_table(FILM_STOCKS);
  check_table(PRINT_STOCKS);
  // The total over both tables; adding or removing a stock means changing it.
  EXPECT_EQ(ids.size(), 28u);
  for (const auto& e : PRINT_STOCKS) EXPECT_NE(e.family, "Slide Film") << e.id;
}

}  // namespace
}  // namespace talvane::film_data
