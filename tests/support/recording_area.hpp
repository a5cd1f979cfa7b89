#pragma once
// A draw area without a window: it lays rows out at fixed heights and keeps a trace of
// what a Draw pass drew — rows, captions, notes, pills, button and commit rows, figures —
// each with the opacity and the inertness of the child areas it was drawn in. One row,
// named by its label, can be "dragged": while it is not inert it moves its value as a
// drag of the pointer would, and reports the edit.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sidebar/controls/draw_area.hpp"

namespace talvane::testing {

struct DrawnItem {
  enum class Kind { Row, Caption, Note, Pill, Buttons, Commit, Figure, Bands };
  Kind kind = Kind::Row;
  std::string text;    // the row's label, the caption, the note; the pills' labels and icons
  float opacity = 1.0f;
  bool inert = false;
  sidebar::controls::RowRect rect;  // where it was laid out
};

class RecordingArea final : public sidebar::controls::DrawArea {
 public:
  // An area `width` points wide from the origin down.
  explicit RecordingArea(float width = 300.0f);

  // The row whose label (a caption grid's caption, a matrix row's name) is `label` moves
  // its value when it is drawn outside an inert area.
  std::optional<std::string> drag;

  const std::vector<DrawnItem>& items() const { return *items_; }

  sidebar::controls::RowMetrics metrics() override;
  float cursor() override { return y_; }
  sidebar::controls::RowRect available() override { return {left_, y_, right_, 100000.0f}; }
  void add_space(float points) override { y_ += points; }
  sidebar::controls::RowRect used_since(float top) override { return {left_, top, right_, y_}; }
  void take(sidebar::controls::RowRect rect) override;
  sidebar::controls::RowRect child(std::optional<sidebar::controls::RowRect> rect, float opacity, bool inert,
                                   FunctionRef<void(DrawArea&)> body) override;

  std::optional<std::array<float, 2>> secondary_click() override { return std::nullopt; }
  bool curate_target(sidebar::controls::RowRect, sidebar::controls::ControlId) override { return false; }

  bool switch_row(std::string_view label, bool& on) override;
  bool slider_row(const sidebar::controls::SliderSpec& spec, float& value, float default_value) override;
  void reason_slider_row(const sidebar::controls::SliderSpec& spec, std::string_view reason, float value,
                         float default_value) override;
  sidebar::controls::PairEdit switch_slider_row(const sidebar::controls::SliderSpec& spec, float& value, bool on,
                                                float default_value, float switch_opacity, float slider_opacity,
                                                std::optional<std::string_view> auto_text) override;
  bool triple_row(std::string_view label, std::array<float, 3>& values) override;
  bool choice_row(std::string_view label, std::span<const std::string_view> options,
                  std::span<const std::string_view> icons, std::uint64_t& position) override;
  bool choice_grid_row(std::string_view caption, std::uint32_t columns, std::span<const std::string_view> options,
                       std::span<const std::string_view> badges, std::optional<std::uint64_t> marked,
                       std::uint64_t& position) override;
  sidebar::controls::SwitchChoiceEdit switch_choice_row(std::string_view label, bool& on,
                                                        std::span<const std::string_view> options,
                                                        std::uint64_t& position, float switch_opacity,
                                                        float picker_opacity) override;
  bool stock_picker(sidebar::controls::ControlId id, bool print, std::uint64_t& position) override;
  void caption(std::string_view text, std::string_view suffix) override;
  void note(std::string_view text) override;
  bool advanced_pill(bool open, bool dimmed) override;
  std::optional<std::size_t> buttons(std::span<const sidebar::controls::ButtonDef> buttons) override;
  std::optional<std::size_t> commit(const sidebar::controls::ButtonDef& main,
                                    std::span<const sidebar::controls::RoundButtonDef> rounds) override;
  void matrix_header(std::string_view first, std::string_view second, float first_x, float second_x) override;
  sidebar::controls::RowRect name_row(std::string_view name) override;
  bool segmented_cell(sidebar::controls::RowRect cell, std::span<const std::string_view> options,
                      std::uint64_t& position) override;
  void channel_curves(sidebar::controls::RowRect rect, const std::array<float, 3>& saturations,
                      const std::array<float, 3>& hues) override;
  bool tone_curve_row(std::string_view label, bool& on, const film_simulation::ToneCurve& curve,
                      const sidebar::controls::ScanHistograms* histograms) override;
  void tone_figure(const film_simulation::ToneCurve& curve, const sidebar::controls::ScanHistograms* histograms) override;
  sidebar::complex::BandListOutcome selective_bands(std::vector<film_simulation::stages::SelectiveBand>& bands,
                                                    const sidebar::complex::BandEditorContext& context,
                                                    bool editable) override;
  sidebar::complex::BandListOutcome colorize_bands(std::vector<film_simulation::stages::ColorizeBand>& bands,
                                                   const sidebar::complex::BandEditorContext& context,
                                                   bool editable) override;

 private:
  RecordingArea(std::shared_ptr<std::vector<DrawnItem>> items, float left, float right, float top, float opacity,
                bool inert, const std::optional<std::string>& drag);
  // Lays out an item `height` tall and records it.
  DrawnItem& add(DrawnItem::Kind kind, std::string text, float height);
  // A row named `label` that is dragged now.
  bool dragged(std::string_view label) const { return !inert_ && drag && *drag == label; }

  std::shared_ptr<std::vector<DrawnItem>> items_;
  float left_ = 0.0f, right_ = 0.0f, y_ = 0.0f;
  float opacity_ = 1.0f;
  bool inert_ = false;
};

}  // namespace talvane::testing
