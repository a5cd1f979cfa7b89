#pragma once
// The stock pickers' lists: the catalogue's rows grouped by maker, in the group order of
// the picker and, inside a group, in catalogue order. A row's position is the picker's
// option number.
#include <array>
#include <span>
#include <string_view>

#include "film_data/stock_catalogue.hpp"

namespace talvane::sidebar::controls {

// Films: "Kodak Pro", "Kodak Consumer", "Kodak Cine", "Fujifilm", "Slide Film"; prints:
// the first four of these.
inline constexpr std::array<std::string_view, 5> STOCK_GROUPS{"Kodak Pro", "Kodak Consumer", "Kodak Cine",
                                                               "Fujifilm", "Slide Film"};

// The film list (20 rows) or the print list (8 rows).
std::span<const film_data::StockEntry> stock_list(bool print);

}  // namespace talvane::sidebar::controls
