#pragma once
// The contact sheet's shortcuts: Enter opens the target picture, Command+C copies its
// look, Command+V pastes the copied look onto the selection (or, with none, the target).
// The target is the sheet's current entry (the open picture's), else the selection's
// first entry.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "sheet/sheet.hpp"
#include "sidebar/contact_sheet/view.hpp"
#include "ui/kit/context.hpp"

namespace talvane::app {

// The first entry, in listing order, whose file is `open`; none without a picture open.
std::optional<std::size_t> current_entry(const sheet::Sheet& sheet, const std::optional<std::filesystem::path>& open);

// The actions of this frame's presses, in the order Enter, copy, paste.
std::vector<sidebar::contact_sheet::SheetAction> sheet_key_actions(const ui::kit::Context& ctx,
                                                                   std::optional<std::size_t> current,
                                                                   const std::set<std::size_t>& selection);

}  // namespace talvane::app
