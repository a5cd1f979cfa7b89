#pragma once
// The viewport's pickers: the white-balance eyedropper, the qualifier pick of a Selective
// or Colorize band, and the overlay of the Selective mask.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "app/app_action.hpp"
#include "film_simulation/grading/inspect.hpp"
#include "film_simulation/grading/qualifier.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::app {

namespace kit = ui::kit;
namespace fs = film_simulation;

// A click of a qualifier pick: the point in fractions of the frame, the sink the render
// that carries it fills, and whether the sample widens the qualifier or replaces it.
struct PickClick {
  std::array<float, 2> point{};
  std::shared_ptr<fs::PickSink> sink;
  bool widen = false;
};

// A qualifier pick on one band of the Selective or Colorize stage.
struct BandPick {
  std::size_t band = 0;
  BandKind kind = BandKind::None;
  std::size_t added_band = 0;
  BandKind added_kind = BandKind::None;  // the band AddBand appended for this pick
  std::optional<PickClick> request;
  float radius = 0.0f;  // of the pick circle, a fraction of the picture's height
  std::optional<fs::Qualifier> saved;
  std::optional<kit::Vec2> hover;

  bool active() const { return kind != BandKind::None; }
  // No pick runs; the band keeps its qualifier.
  void end() {
    kind = added_kind = BandKind::None;
    request.reset();
    hover.reset();
    saved.reset();
  }
};

struct Pickers {
  bool wb_eyedropper = false;
  std::optional<kit::Vec2> wb_hover;
  float wb_sample_percent = 0.5f;
  std::optional<std::array<float, 2>> wb_pick;  // fractions of the frame
  BandPick pick;
  bool mask_view = false;
  std::optional<kit::TextureHandle> mask_texture;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> mask_key;  // samples, settings
};

}  // namespace talvane::app
