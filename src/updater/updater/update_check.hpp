#pragma once
// The update check: once per run a background thread fetches the signed release
// manifest, compares its version with the running one and leaves the result in a
// holder that the window reads every frame. A failure is a message naming the failed
// action, then, after a colon, the failing operation's own text; nothing is logged or
// retried.
#include <cstdint>
#include <memory>
#include <string>

#include "updater/config.hpp"
#include "updater/manifest.hpp"
#include "updater/shared.hpp"
#include "util/result.hpp"

namespace talvane::updater {

class HttpClient;

// What the window needs to offer a release.
struct UpdateInfo {
  std::string version;
  std::string release_date;
  std::string release_notes;
  std::uint64_t size = 0;  // of the portable archive
};

struct UpdateStatus {
  enum class State : std::uint8_t { UpToDate, Available, Failed, Checking };
  State state = State::Checking;
  UpdateInfo info;      // Available
  std::string message;  // Failed

  static UpdateStatus up_to_date() { return {State::UpToDate, {}, {}}; }
  static UpdateStatus available(UpdateInfo info) { return {State::Available, std::move(info), {}}; }
  static UpdateStatus failed(std::string message) { return {State::Failed, {}, std::move(message)}; }
};

using StatusHolder = Shared<UpdateStatus>;

// Fetches "manifest.json" and "manifest.json.sig" from the endpoint and reads the
// manifest once the signature checks out against the configured release key.
Result<UpdateManifest> fetch_signed_manifest(HttpClient& client, const UpdateConfig& config);

// Whether the manifest's version takes precedence over the running one; fails with
// "Invalid current version: {}" or "Invalid manifest version: {}".
Result<bool> is_newer_release(const UpdateManifest& manifest, const UpdateConfig& config);

// One network exchange (two requests), each bounded by the check time-out. Never gives
// Checking.
UpdateStatus check_for_update(const UpdateConfig& config);

// The body of the check thread: clears what an interrupted installation left, runs the
// check, then stores its result.
void check_update_thread(const std::shared_ptr<StatusHolder>& holder, const UpdateConfig& config);

// Starts the check on a detached thread.
void start_update_check(std::shared_ptr<StatusHolder> holder, UpdateConfig config);

}  // namespace talvane::updater
