// The desktop's colour scheme through a stand-in settings portal on a private session bus.
#include "sidebar/theme/desktop_colour_scheme.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "support/environment.hpp"
#include "support/eventually.hpp"
#include "support/private_bus.hpp"

namespace talvane::sidebar::theme {
namespace {

// Used for registering, declaring and emitting alike; the three must name the same interface for a
// signal to reach its listeners.
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";

// 0 is an explicit lack of preference, and a number outside the known ones, such as 3, is treated
// the same way instead of failing.
TEST(DesktopColourScheme, ThePortalsNumbers) {
  struct Case {
    std::uint32_t value;
    ColourScheme scheme;
  };
  const Case cases[] = {{0, ColourScheme::no_preference},
                        {1, ColourScheme::prefer_dark},
                        {2, ColourScheme::prefer_light},
                        {3, ColourScheme::no_preference}};
  for (const Case& c : cases) EXPECT_EQ(colour_scheme_from_portal(c.value), c.scheme) << c.value;
}

// Answers Read for the appearance's colour scheme (the value wrapped twice, as the portal
// does) or, without one, with the portal's "not found" error; emits SettingChanged.
struct FakeSettingsPortal {
  // The connection claims the portal's bus name and must exist before the object built on it. The
  // Read handler captures this, so the portal has to stay at one address while it is registered.
  explicit FakeSettingsPortal(std::optional<std::uint32_t> scheme)
      : connection(sdbus::createSessionBusConnection("org.freedesktop.portal.Desktop")),
        object(sdbus::createObject(*connection, "/org/freedesktop/portal/desktop")) {
    object->registerMethod(SETTINGS, "Read", "ss", "v", [this, scheme](sdbus::MethodCall call) {
      // Counted before the key is checked, so a read answered with an error counts too.
      ++reads;
      std::string space, key;
      call >> space >> key;
      if (!scheme || space != "org.freedesktop.appearance" || key != "color-scheme")
        throw sdbus::Error("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
      auto reply = call.createReply();
      // The outer variant holds a variant, which holds the number. The containers nest, so they
      // are closed in reverse order before sending.
      reply.openVariant("v");
      reply.openVariant("u");
      reply << *scheme;
      reply.closeVariant();
      reply.closeVariant();
      reply.send();
    });
    object->registerSignal("SettingChanged")
        .onInterface(SETTINGS)
        .withParameters<std::string, std::string, sdbus::Variant>();
    object->finishRegistration();
    // Requests are served on the connection's own thread. The test thread blocks in watch()
    // waiting for the answer, so it could not serve them itself.
    connection->enterEventLoopAsync();
  }
  // Ends the loop before the members go, so no handler runs on a half-destroyed portal.
  ~FakeSettingsPortal() { connection->leaveEventLoop(); }

  void change(const std::string& space, const std::string& key, std::uint32_t value) {
    // A signal carries its value in a single variant, unlike the double wrapping of Read.
    object->emitSignal("SettingChanged").onInterface(SETTINGS).withArguments(space, key, sdbus::Variant(value));
  }

  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> object;
  // Written on the event loop's thread and read by the test, hence atomic.
  std::atomic<int> reads = 0;
};

// The bus is declared first and so outlives every portal and watch made on it.
TEST(DesktopColourScheme, ReadFromTheSettingsPortalAndFollowed) {
  testing::PrivateBus bus;
  if (!bus.is_up()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";

  {
    const auto nobody = DesktopColourScheme::watch();
    ASSERT_TRUE(nobody) << "a session bus without a portal still gives a watch";
    EXPECT_FALSE(nobody->current()) << "no portal: the desktop does not say";
  }
  struct Case {
    std::optional<std::uint32_t> portal;
    std::optional<ColourScheme> read;
  };
  const Case cases[] = {{1, ColourScheme::prefer_dark},
                        {2, ColourScheme::prefer_light},
                        {0, ColourScheme::no_preference},
                        {std::nullopt, std::nullopt}};
  // Portal and watch live for one round, so the bus name is free again for the next portal. The
  // read count of 1 right after watch() shows that the first value is fetched before it returns. A
  // portal error gives no value, which is kept apart from no_preference.
  for (const Case& c : cases) {
    FakeSettingsPortal portal(c.portal);
    const auto scheme = DesktopColourScheme::watch();
    ASSERT_TRUE(scheme);
    EXPECT_EQ(portal.reads.load(), 1);
    EXPECT_EQ(scheme->current(), c.read) << (c.portal ? static_cast<int>(*c.portal) : -1);
  }

  FakeSettingsPortal portal(1);
  const auto scheme = DesktopColourScheme::watch();
  ASSERT_TRUE(scheme);
  // Shared with the callback, because this local is destroyed before the watch that may still call
  // it.
  auto told = std::make_shared<std::atomic<int>>(0);
  scheme->on_change([told] { ++*told; });
  // Two decoys, each matching the wanted change in one half: the right namespace with another key,
  // then the right key in another namespace.
  portal.change("org.freedesktop.appearance", "accent-color", 2);
  portal.change("org.gnome.desktop.interface", "color-scheme", 2);
  portal.change("org.freedesktop.appearance", "color-scheme", 2);
  // The scheme is stored before the watcher is told, so both are waited for; the changes
  // sent before it have been handled by then.
  EXPECT_TRUE(testing::eventually([&] { return scheme->current() == ColourScheme::prefer_light && *told > 0; }));
  EXPECT_EQ(told->load(), 1) << "only the colour scheme's change is told";
}

// Nothing listens at this address, so connecting fails and there is no watch; a bus without a
// portal, by contrast, gives a watch without a value.
TEST(DesktopColourScheme, NoSessionBusGivesNoWatch) {
  testing::Environment env{{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talvane-test-bus"}}};
  EXPECT_FALSE(DesktopColourScheme::watch());
}

}  // namespace
}  // namespace talvane::sidebar::theme
