/*
 * Keeps the portal's latest answer as one atomic number, so readers never wait for the bus. The
 * watch call subscribes first, asks for the present value second and starts the event loop last,
 * so a change that falls between these steps is queued and handled once the loop runs. The first
 * answer and the later signals take the same path through unwrapping, mapping and storing. From
 * then on storing happens on the bus thread, which has to stop before the object's members go.
 */
#include "sidebar/theme/desktop_colour_scheme.hpp"

#include <chrono>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

namespace talvane::sidebar::theme {

namespace {

constexpr const char* PORTAL_SERVICE = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOUR_SCHEME = "color-scheme";

// Read answers the value wrapped in one more variant than the signal carries it.
std::optional<std::uint32_t> portal_number(const sdbus::Variant& value) {
  try {
    if (value.containsValueOfType<std::uint32_t>()) return value.get<std::uint32_t>();
    // Each call takes off one layer: a variant holding a variant holding 1 gives 1 on the second
    // call. An innermost value of another type ends as nullopt.
    if (value.containsValueOfType<sdbus::Variant>()) return portal_number(value.get<sdbus::Variant>());
  } catch (const sdbus::Error&) {
  }
  return std::nullopt;
}

}  // namespace

ColourScheme colour_scheme_from_portal(std::uint32_t value) {
  if (value == 1) return ColourScheme::prefer_dark;
  if (value == 2) return ColourScheme::prefer_light;
  return ColourScheme::no_preference;
}

struct DesktopColourScheme::Bus {
  // Declared before the proxy so that it is destroyed after it, since the proxy works on this
  // connection by reference.
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IProxy> portal;
};

DesktopColourScheme::DesktopColourScheme() = default;

DesktopColourScheme::~DesktopColourScheme() {
  // Ends the loop and joins its thread while mutex_ and changed_ still exist. bus_ is declared
  // before them and so destroyed after them, which would be too late for a running handler.
  if (bus_ && bus_->connection) bus_->connection->leaveEventLoop();
}

std::unique_ptr<DesktopColourScheme> DesktopColourScheme::watch() {
  std::unique_ptr<DesktopColourScheme> scheme(new DesktopColourScheme());
  auto bus = std::make_unique<Bus>();
  try {
    bus->connection = sdbus::createSessionBusConnection();
    bus->portal = sdbus::createProxy(*bus->connection, PORTAL_SERVICE, PORTAL_PATH);
    // The object stays at this address while its unique_ptr moves, so the handler can hold a plain
    // pointer.
    DesktopColourScheme* self = scheme.get();
    bus->portal->uponSignal("SettingChanged")
        .onInterface(SETTINGS)
        .call([self](const std::string& space, const std::string& key, const sdbus::Variant& value) {
          if (space != APPEARANCE || key != COLOUR_SCHEME) return;
          if (const auto number = portal_number(value)) self->store(colour_scheme_from_portal(*number));
        });
    bus->portal->finishRegistration();
  } catch (const sdbus::Error&) {
    return nullptr;
  }
  // No portal, or one without the setting: nothing is known until a change arrives.
  try {
    sdbus::Variant value;
    bus->portal->callMethod("Read")
        .onInterface(SETTINGS)
        .withTimeout(std::chrono::seconds(1))
        .withArguments(std::string(APPEARANCE), std::string(COLOUR_SCHEME))
        .storeResultsTo(value);
    if (const auto number = portal_number(value)) scheme->store(colour_scheme_from_portal(*number));
  } catch (const sdbus::Error&) {
  }
  try {
    bus->connection->enterEventLoopAsync();
  } catch (const sdbus::Error&) {
    return scheme;  // the first answer stands
  } catch (const std::system_error&) {
    return scheme;  // no thread for the bus's events
  }
  scheme->bus_ = std::move(bus);
  return scheme;
}

std::optional<ColourScheme> DesktopColourScheme::current() const {
  const int s = scheme_.load();
  if (s < 0) return std::nullopt;
  return static_cast<ColourScheme>(s);
}

void DesktopColourScheme::on_change(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  changed_ = std::move(changed);
}

void DesktopColourScheme::store(ColourScheme scheme) {
  scheme_.store(static_cast<int>(scheme));
  std::lock_guard lock(mutex_);
  // Runs with mutex_ held, so the callback must not call on_change, which locks the same mutex.
  // The number is stored before this, so current() already gives the new value here.
  if (changed_) changed_();
}

}  // namespace talvane::sidebar::theme
