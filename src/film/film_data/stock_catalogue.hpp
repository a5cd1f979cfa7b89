#pragma once
// The 28 stocks the program knows, in the display order of the stock pickers; each
// family's rows are contiguous. Every id names a profile file "{id}.json" of the
// embedded library.
#include <array>
#include <string_view>

namespace talvane::film_data {

// The stocks a new look starts from.
inline constexpr std::string_view DEFAULT_FILM_STOCK = "kodak_gold_200";
inline constexpr std::string_view DEFAULT_PAPER_STOCK = "kodak_supra_endura";

struct StockEntry {
  std::string_view id;
  std::string_view name;
  std::string_view short_name;
  std::string_view family;  // "Kodak Cine", "Kodak Pro", "Kodak Consumer", "Fujifilm", "Slide Film"
};

// Camera films.
inline constexpr std::array<StockEntry, 20> FILM_STOCKS{{
    {"kodak_vision3_50d", "Kodak Vision3 50D", "Vision3 50D", "Kodak Cine"},
    {"kodak_vision3_250d", "Kodak Vision3 250D", "Vision3 250D", "Kodak Cine"},
    {"kodak_vision3_200t", "Kodak Vision3 200T", "Vision3 200T", "Kodak Cine"},
    {"kodak_vision3_500t", "Kodak Vision3 500T", "Vision3 500T", "Kodak Cine"},
    {"kodak_verita_200d", "Kodak Verita 200D", "Verita 200D", "Kodak Cine"},
    {"kodak_portra_160", "Kodak Portra 160", "Portra 160", "Kodak Pro"},
    {"kodak_portra_400", "Kodak Portra 400", "Portra 400", "Kodak Pro"},
    {"kodak_portra_800", "Kodak Portra 800", "Portra 800", "Kodak Pro"},
    {"kodak_portra_800_push1", "Kodak Portra 800 (Push +1)", "Portra 800 +1", "Kodak Pro"},
    {"kodak_portra_800_push2", "Kodak Portra 800 (Push +2)", "Portra 800 +2", "Kodak Pro"},
    {"kodak_ektar_100", "Kodak Ektar 100", "Ektar 100", "Kodak Pro"},
    {"kodak_gold_200", "Kodak Gold 200", "Gold 200", "Kodak Consumer"},
    {"kodak_ultramax_400", "Kodak Ultramax 400", "Ultramax 400", "Kodak Consumer"},
    {"fujifilm_c200", "Fujifilm C200", "C200", "Fujifilm"},
    {"fujifilm_pro_400h", "Fujifilm Pro 400H", "Pro 400H", "Fujifilm"},
    {"fujifilm_xtra_400", "Fujifilm Xtra 400", "Xtra 400", "Fujifilm"},
    {"fujifilm_velvia_100", "Fujifilm Velvia 100", "Velvia 100", "Slide Film"},
    {"fujifilm_provia_100f", "Fujifilm Provia 100F", "Provia 100F", "Slide Film"},
    {"kodak_ektachrome_100", "Kodak Ektachrome 100", "Ektachrome 100", "Slide Film"},
    {"kodak_kodachrome_64", "Kodak Kodachrome 64", "Kodachrome 64", "Slide Film"},
}};

// Colour papers and cine print films.
inline constexpr std::array<StockEntry, 8> PRINT_STOCKS{{
    {"kodak_portra_endura", "Kodak Portra Endura", "Portra Endura", "Kodak Pro"},
    {"kodak_supra_endura", "Kodak Supra Endura", "Supra Endura", "Kodak Pro"},
    {"kodak_ultra_endura", "Kodak Ultra Endura", "Ultra Endura", "Kodak Pro"},
    {"kodak_ektacolor_edge", "Kodak Ektacolor Edge", "Ektacolor Edge", "Kodak Consumer"},
    {"kodak_endura_premier", "Kodak Endura Premier", "Endura Premier", "Kodak Consumer"},
    {"kodak_2383", "Kodak Vision 2383 Print Film", "Vision 2383", "Kodak Cine"},
    {"kodak_2393", "Kodak Vision 2393 Print Film", "Vision 2393", "Kodak Cine"},
    {"fujifilm_crystal_archive_typeii", "Fujifilm Crystal Archive Type II", "Crystal Archive II", "Fujifilm"},
}};

// Whether `id` is exactly the id of a camera film of the "Slide Film" family (a
// reversal film, which is not printed).
bool is_slide_film(std::string_view id);

}  // namespace talvane::film_data
