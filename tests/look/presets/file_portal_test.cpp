// The portal client against a stand-in portal on a private session bus.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "presets/file_dialogs.hpp"
#include "support/private_bus.hpp"

namespace talvane::presets {
namespace {

using Pattern = sdbus::Struct<std::uint32_t, std::string>;
using Filter = sdbus::Struct<std::string, std::vector<Pattern>>;

// Answers every file chooser call at once, on the request path the caller's token names.
struct FakePortal {
  // The response code and the URIs are fixed per portal and copied into both handlers, so a test
  // that wants another answer builds another FakePortal.
  explicit FakePortal(std::uint32_t response, std::vector<std::string> uris)
      : connection(sdbus::createSessionBusConnection("org.freedesktop.portal.Desktop")),
        object(sdbus::createObject(*connection, "/org/freedesktop/portal/desktop")) {
    for (const char* method : {"OpenFile", "SaveFile"}) {
      object->registerMethod(method)
          .onInterface("org.freedesktop.portal.FileChooser")
          .implementedAs([this, method, response, uris](const std::string&, const std::string& title,
                                                        const std::map<std::string, sdbus::Variant>& options) {
            calls.push_back(method);
            titles.push_back(title);
            // An option the caller leaves out keeps its field empty, which is how a test sees that
            // it was not sent.
            if (auto it = options.find("current_name"); it != options.end())
              proposed = it->second.get<std::string>();
            if (auto it = options.find("filters"); it != options.end())
              filters = it->second.get<std::vector<Filter>>();
            if (auto it = options.find("current_folder"); it != options.end())
              folder = it->second.get<std::vector<std::uint8_t>>();
            // A request path holds the caller's unique bus name without its leading colon and with
            // dots as underscores, since a path element allows no dots: ':1.42' with token 't7'
            // gives '/org/freedesktop/portal/desktop/request/1_42/t7'.
            std::string sender = object->getCurrentlyProcessedMessage()->getSender().substr(1);
            for (char& ch : sender)
              if (ch == '.') ch = '_';
            const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                                     options.at("handle_token").get<std::string>();
            // The object lives in a member because it has to outlast this handler's scope; a later
            // call replaces it.
            request = sdbus::createObject(*connection, path);
            request->registerSignal("Response")
                .onInterface("org.freedesktop.portal.Request")
                .withParameters<std::uint32_t, std::map<std::string, sdbus::Variant>>();
            request->finishRegistration();
            std::map<std::string, sdbus::Variant> results{{"uris", sdbus::Variant(uris)}};
            // The signal leaves before the method's reply does, so a client has to listen on the
            // path it worked out from its own token before it calls; one that subscribed after the
            // reply would miss the answer.
            request->emitSignal("Response").onInterface("org.freedesktop.portal.Request").withArguments(response, results);
            return sdbus::ObjectPath(path);
          });
    }
    object->finishRegistration();
    connection->enterEventLoopAsync();
  }
  ~FakePortal() { connection->leaveEventLoop(); }

  // Declared first so that it is destroyed last, after the objects registered on it.
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> object;
  std::unique_ptr<sdbus::IObject> request;
  std::vector<std::string> calls;
  std::vector<std::string> titles;
  std::optional<std::string> proposed;
  std::vector<Filter> filters;
  std::optional<std::vector<std::uint8_t>> folder;
};

TEST(PortalDialogs, AnswersOfTheFileChooser) {
  // Declared outside the blocks so that the bus outlives the portals, each of which gives up the
  // well-known name at the end of its block for the next to take.
  testing::PrivateBus bus;
  if (!bus.is_up()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";

  {
    // Nothing owns the portal's name yet: unavailable, so zenity is tried instead.
    EXPECT_FALSE(portal_open_file("Import preset", PRESET_FILE_FILTER));
  }
  {
    FakePortal portal(0, {"file:///tmp/warm%20look.json"});
    std::optional<DialogAnswer> answer = portal_save_file("Export preset", PRESET_FILE_FILTER, "warm-look.json");
    ASSERT_TRUE(answer);
    // The answer has three layers: the outer optional is empty when no portal is there, the result
    // can carry an error, and the inner optional is empty when the user picked nothing.
    ASSERT_TRUE(*answer) << answer->error();
    ASSERT_TRUE(**answer);
    EXPECT_EQ((*answer)->value(), "/tmp/warm look.json");
    EXPECT_EQ(portal.calls, std::vector<std::string>{"SaveFile"});
    EXPECT_EQ(portal.titles, std::vector<std::string>{"Export preset"});
    EXPECT_EQ(portal.proposed, "warm-look.json");
    ASSERT_EQ(portal.filters.size(), 1u);
    EXPECT_EQ(portal.filters[0].get<0>(), "Talvane preset");
    ASSERT_EQ(portal.filters[0].get<1>().size(), 1u);
    EXPECT_EQ(portal.filters[0].get<1>()[0].get<1>(), "*.json");
  }
  {
    // Response 1 with no URIs stands for a dismissed dialog, which is a success without a path and
    // not an error.
    FakePortal portal(1, {});
    std::optional<DialogAnswer> answer = portal_open_file("Import preset", PRESET_FILE_FILTER);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer);
    EXPECT_FALSE(**answer);  // cancelled
    EXPECT_FALSE(portal.proposed);
  }
  {
    FakePortal portal(0, {"file:///photos/a.nef"});
    const OpenFileRequest request{"Open", {{"RAW", {"nef", "NEF"}}, {"Image", {"png"}}}, "/photos", "b.nef"};
    std::optional<DialogAnswer> answer = portal_open_file(request);
    ASSERT_TRUE(answer && *answer && **answer);
    EXPECT_EQ((*answer)->value(), "/photos/a.nef");
    EXPECT_FALSE(portal.proposed) << "the portal's open dialog takes no name";
    // The folder travels as bytes with a closing zero: the seven characters of '/photos' and the 0
    // make eight.
    EXPECT_EQ(portal.folder, (std::vector<std::uint8_t>{'/', 'p', 'h', 'o', 't', 'o', 's', 0}));
    ASSERT_EQ(portal.filters.size(), 2u);
    EXPECT_EQ(portal.filters[0].get<0>(), "RAW");
    ASSERT_EQ(portal.filters[0].get<1>().size(), 2u);
    EXPECT_EQ(portal.filters[0].get<1>()[1].get<1>(), "*.NEF");
    EXPECT_EQ(portal.filters[1].get<0>(), "Image");
  }
}

}  // namespace
}  // namespace talvane::presets
