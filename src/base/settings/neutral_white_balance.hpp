#pragma once
// The neutral white balance: the temperature and tint of the working space's D50 white,
// under which every channel gain is 1.
namespace talvane::settings {

inline constexpr float NEUTRAL_TEMPERATURE_K = 5003.0f;
inline constexpr float NEUTRAL_TINT = 16.0f;

}  // namespace talvane::settings
