#pragma once
// A release server on the loopback interface for the updater's tests: it serves a
// manifest signed with a throwaway key, the downloads beside it, and whatever failure a
// test sets up; the updater is configured to trust only its test authority.
#include <chrono>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/https_server.hpp"
#include "support/release_fixture.hpp"
#include "support/temp_dir.hpp"
#include "updater/config.hpp"

namespace talvane::updater::testing {

using talvane::testing::HttpsResponse;

class ReleaseServer : public ::testing::Test {
 public:
  talvane::testing::TempDir dir;
  talvane::testing::HttpsServer server{dir.path()};
  talvane::testing::SigningKey key;

  std::string endpoint() const { return server.origin() + "/updates"; }

  UpdateConfig config() const {
    UpdateConfig c;
    c.endpoint = endpoint();
    c.release_key = key.public_key();
    c.ca_file = server.ca_file();
    // Only a hang outlasts these: a test of a stall sets the time-out it waits for.
    c.check_timeout = std::chrono::seconds(120);
    c.download_timeout = std::chrono::seconds(120);
    c.current_version = "0.7.5";
    c.temp_dir = dir / "tmp";
    return c;
  }

  // Serves `text` as the manifest with its signature by `signer` (the release key by
  // default).
  void publish(const std::string& text, const talvane::testing::SigningKey* signer = nullptr) {
    server.serve("/updates/manifest.json", {200, text});
    server.serve("/updates/manifest.json.sig", {200, (signer ? signer : &key)->sign(text)});
  }
};

}  // namespace talvane::updater::testing
