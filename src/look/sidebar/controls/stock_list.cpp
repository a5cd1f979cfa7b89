/*
 * Builds the film and print lists at compile time and hands out views of those constants, which
 * stay valid for the whole program.
 */
#include "sidebar/controls/stock_list.hpp"

namespace talvane::sidebar::controls {

namespace {

template <std::size_t N>
constexpr std::array<film_data::StockEntry, N> grouped(const std::array<film_data::StockEntry, N>& rows) {
  // A row whose family matches no group is not copied, which leaves a default entry at the end of
  // the list.
  std::array<film_data::StockEntry, N> out{};
  std::size_t n = 0;
  for (std::string_view group : STOCK_GROUPS)
    for (const auto& row : rows)
      if (row.family == group) out[n++] = row;
  return out;
}

constexpr auto FILM_LIST = grouped(film_data::FILM_STOCKS);
constexpr auto PRINT_LIST = grouped(film_data::PRINT_STOCKS);
static_assert(FILM_LIST[0].id == "kodak_portra_160" && FILM_LIST[19].id == "kodak_kodachrome_64");
static_assert(PRINT_LIST[7].id == "fujifilm_crystal_archive_typeii");

}  // namespace

std::span<const film_data::StockEntry> stock_list(bool print) {
  if (print) return PRINT_LIST;
  return FILM_LIST;
}

}  // namespace talvane::sidebar::controls
