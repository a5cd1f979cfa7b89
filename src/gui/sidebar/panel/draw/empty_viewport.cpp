/*
 * Draws the centred text of a viewport without a picture: either the hint for loading one, or the
 * name and step of the one being opened. Both region functions open a centred top-down layout and
 * fill it from the top.
 */
#include "sidebar/panel/draw/empty_viewport.hpp"

#include <string>

namespace talvane::sidebar::panel {

namespace kit = ui::kit;

void empty_viewport_region(kit::Ui& area) {
  area.with_layout(kit::Layout::top_down(kit::Align::Center), [](kit::Ui& ui) { empty_viewport_hint(ui); });
}

void opening_viewport_region(kit::Ui& area, std::string_view name, std::string_view step) {
  area.with_layout(kit::Layout::top_down(kit::Align::Center), [&](kit::Ui& ui) {
    const kit::Style& style = ui.style();
    // The same third of the height, heading style and gap as in the hint, so the heading stays
    // level when one text replaces the other.
    ui.add_space(kit::round_to_32nd(ui.available_size().y / 3.0f));
    ui.label("Opening " + std::string(name), style.heading, kit::Color32::from_gray(0xa0));
    ui.add_space(10.0f);
    ui.label(std::string(step), style.body, kit::Color32::from_gray(0x60));
  });
}

void empty_viewport_hint(kit::Ui& area) {
  const kit::Style& style = area.style();
  area.add_space(kit::round_to_32nd(area.available_size().y / 3.0f));
  area.label("Drop RAW file here", style.heading, kit::Color32::from_gray(0xa0));
  area.add_space(10.0f);
  area.label("or click 'Load RAW' in the sidebar", style.body, kit::Color32::from_gray(0x60));
  area.add_space(20.0f);
  area.label("Supported formats: DNG, NEF, CR2, CR3, ARW, RAF, ORF, RW2, PEF, and more", style.small,
             kit::Color32::from_gray(0x60));
}

}  // namespace talvane::sidebar::panel
