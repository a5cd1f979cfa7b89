#pragma once
// A control's value as the text the user reads: a slider's readout, a module header's
// readouts, a pinned value chip.
#include <cstdint>
#include <string>

#include "sidebar/ctl.hpp"

namespace talvane::sidebar::widgets::value {

struct ValueFormat {
  std::string unit;            // appended with nothing between; a unit that wants a space carries it
  std::uint16_t decimals = 0;  // digits after the point
  float scale = 1.0f;          // the value is multiplied by it first
  bool percent = false;        // a whole percentage instead
  bool plus = false;           // "+" before positive numbers
};

// With `percent`: value x 100 rounded half away from zero, as its shortest decimal, and
// "%" (0.42 gives "42%"; a value that rounds to zero reads "0%", never "-0%"). Otherwise value x scale with exactly `decimals` digits,
// correctly rounded (ties to even), "+" first when `plus` and it is above zero, then
// the unit. Not-a-number is "NaN", the infinities "inf" and "-inf".
std::string format(const ValueFormat& format, float value);

// A slider's readout format: its unit, decimals, display factor and plus flag, or a
// whole percentage (no unit, no decimals, factor 1, no plus) when it shows percent.
ValueFormat slider_format(const controls::SliderSpec& spec);

}  // namespace talvane::sidebar::widgets::value
