/*
 * Searches only the camera films for an exact id, so print stocks give false.
 */
#include "film_data/stock_catalogue.hpp"

namespace talvane::film_data {

bool is_slide_film(std::string_view id) {
  for (const StockEntry& e : FILM_STOCKS)
    if (e.id == id) return e.family == "Slide Film";
  return false;
}

}  // namespace talvane::film_data
