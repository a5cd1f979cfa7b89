/*
 * Keeps the process-wide theme choice in one atomic byte that can be set once and read from any
 * thread.
 */
#include "sidebar/theme/theme_choice.hpp"

namespace talvane::sidebar::theme {

namespace {
// 0: none yet; otherwise the choice plus one.
std::atomic<std::uint8_t> recorded{0};
}  // namespace

bool record_theme_choice(ThemeChoice choice) {
  std::uint8_t none = 0;
  // Succeeds only from 0, so of two racing calls one wins; light is stored as 1, dark as 2.
  return recorded.compare_exchange_strong(none, static_cast<std::uint8_t>(static_cast<std::uint8_t>(choice) + 1));
}

std::optional<ThemeChoice> theme_choice() {
  const std::uint8_t value = recorded.load();
  if (value == 0) return std::nullopt;
  return static_cast<ThemeChoice>(value - 1);
}

}  // namespace talvane::sidebar::theme
