#pragma once
// The desktop's light or dark preference, read from the settings portal
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance" "color-scheme") on the
// session bus and followed through the portal's SettingChanged signal.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace talvane::sidebar::theme {

enum class ColourScheme : std::uint8_t { no_preference, prefer_dark, prefer_light };

// The portal's number: 1 prefers dark, 2 prefers light; 0 and any value the portal may
// add later state no preference.
ColourScheme colour_scheme_from_portal(std::uint32_t value);

class DesktopColourScheme {
 public:
  // Reads the preference (waiting at most a second for the portal) and follows its
  // changes on a bus thread of its own; none when there is no session bus.
  static std::unique_ptr<DesktopColourScheme> watch();
  ~DesktopColourScheme();
  DesktopColourScheme(const DesktopColourScheme&) = delete;
  DesktopColourScheme& operator=(const DesktopColourScheme&) = delete;

  // None while the portal has not answered (or never will).
  std::optional<ColourScheme> current() const;
  // Called on the bus thread after each change.
  void on_change(std::function<void()> changed);

 private:
  struct Bus;
  DesktopColourScheme();
  void store(ColourScheme scheme);

  std::unique_ptr<Bus> bus_;
  std::atomic<int> scheme_{-1};  // -1: unknown
  mutable std::mutex mutex_;
  std::function<void()> changed_;
};

}  // namespace talvane::sidebar::theme
