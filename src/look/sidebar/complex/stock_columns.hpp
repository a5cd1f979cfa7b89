#pragma once
// The stock picker without drawing: its brand groups, how many columns fit a width, how
// the groups are cut into columns of nearly equal height, and a name cut in the middle
// to fit its item.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/function_ref.hpp"

namespace talvane::sidebar::complex {

// One brand's well: its stocks' short names in catalogue order, under its caption.
struct StockGroup {
  std::vector<std::string_view> items;
  std::string_view caption;
  friend bool operator==(const StockGroup&, const StockGroup&) = default;
};
using StockColumn = std::vector<StockGroup>;

// The film or print groups of the stock lists, in the picker's group order, families
// without a stock left out; the running index of an item is its position in the list.
std::vector<StockGroup> stock_groups(bool print);

// floor((width + row_gap) / (reference + row_gap)) held to 2..4, the reference being a
// third of a card's inner width.
std::size_t stock_picker_columns(float width);

// The groups cut, in order, into at most max(limit, 1) consecutive runs whose tallest
// (items + 1 per group) is as low as possible.
std::vector<StockColumn> balance_columns(std::vector<StockGroup> groups, std::size_t limit);

// row_r - stock_pad.
float stock_item_radius();

// The name whole when `fits` it, else its first ceil(k / 2) and last floor(k / 2)
// characters around "…" for the largest k that fits ("…" alone for none). Characters are
// whole UTF-8 sequences.
std::string middle_ellipsis(std::string_view name, FunctionRef<bool(std::string_view)> fits);

}  // namespace talvane::sidebar::complex
