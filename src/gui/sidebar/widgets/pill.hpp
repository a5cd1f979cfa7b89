#pragma once
// The pill: a rounded button with an optional icon and a label, in the ink (`solid`), on
// the accent, or on the plain ground. Ongoing work shows as an accent wash, an in-place
// progress fill, or, for a batch job, a section at the right end with the job's count
// and its own fill. A click flashes the pill white for 0.35 s; the click's time is kept
// in the toolkit's memory under the pill's id ("pill" with the label), so two pills with
// one label in one region share it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/color.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::widgets::pill {

namespace kit = ui::kit;

struct PillJob {
  std::uint64_t index = 0;  // the item in progress, from 0
  std::uint64_t total = 0;
};

struct Pill {
  std::optional<PillJob> job;
  std::optional<float> progress;     // a fraction done
  std::optional<float> fixed_width;  // icon only, this wide
  std::string_view label;
  std::string_view icon;  // empty for none
  float wash = 0.0f;      // 0..1, without progress or job
  bool accent = false;
  bool solid = false;
};

// "{index + 1} / {total}".
std::string job_text(const PillJob& job);
// The job section's width; 0 without a job.
float job_w(const Pill& pill, kit::Ui& ui);
// The natural width: `fixed_width`, else the label, its padding, the icon and the job.
float width(const Pill& pill, kit::Ui& ui);
// Senses and paints the pill over `rect` (job section included).
kit::Response show(const Pill& pill, kit::Ui& ui, kit::Rect rect);

struct Colours {
  kit::Color32 ground;
  kit::Color32 text;
};
// Ground and text before any fill changes the text.
Colours colours(const Pill& pill, bool hovered, bool pressed);
// How bright a click's flash is `now`, 0..1: 1 at the click, 0 from 0.35 s after it.
float flash(std::optional<double> clicked_at, double now);

}  // namespace talvane::sidebar::widgets::pill
