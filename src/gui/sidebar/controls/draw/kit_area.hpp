/*
 * Declares the adapter that lets a module body, written against the abstract `DrawArea`, draw into
 * a toolkit `Ui`. Some of the methods handle layout in `RowRect`s; the others read input or draw
 * rows and figures. Edits come back in the same call, through reference arguments, return values
 * or both, so a body can act on them at once.
 */
#pragma once
// The control context's drawing over one area of the window's GUI toolkit: the layout of
// a `kit::Ui` and the sidebar's row widgets. A Draw pass of a module body runs over one:
//   KitArea area(ui);
//   Ctl ctl = Ctl::draw(area, pass);
//   modules::module_body(id, ctx, ctl);
#include "sidebar/controls/draw_area.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::controls {

// Holds no state beyond the reference, so one can be made on the stack wherever a `Ui` is at hand,
// as `child` does.
class KitArea final : public DrawArea {
 public:
  explicit KitArea(ui::kit::Ui& ui) : ui_(ui) {}

  RowMetrics metrics() override;
  float cursor() override;
  RowRect available() override;
  void add_space(float points) override;
  // The caller notes `cursor()` before drawing and passes it as `top` afterwards.
  RowRect used_since(float top) override;
  void take(RowRect rect) override;
  // The area passed to `body` lives only for the call, so `body` must not keep the reference.
  RowRect child(std::optional<RowRect> rect, float opacity, bool inert, FunctionRef<void(DrawArea&)> body) override;

  std::optional<std::array<float, 2>> secondary_click() override;
  bool curate_target(RowRect rect, ControlId id) override;

  bool switch_row(std::string_view label, bool& on) override;
  bool slider_row(const SliderSpec& spec, float& value, float default_value) override;
  // For a setting that can be seen but not edited: the value is a copy and no change is reported.
  void reason_slider_row(const SliderSpec& spec, std::string_view reason, float value, float default_value) override;
  // Takes `on` by value, unlike `switch_row`: the caller applies the toggle itself.
  PairEdit switch_slider_row(const SliderSpec& spec, float& value, bool on, float default_value, float switch_opacity,
                             float slider_opacity, std::optional<std::string_view> auto_text) override;
  bool triple_row(std::string_view label, std::array<float, 3>& values) override;
  bool choice_row(std::string_view label, std::span<const std::string_view> options,
                  std::span<const std::string_view> icons, std::uint64_t& position) override;
  bool choice_grid_row(std::string_view caption, std::uint32_t columns, std::span<const std::string_view> options,
                       std::span<const std::string_view> badges, std::optional<std::uint64_t> marked,
                       std::uint64_t& position) override;
  SwitchChoiceEdit switch_choice_row(std::string_view label, bool& on, std::span<const std::string_view> options,
                                     std::uint64_t& position, float switch_opacity, float picker_opacity) override;
  bool stock_picker(ControlId id, bool print, std::uint64_t& position) override;
  void caption(std::string_view text, std::string_view suffix) override;
  void note(std::string_view text) override;
  bool advanced_pill(bool open, bool dimmed) override;
  std::optional<std::size_t> buttons(std::span<const ButtonDef> buttons) override;
  std::optional<std::size_t> commit(const ButtonDef& main, std::span<const RoundButtonDef> rounds) override;

  void matrix_header(std::string_view first, std::string_view second, float first_x, float second_x) override;
  RowRect name_row(std::string_view name) override;
  bool segmented_cell(RowRect cell, std::span<const std::string_view> options, std::uint64_t& position) override;

  void channel_curves(RowRect rect, const std::array<float, 3>& saturations,
                      const std::array<float, 3>& hues) override;
  bool tone_curve_row(std::string_view label, bool& on, const film_simulation::ToneCurve& curve,
                      const ScanHistograms* histograms) override;
  void tone_figure(const film_simulation::ToneCurve& curve, const ScanHistograms* histograms) override;

  // `editable` keeps the list usable when the surrounding area is disabled; in an enabled area it
  // makes no difference.
  complex::BandListOutcome selective_bands(std::vector<film_simulation::stages::SelectiveBand>& bands,
                                           const complex::BandEditorContext& context, bool editable) override;
  complex::BandListOutcome colorize_bands(std::vector<film_simulation::stages::ColorizeBand>& bands,
                                          const complex::BandEditorContext& context, bool editable) override;

 private:
  // Not owned: the `Ui` has to outlive this object.
  ui::kit::Ui& ui_;
};

}  // namespace talvane::sidebar::controls
