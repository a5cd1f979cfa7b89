// The desktop portal's file chooser (org.freedesktop.portal.FileChooser): the call
// returns a request object, whose Response signal carries the answer once the dialog
// closes. The signal is subscribed to before the call, on the request path that the
// portal derives from our bus name and a token of ours, so that no answer is missed.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

#include "presets/file_dialogs.hpp"

namespace talvane::presets {

namespace {

constexpr const char* PORTAL_SERVICE = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* FILE_CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";

using Pattern = sdbus::Struct<std::uint32_t, std::string>;  // 0: a glob pattern
using Filter = sdbus::Struct<std::string, std::vector<Pattern>>;

// ":1.42" becomes "1_42" in request paths.
std::string request_path(const std::string& unique_name, const std::string& token) {
  std::string sender = unique_name.starts_with(':') ? unique_name.substr(1) : unique_name;
  for (char& c : sender)
    if (c == '.') c = '_';
  // For ":1.42" and the token "talvane0" this gives
  // "/org/freedesktop/portal/desktop/request/1_42/talvane0".
  return fmt::format("{}/request/{}/{}", PORTAL_PATH, sender, token);
}

// Filled by the signal handler set up in `listen` and read by `ask`. The response starts at a
// value that counts as failure; 0 is a choice and 1 a cancel.
struct Answer {
  bool arrived = false;
  std::uint32_t response = 2;
  std::map<std::string, sdbus::Variant> results;
};

// Subscribes to the Response signal on one request path. The handler writes through the reference,
// so `answer` must be alive whenever the connection is processed, and the returned proxy must be
// kept, since dropping it ends the subscription.
std::unique_ptr<sdbus::IProxy> listen(sdbus::IConnection& connection, const std::string& path, Answer& answer) {
  auto request = sdbus::createProxy(connection, PORTAL_SERVICE, path);
  request->uponSignal("Response").onInterface(REQUEST).call(
      [&answer](std::uint32_t response, std::map<std::string, sdbus::Variant> results) {
        answer.arrived = true;
        answer.response = response;
        answer.results = std::move(results);
      });
  // The signal handler takes effect only with this call, so it has to come before the proxy is
  // handed back.
  request->finishRegistration();
  return request;
}

// One glob pattern for each extension: "png" and "jpg" become (0, "*.png") and (0, "*.jpg") under
// the filter's name.
Filter portal_filter(const FileFilterSet& filter) {
  std::vector<Pattern> patterns;
  for (const std::string& extension : filter.extensions) patterns.push_back(Pattern{0u, fmt::format("*.{}", extension)});
  return Filter{filter.name, std::move(patterns)};
}

// Shows one portal dialog and blocks until its answer arrives. A D-Bus error up to and including
// the method call gives an empty optional, so the caller can try another mechanism; from then on
// each outcome is a `DialogAnswer`, be it a path, a cancel or an error.
std::optional<DialogAnswer> ask(const char* method, std::string_view title, const std::vector<FileFilterSet>& filters,
                                std::optional<std::string_view> proposed_name,
                                const std::optional<std::filesystem::path>& folder) {
  // Shared by all calls in the process, so each request has a token, and so a path, of its own:
  // "talvane0", then "talvane1".
  static std::atomic<std::uint32_t> counter{0};
  // Declared before the proxy so that it is destroyed after it; the proxy works through this
  // connection.
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IProxy> request;
  Answer answer;
  try {
    connection = sdbus::createSessionBusConnection();
    const std::string token = fmt::format("talvane{}", counter.fetch_add(1));
    const std::string expected = request_path(connection->getUniqueName(), token);
    request = listen(*connection, expected, answer);

    std::vector<Filter> portal_filters;
    for (const FileFilterSet& filter : filters) portal_filters.push_back(portal_filter(filter));
    std::map<std::string, sdbus::Variant> options{
        {"handle_token", sdbus::Variant(token)},
        {"modal", sdbus::Variant(true)},
    };
    // The first filter is also the preselected one. It is copied before the list is moved into its
    // variant; the other way round, `front` would look into an emptied vector. Without filters
    // both options are left out.
    if (!portal_filters.empty()) {
      options.emplace("current_filter", sdbus::Variant(portal_filters.front()));
      options.emplace("filters", sdbus::Variant(std::move(portal_filters)));
    }
    if (proposed_name) options.emplace("current_name", sdbus::Variant(std::string(*proposed_name)));
    if (folder) {
      // A byte string with its terminating NUL.
      const std::string& bytes = folder->native();
      std::vector<std::uint8_t> folder_bytes(bytes.begin(), bytes.end());
      folder_bytes.push_back(0);
      options.emplace("current_folder", sdbus::Variant(std::move(folder_bytes)));
    }

    auto portal = sdbus::createProxy(*connection, PORTAL_SERVICE, PORTAL_PATH);
    sdbus::ObjectPath handle;
    // This returns as soon as the portal hands back the request object, not when the dialog
    // closes. The empty first argument is the parent window, so the dialog is tied to none.
    portal->callMethod(method)
        .onInterface(FILE_CHOOSER)
        .withArguments(std::string(), std::string(title), options)
        .storeResultsTo(handle);
    // Portals older than the handle_token option answer on a path of their own.
    if (handle != expected && !answer.arrived) request = listen(*connection, handle, answer);
  } catch (const sdbus::Error&) {
    // No dialog was obtained, so the callers in `DesktopFileDialogs` go on to zenity.
    return std::nullopt;
  }

  try {
    // No other thread runs this connection, so the signal handler is called from
    // `processPendingRequest` here. Messages already queued are worked off before the thread
    // sleeps in poll.
    while (!answer.arrived) {
      if (connection->processPendingRequest()) continue;
      const sdbus::IConnection::PollData poll_data = connection->getEventLoopPollData();
      pollfd fd{poll_data.fd, poll_data.events, 0};
      // UINT64_MAX means that there is no timeout, and -1 then waits for the descriptor alone.
      // Otherwise the wait is capped at 1000 ms, which also keeps the value within an int.
      const int timeout_ms = poll_data.timeout_usec == UINT64_MAX
                                 ? -1
                                 : static_cast<int>(std::min<std::uint64_t>(poll_data.timeout_usec / 1000 + 1, 1000));
      ::poll(&fd, 1, timeout_ms);
    }
  } catch (const sdbus::Error& e) {
    // The dialog had already been requested, so this is an error answer and not an empty optional,
    // which would bring up a second dialog.
    return DialogAnswer(fail(fmt::format("the desktop portal's file dialog failed: {}", e.getMessage())));
  }

  if (answer.response == 1) return DialogAnswer(std::optional<std::filesystem::path>());
  if (answer.response != 0) return DialogAnswer(fail("the desktop portal's file dialog failed"));
  // A missing "uris" entry, or one of another type, leaves the list empty and is answered like a
  // cancel.
  std::vector<std::string> uris;
  if (auto it = answer.results.find("uris"); it != answer.results.end()) {
    try {
      uris = it->second.get<std::vector<std::string>>();
    } catch (const sdbus::Error&) {
    }
  }
  if (uris.empty()) return DialogAnswer(std::optional<std::filesystem::path>());
  // The request never asks for multiple selection, so the first URI is the choice. One that is not
  // a local file becomes an error.
  Result<std::filesystem::path> path = file_uri_to_path(uris.front());
  if (!path) return DialogAnswer(fail(path.error()));
  return DialogAnswer(std::optional<std::filesystem::path>(std::move(*path)));
}

}  // namespace

namespace {

// Copies the views into owned strings, so that the single-extension calls share `ask` with the
// calls that carry several filters.
std::vector<FileFilterSet> one_filter(const FileFilter& filter) {
  return {FileFilterSet{std::string(filter.name), {std::string(filter.extension)}}};
}

}  // namespace

std::optional<DialogAnswer> portal_save_file(std::string_view title, const FileFilter& filter,
                                             std::string_view proposed_name) {
  // Only saving passes a proposed name; no folder is given, so the portal picks where to start.
  return ask("SaveFile", title, one_filter(filter), proposed_name, std::nullopt);
}

std::optional<DialogAnswer> portal_open_file(std::string_view title, const FileFilter& filter) {
  return ask("OpenFile", title, one_filter(filter), std::nullopt, std::nullopt);
}

std::optional<DialogAnswer> portal_open_file(const OpenFileRequest& request) {
  return ask("OpenFile", request.title, request.filters, std::nullopt, request.folder);
}

}  // namespace talvane::presets
