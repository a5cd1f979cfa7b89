#pragma once
// The palette in force. The theme choice is made at most once per process, by the
// window launch from `--theme`; `LIGHT` says, for every colour pick of the frame, whether
// the light palette is in use, and `NEUTRAL_ACCENT` whether the accents are greys (the
// window writes both at the start of each frame).
#include <atomic>
#include <cstdint>
#include <optional>

namespace talvane::sidebar::theme {

enum class ThemeChoice : std::uint8_t { light, dark };

// Records the process-wide choice; a second recording is ignored. Whether it took.
bool record_theme_choice(ThemeChoice choice);
std::optional<ThemeChoice> theme_choice();

inline std::atomic<bool> LIGHT{false};
inline std::atomic<bool> NEUTRAL_ACCENT{false};

}  // namespace talvane::sidebar::theme
