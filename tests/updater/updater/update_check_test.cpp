// The update check against a loopback release server: its three outcomes, each failure
// message in the order the steps run, and the thread that stores the result.
#include "updater/update_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "support/eventually.hpp"
#include "support/release_fixture.hpp"
#include "updater/update_fixture.hpp"

namespace talvane::updater {
namespace {

using talvane::testing::manifest_text;
using talvane::testing::ManifestPlatform;
using testing::HttpsResponse;
using State = UpdateStatus::State;

// It has the length and case the manifest reader requires. It matches no real archive, and these
// tests install none.
const std::string DIGEST(64, 'b');

// An entry under the key of the running platform, which is what the check looks up. The size is a
// parameter for the test that expects it back.
ManifestPlatform portable(std::uint64_t size = 123456) {
  return {std::string(PLATFORM_KEY), "https://example.test/talvane.tar.gz", DIGEST, size};
}

class UpdateCheck : public testing::ReleaseServer {
 protected:
  struct Case {
    const char* name;
    std::function<void(UpdateCheck&)> setup;
    State state;
    std::string message;  // Failed: the whole message, or its start when it ends in "…"
  };

  // The message is printed together with a wrong state, since it tells which step failed.
  void expect(const Case& c, const UpdateStatus& status) {
    EXPECT_EQ(status.state, c.state) << c.name << ": " << status.message;
    // The ellipsis takes three bytes in UTF-8, which is why three are cut off. "Invalid manifest
    // version: …" thus asks for a message that starts with "Invalid manifest version: ".
    if (c.message.ends_with("…"))
      EXPECT_TRUE(status.message.starts_with(c.message.substr(0, c.message.size() - 3))) << c.name << ": " << status.message;
    else
      EXPECT_EQ(status.message, c.message) << c.name;
  }
};

// The version is compared before the platform is looked up: an equal version with no platforms is
// up to date, while a newer one for another platform fails. Build metadata such as `+build.1` does
// not make a version newer.
TEST_F(UpdateCheck, ComparesTheSignedManifestWithTheRunningVersion) {
  const talvane::testing::SigningKey stranger;
  // The messages also fix the order of the steps. The oversized body is reported although no
  // signature is served, so the size limit acts before the signature is fetched. Text signed by
  // the wrong key is rejected with the message about the signature.
  const Case cases[] = {
      {"same version, no platform", [](auto& t) { t.publish(manifest_text("0.7.5", {})); }, State::UpToDate, ""},
      {"a rebuild of the running version", [](auto& t) { t.publish(manifest_text("0.7.5+build.1", {portable()})); },
       State::UpToDate, ""},
      {"older", [](auto& t) { t.publish(manifest_text("0.7.4", {portable()})); }, State::UpToDate, ""},
      {"newer for other platforms only",
       [](auto& t) { t.publish(manifest_text("0.8.0", {{"windows", "https://example.test/w", DIGEST, 1}})); },
       State::Failed, "No update available for platform: linux-x86_64"},
      {"a version with a leading v", [](auto& t) { t.publish(manifest_text("v0.8.0", {portable()})); }, State::Failed,
       "Invalid manifest version: …"},
      {"nothing published", [](auto&) {}, State::Failed, "Server returned status: 404 Not Found"},
      {"a server error",
       [](auto& t) { t.server.serve("/updates/manifest.json", {500, "oops"}); }, State::Failed,
       "Server returned status: 500 Internal Server Error"},
      {"a status without a phrase",
       [](auto& t) { t.server.serve("/updates/manifest.json", {599, "oops"}); }, State::Failed,
       "Server returned status: 599 <unknown status code>"},
      {"signed by another key",
       [&](auto& t) { t.publish(manifest_text("0.8.0", {portable()}), &stranger); }, State::Failed,
       "Failed to verify manifest: the signature does not match the release key"},
      {"no signature",
       [](auto& t) { t.server.serve("/updates/manifest.json", {200, manifest_text("0.8.0", {portable()})}); },
       State::Failed, "Failed to fetch manifest signature: server returned status: 404 Not Found"},
      {"a signed manifest without release_date",
       [](auto& t) { t.publish(R"({"version": "0.8.0", "platforms": {}})"); }, State::Failed,
       "Failed to parse manifest: missing field `release_date`…"},
      {"an oversized manifest",
       [](auto& t) { t.server.serve("/updates/manifest.json", {200, std::string(MAX_MANIFEST_BYTES + 1, ' ')}); },
       State::Failed, "Failed to parse manifest: the body is larger than 1048576 bytes"},
      {"a redirect to plain http",
       [](auto& t) {
         // A refused redirect counts as a failed fetch; the 302 itself is not reported as a server
         // status.
         t.server.serve("/updates/manifest.json", {302, "", HttpsResponse::Send::whole,
                                                   {{"Location", "http://127.0.0.1:9/updates/manifest.json"}}});
       },
       State::Failed, "Failed to fetch manifest: …"},
  };
  for (const Case& c : cases) {
    // The cases share one server, which would go on serving the answers of the case before.
    // Resetting both paths also gives "nothing published" its 404.
    server.serve("/updates/manifest.json", {404, "gone"});
    server.serve("/updates/manifest.json.sig", {404, "gone"});
    c.setup(*this);
    expect(c, check_for_update(config()));
  }
}

// A pre-release such as 0.8.0-rc.1 ranks below 0.8.0 but above the running 0.7.5, so it is
// offered.
TEST_F(UpdateCheck, OffersANewerReleaseWithItsTextsAndSize) {
  publish(manifest_text("0.8.0-rc.1", {portable(987654)}));
  const UpdateStatus status = check_for_update(config());
  ASSERT_EQ(status.state, State::Available) << status.message;
  EXPECT_EQ(status.info.version, "0.8.0-rc.1");
  EXPECT_EQ(status.info.release_date, "2026-12-01");
  EXPECT_EQ(status.info.release_notes, "Faster scans.");
  EXPECT_EQ(status.info.size, 987654u);
}

TEST_F(UpdateCheck, FollowsHttpsRedirectsOnly) {
  // The signature is made over the same string that the new location serves, because it must cover
  // those exact bytes.
  const std::string text = manifest_text("0.8.0", {portable()});
  server.serve("/updates/manifest.json",
               {301, "", HttpsResponse::Send::whole, {{"Location", server.origin() + "/moved/manifest.json"}}});
  server.serve("/moved/manifest.json", {200, text});
  // The signature stays beside the original address, not under `/moved`: a redirect of the
  // manifest does not change where its signature is fetched.
  server.serve("/updates/manifest.json.sig", {200, key.sign(text)});
  EXPECT_EQ(check_for_update(config()).state, State::Available);

  // `config()` returns a fresh value, so the changed endpoint stays within this test.
  UpdateConfig plain = config();
  plain.endpoint = "http://127.0.0.1:9/updates";
  const UpdateStatus refused = check_for_update(plain);
  EXPECT_TRUE(refused.message.starts_with("Failed to fetch manifest: ")) << refused.message;
}

TEST_F(UpdateCheck, AServerThatStallsEndsTheCheckAtTheTimeOut) {
  UpdateConfig c = config();
  // Replaces the 120 seconds of the fixture, so the stall is reported after about one second.
  c.check_timeout = std::chrono::seconds(1);
  // The server accepts the request and sends nothing, not even a status line, so the failure
  // belongs to the fetch.
  server.serve("/updates/manifest.json", {200, "{}", HttpsResponse::Send::nothing});
  const UpdateStatus silent = check_for_update(c);
  EXPECT_TRUE(silent.message.starts_with("Failed to fetch manifest: ")) << silent.message;
  EXPECT_NE(silent.message.find("timed out"), std::string::npos) << silent.message;

  // The head has to come within the time-out: far longer than a loopback request takes.
  c.check_timeout = std::chrono::seconds(3);
  // The head arrives but the body does not. The fetch has then succeeded, and the time-out
  // surfaces while the body is read, under the parse message.
  server.serve("/updates/manifest.json", {200, "{\"version\": \"0.8.0\"}", HttpsResponse::Send::head_then_stall});
  const UpdateStatus stalled = check_for_update(c);
  EXPECT_TRUE(stalled.message.starts_with("Failed to parse manifest: ")) << stalled.message;
}

TEST_F(UpdateCheck, TheThreadReplacesCheckingWithTheResult) {
  publish(manifest_text("0.8.0", {portable()}));
  // The holder is shared with the thread. It has to start as Checking, or the wait below would end
  // before the thread had stored anything.
  auto holder = std::make_shared<StatusHolder>(UpdateStatus{});
  start_update_check(holder, config());
  // The test has no handle to join, so it polls the holder until the state changes.
  EXPECT_TRUE(talvane::testing::eventually([&] { return holder->get().state != State::Checking; }));
  EXPECT_EQ(holder->get().state, State::Available);
}

}  // namespace
}  // namespace talvane::updater
