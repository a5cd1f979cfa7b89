/*
 * Groups the stock list by family, chooses a column count for a width and spreads the groups over
 * that many columns without splitting or reordering them. Heights are counted in units, not
 * pixels, so the balancing needs no layout. Separately, middle_ellipsis shortens a name using a
 * caller's test of what fits.
 */
#include "sidebar/complex/stock_columns.hpp"

#include <algorithm>
#include <cmath>

#include "sidebar/controls/stock_list.hpp"
#include "sidebar/theme/tokens.hpp"
#include "util/utf8.hpp"

namespace talvane::sidebar::complex {

namespace {

// One unit per item and one for the caption.
std::size_t unit_height(const StockGroup& g) { return g.items.size() + 1; }

// The columns a greedy fill of `height` opens.
std::size_t columns_needed(const std::vector<StockGroup>& groups, std::size_t height) {
  std::size_t count = 1, sum = 0;
  for (const StockGroup& g : groups) {
    // The test for an empty column lets a group taller than the height stand alone without first
    // counting an empty column.
    if (sum != 0 && sum + unit_height(g) > height) {
      ++count;
      sum = unit_height(g);
    } else {
      sum += unit_height(g);
    }
  }
  return count;
}

}  // namespace

std::vector<StockGroup> stock_groups(bool print) {
  std::vector<StockGroup> groups;
  for (const std::string_view family : controls::STOCK_GROUPS) {
    StockGroup g{{}, family};
    for (const film_data::StockEntry& e : controls::stock_list(print))
      if (e.family == family) g.items.push_back(e.short_name);
    if (!g.items.empty()) groups.push_back(std::move(g));
  }
  return groups;
}

std::size_t stock_picker_columns(float width) {
  const auto [card, pad, gap] = theme::TOKENS.read([](const theme::Tokens& t) {
    return std::array<float, 3>{t.metric.card_width, t.metric.card_pad, t.metric.row_gap};
  });
  const float reference = (card - 2.0f * pad - 2.0f * gap) / 3.0f;
  // n columns have n - 1 gaps, so one gap is added to the width: with a reference of 100 and a gap
  // of 10, width 320 gives 330 / 110 = 3.
  const float n = std::floor((width + gap) / (reference + gap));
  if (!(n >= 2.0f)) return 2;  // NaN included
  return n >= 4.0f ? 4 : static_cast<std::size_t>(n);
}

std::vector<StockColumn> balance_columns(std::vector<StockGroup> groups, std::size_t limit) {
  if (groups.empty()) return {};
  limit = std::max<std::size_t>(limit, 1);
  std::size_t lo = 0, hi = 0;
  for (const StockGroup& g : groups) {
    lo = std::max(lo, unit_height(g));
    hi += unit_height(g);
  }
  // Finds the lowest height that needs no more than limit columns, between the tallest group and
  // all groups stacked in one. Heights 4, 3, 3 with limit 2 start at 4..10; 7 fits, 5 needs three
  // columns, 6 fits, so the cut is 4 | 3 + 3.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (columns_needed(groups, mid) <= limit)
      hi = mid;
    else
      lo = mid + 1;
  }
  std::vector<StockColumn> columns;
  StockColumn current;
  std::size_t sum = 0;
  for (StockGroup& g : groups) {
    const std::size_t h = unit_height(g);
    // Must break exactly where columns_needed does, or the result could exceed the limit.
    if (!current.empty() && sum + h > lo) {
      columns.push_back(std::move(current));
      current.clear();
      sum = 0;
    }
    sum += h;
    current.push_back(std::move(g));
  }
  if (!current.empty()) columns.push_back(std::move(current));
  return columns;
}

float stock_item_radius() { return theme::metric(&theme::Metrics::row_r) - theme::metric(&theme::Metrics::stock_pad); }

std::string middle_ellipsis(std::string_view name, FunctionRef<bool(std::string_view)> fits) {
  if (fits(name)) return std::string(name);
  const std::vector<std::size_t> starts = char_starts(name);
  const std::size_t length = starts.size();
  auto candidate = [&](std::size_t k) {
    // The odd character goes to the head: k = 5 on "abcdefgh" gives "abc…gh".
    const std::size_t head = (k + 1) / 2, tail = k / 2;
    const std::size_t head_end = head < length ? starts[head] : name.size();
    const std::size_t tail_start = tail == 0 ? name.size() : starts[length - tail];
    return std::string(name.substr(0, head_end)) + "…" + std::string(name.substr(tail_start));
  };
  // The search relies on a shorter candidate fitting whenever a longer one does. Rounding mid up
  // makes lo advance when two sizes remain. Size 0 is not tested, so "…" is returned even if it
  // does not fit.
  std::size_t lo = 0, hi = length;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(candidate(mid)))
      lo = mid;
    else
      hi = mid - 1;
  }
  return candidate(lo);
}

}  // namespace talvane::sidebar::complex
