#pragma once
// What the sheet's drawing files share within themselves: fonts by size and weight,
// measured and anchored text, corner radii from points, translucent black and white,
// icons in squares, the pointing hand, and a tile painted with rounded corners.
#include <cstdint>
#include <string_view>

#include "ui/viewport_picture.hpp"
#include "sidebar/contact_sheet/draw/sheet_draw.hpp"

namespace talvane::sidebar::contact_sheet {

// Weight 0: the proportional family; 1: "InterTightMedium".
kit::FontId font_of(float size, std::uint8_t weight);
float text_w(kit::Ui& ui, std::string_view text, float size, std::uint8_t weight);
kit::Rect put_text(kit::Ui& ui, kit::Vec2 pos, kit::Align2 anchor, std::string_view text, float size,
                   std::uint8_t weight, kit::Color32 colour);
// Clamped to 0 ... 255 and truncated to whole points, the same on all four corners.
kit::CornerRadius radius_of(float points);
kit::Color32 black_at(std::uint8_t alpha);
kit::Color32 white_at(std::uint8_t alpha);
kit::Rect square_at(kit::Vec2 centre, float side);
void icon(kit::Ui& ui, kit::Rect rect, std::string_view name, kit::Color32 tint);
void pointing_hand(kit::Ui& ui);
// The floating-card ground of the panel and the lens menu (its shadow and hairline) with
// the card's own fill.
void floating_card(const kit::Painter& painter, kit::Rect rect, kit::CornerRadius radius, kit::Color32 fill);
// The `uv` window of `image` over `rect` with rounded corners.
void rounded_image(const kit::Painter& painter, const app::PreviewImage& image, kit::Rect rect, kit::Rect uv,
                   kit::CornerRadius radius, kit::Color32 tint);

inline constexpr kit::Align2 kLeftCentre{kit::Align::Min, kit::Align::Center};
inline constexpr kit::Align2 kRightCentre{kit::Align::Max, kit::Align::Center};
inline constexpr kit::Align2 kCentre{kit::Align::Center, kit::Align::Center};

}  // namespace talvane::sidebar::contact_sheet
