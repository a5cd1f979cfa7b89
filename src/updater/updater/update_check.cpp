/*
 * Runs the update check from the network to the status shown in the window. start_update_check
 * moves the holder and the configuration into a thread, which cleans up first and then calls
 * check_for_update. That function fetches and verifies the manifest, compares versions and looks
 * up the platform, and turns the first failure into a Failed status. The status holder is the only
 * way a result leaves the thread.
 */
#include "updater/update_check.hpp"

#include <thread>

#include <fmt/format.h>

#include "updater/http.hpp"
#include "updater/install.hpp"
#include "updater/version.hpp"
#include "util/thread_start.hpp"

namespace talvane::updater {

Result<UpdateManifest> fetch_signed_manifest(HttpClient& client, const UpdateConfig& config) {
  auto manifest = client.get_body(config.address("manifest.json"), MAX_MANIFEST_BYTES);
  if (!manifest) {
    // after_head separates an error that came after the response head from one before it, so the
    // message tells a bad body from a failed request.
    const char* action = manifest.error().after_head ? "Failed to parse manifest" : "Failed to fetch manifest";
    return fail(fmt::format("{}: {}", action, manifest.error().text));
  }
  // An error page must stop here; otherwise its text would go on to the signature check and be
  // reported as a mismatch.
  if (!is_success(manifest->head.status))
    return fail(fmt::format("Server returned status: {}", status_text(manifest->head.status)));

  auto signature = client.get_body(config.address("manifest.json.sig"), SIGNATURE_BYTES);
  if (!signature) return fail(fmt::format("Failed to fetch manifest signature: {}", signature.error().text));
  if (!is_success(signature->head.status))
    return fail(fmt::format("Failed to fetch manifest signature: server returned status: {}",
                            status_text(signature->head.status)));
  const auto* sig = reinterpret_cast<const unsigned char*>(signature->bytes.data());
  // Verification takes the same bytes that are parsed below, and it must come first so that the
  // JSON reader sees only signed text. A signature shorter than 64 bytes is refused here as well.
  if (Status verified = verify_manifest_signature(manifest->bytes, {sig, signature->bytes.size()}, config.release_key);
      !verified)
    return fail(fmt::format("Failed to verify manifest: {}", verified.error()));

  Result<UpdateManifest> read = read_update_manifest(manifest->bytes);
  if (!read) return fail(fmt::format("Failed to parse manifest: {}", read.error()));
  return read;
}

Result<bool> is_newer_release(const UpdateManifest& manifest, const UpdateConfig& config) {
  Result<Version> running = parse_version(config.current_version);
  if (!running) return fail(fmt::format("Invalid current version: {}", running.error()));
  Result<Version> offered = parse_version(manifest.version);
  if (!offered) return fail(fmt::format("Invalid manifest version: {}", offered.error()));
  return is_newer(*offered, *running);
}

UpdateStatus check_for_update(const UpdateConfig& config) {
  Result<HttpClient> client = HttpClient::create({config.check_timeout, true, config.ca_file});
  if (!client) return UpdateStatus::failed(fmt::format("Failed to create HTTP client: {}", client.error()));
  Result<UpdateManifest> manifest = fetch_signed_manifest(*client, config);
  if (!manifest) return UpdateStatus::failed(manifest.error());
  Result<bool> newer = is_newer_release(*manifest, config);
  if (!newer) return UpdateStatus::failed(newer.error());
  // This comes before the platform lookup, so a release that is not newer gives UpToDate even if
  // it has no entry for this platform.
  if (!*newer) return UpdateStatus::up_to_date();
  // Points into *manifest, which must stay alive and unchanged until the size has been copied
  // below.
  const PlatformUpdate* platform = manifest->platform(PLATFORM_KEY);
  if (!platform) return UpdateStatus::failed(fmt::format("No update available for platform: {}", PLATFORM_KEY));
  return UpdateStatus::available(
      UpdateInfo{manifest->version, manifest->release_date, manifest->release_notes, platform->size});
}

void check_update_thread(const std::shared_ptr<StatusHolder>& holder, const UpdateConfig& config) {
  // Leftovers are cleared before any request is made, so this happens even when the check then
  // fails. Until the set below, readers keep seeing the holder's earlier value.
  clear_interrupted_update(config);
  holder->set(check_for_update(config));
}

void start_update_check(std::shared_ptr<StatusHolder> holder, UpdateConfig config) {
  // The thread is detached and may outlive the caller, so it owns its configuration and a share of
  // the holder; captured references could dangle.
  start_thread("failed to spawn thread",
               [holder = std::move(holder), config = std::move(config)] { check_update_thread(holder, config); })
      .detach();
}

}  // namespace talvane::updater
