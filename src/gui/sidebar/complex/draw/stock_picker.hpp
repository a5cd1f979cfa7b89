#pragma once
// The stock picker: brand groups in rounded wells, spread over columns, each stock an
// item that takes a click.
#include <cstdint>
#include <span>

#include "sidebar/complex/stock_columns.hpp"
#include "sidebar/controls/control_id.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::complex {

// Draws the columns at the layout's available width; true when an item was clicked this
// frame, its running index then written to `selected`. The highlight follows the value
// `selected` held on entry.
bool stock_picker(ui::kit::Ui& ui, controls::ControlId id, std::span<const StockColumn> columns,
                  std::uint64_t& selected);

}  // namespace talvane::sidebar::complex
