// The pickers' per-frame step: the qualifier pick of a Selective or Colorize band, whose
// colour the pipeline samples during a render, and the white-balance eyedropper, which
// samples the developed picture here; and the overlay of the Selective mask.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <iostream>

#include <fmt/format.h>

#include "app/app.hpp"
#include "color_picker/color_picker.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "lut_bake/lut_checks.hpp"
#include "spectral/white_balance.hpp"

namespace talvane::app {

namespace {

namespace st = film_simulation::stages;

// What one frame's input asks of a running pick. The default, with nothing set, is also the answer
// while the keyboard belongs to another widget.
struct PickKeys {
  bool finish = false, cancel = false, reset = false;
};

PickKeys read_pick_keys(const kit::Context& ctx) {
  // This return comes before the pointer is read, so a double click does not finish a pick either
  // while a widget takes keyboard input.
  if (ctx.wants_keyboard_input()) return {};
  using kit::Key;
  auto pressed = [&](Key k) { return ctx.key_pressed(k, true); };
  // The values fill the struct by position: finish, cancel, reset. A double click of the primary
  // button finishes just as Enter and Space do.
  return {
      pressed(Key::Enter) || pressed(Key::Space) || ctx.pointer().button(kit::PointerButton::Primary).double_pressed,
      pressed(Key::Escape), pressed(Key::Delete) || pressed(Key::Backspace)};
}

}  // namespace

// Cancel is tested before finish, so Escape wins when both come in one frame. Either one returns
// before the sink is read, which leaves a sample arriving in that frame unapplied.
void App::qualifier_pick(const kit::Context& ctx) {
  if (!pickers_.pick.active()) return;
  const PickKeys keys = read_pick_keys(ctx);
  if (keys.cancel) {
    cancel_pick();
    return;
  }
  if (keys.finish) {
    pickers_.pick.end();
    return;
  }
  // A reset does not return: a sample that is ready in the same frame is still applied, on top of
  // the default qualifier just written.
  if (keys.reset)
    if (fs::Qualifier* q = band_qualifier(pickers_.pick.kind, pickers_.pick.band)) {
      *q = pickers_.pick.kind == BandKind::Selective ? st::default_selective_qualifier()
                                                     : st::default_colorize_qualifier();
      viewport_workers_.render_working_again();
    }
  // A request has no sink until request_working attaches one to a working render, so a click may
  // wait here for several frames.
  if (!pickers_.pick.request || !pickers_.pick.request->sink) return;
  const auto sample = pickers_.pick.request->sink->get();
  if (!sample) return;
  const bool widen = pickers_.pick.request->widen;
  // Clearing the request makes the sample count once. The widen flag is copied first because the
  // request that holds it is gone afterwards.
  pickers_.pick.request.reset();
  const float l = (*sample)[0], a = (*sample)[1], b = (*sample)[2];
  // The factor is 180/pi. atan2 answers from -180 to 180 degrees, and the next step moves negative
  // angles up: a = 0, b = -1 gives -90 and so 270.
  float hue = std::atan2(b, a) * 57.29578f;
  if (hue < 0.0f) hue += 360.0f;
  const float chroma = std::sqrt(a * a + b * b);
  if (fs::Qualifier* q = band_qualifier(pickers_.pick.kind, pickers_.pick.band)) {
    if (widen)
      q->widen(l, chroma, hue);
    else
      q->pick(l, chroma, hue);
    pickers_.pick.added_kind = BandKind::None;
    viewport_workers_.render_working_again();
  }
}

void App::white_balance_pick() {
  // Set ahead of the test for a click, so a call without one marks the working render due as well.
  viewport_workers_.working_due = true;
  // The click is taken out of the state here, so it is spent even when a later step fails, and a
  // failure is not retried on the next frame.
  const auto at = std::exchange(pickers_.wb_pick, std::nullopt);
  if (!at) return;
  std::ostream& out = picker_out_ ? *picker_out_ : std::cout;
  if (!loaded_picture_.develop) {
    out << "[WB Picker] No RAW image loaded\n";
    return;
  }
  const auto& host = loaded_picture_.develop->host();
  const std::uint32_t w = loaded_picture_.develop->width(), h = loaded_picture_.develop->height();
  // The click is a fraction of the cropped picture, so the crop has to become pixels of the
  // developed picture before point_at can place it. Without a crop the extent is the whole
  // picture.
  const Extent rect =
      look_state_.look.params.crop
          ? Extent::from_crop({look_state_.look.params.crop->x, look_state_.look.params.crop->y,
                               look_state_.look.params.crop->width, look_state_.look.params.crop->height},
                              w, h)
          : Extent{0, 0, w, h};
  const auto [px, py] = rect.point_at((*at)[0], (*at)[1]);
  // The radius is a percentage of the cropped width: 4000 pixels at 0.5 percent give 20 pixels.
  const float radius = static_cast<float>(rect.width) * pickers_.wb_sample_percent / 100.0f;
  const auto sample =
      host ? color_picker::sample_disc_median(*host, static_cast<float>(px), static_cast<float>(py), radius)
           : std::nullopt;
  if (!sample) {
    out << "[WB Picker] Failed to sample RAW image\n";
    return;
  }
  const auto [r, g, b] = *sample;
  out << fmt::format("[WB Picker] Sampled RAW RGB (linear): R={:.3f}, G={:.3f}, B={:.3f}\n", r, g, b);
  auto gains = color_picker::gains_from_sample(r, g, b, out);
  // Gains above the limit are scaled together, which keeps their ratios and so the colour balance;
  // clamping them one by one would shift it. If the largest is twice WB_MAX, s is 0.5 and the
  // three are halved.
  const float largest = std::max({gains[0], gains[1], gains[2]});
  if (largest > color_picker::WB_MAX) {
    const float s = color_picker::WB_MAX / largest;
    for (float& v : gains) v *= s;
    out << fmt::format("[WB Picker] Normalized by {:.3f}\u00d7 to fit WB_MAX\n", s);
  }
  for (float& v : gains) v = std::clamp(v, 0.0f, color_picker::WB_MAX);
  const auto tt = spectral::temperature_tint_from_gains({gains[0], gains[1], gains[2]});
  look_state_.look.params.white_balance = {tt.temperature, tt.tint, 1.0f, 1.0f, 1.0f};
  out << fmt::format("[WB Picker] Set T={}K, tint={:.1f} (from sampled R={:.3f}, G={:.3f}, B={:.3f})\n", tt.temperature,
                     tt.tint, gains[0], gains[1], gains[2]);
}

void App::refresh_mask_overlay(kit::Context& ctx) {
  // An empty value tells mask_step that there are no statistics to build from. The build below
  // dereferences band_analysis without a test, so mask_step must answer Build only when this holds
  // a value.
  const std::optional<std::uint64_t> samples =
      viewport_workers_.band_analysis && viewport_workers_.band_analysis->statistics
          ? std::optional(viewport_workers_.band_analysis->identity)
          : std::nullopt;
  switch (mask_step(band_focus(), pickers_.mask_view, look_state_.look.settings, samples, pickers_.mask_key)) {
    case MaskStep::Drop:
    case MaskStep::Release:
      pickers_.mask_texture.reset();
      return;
    case MaskStep::Wait:
    case MaskStep::Current:
      return;
    case MaskStep::Build:
      break;
  }
  auto texture = ctx.load_texture(
      "selective-mask",
      mask_image(viewport_workers_.band_analysis->statistics->samples, viewport_workers_.band_analysis->width,
                 viewport_workers_.band_analysis->height, mask_qualifiers(look_state_.look.settings)),
      {});
  // A failed upload also clears the earlier mask, so an overlay of older settings does not stay
  // up.
  if (texture->is_valid())
    pickers_.mask_texture = std::move(texture);
  else
    pickers_.mask_texture.reset();
}

}  // namespace talvane::app
