#pragma once
// The release manifest served at the update endpoint as "manifest.json", and its
// detached signature "manifest.json.sig": the 64-byte Ed25519 signature of the
// manifest's exact bytes by the release key. A manifest is read only after its
// signature checks out against the key built into the program.
//
// Releases are signed with the release key's private half, which is never part of the
// source tree:
//   openssl pkeyutl -sign -rawin -inkey signing_key.pem -in manifest.json -out manifest.json.sig
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "json/form.hpp"
#include "record/field.hpp"
#include "util/result.hpp"

namespace talvane::updater {

// The platform entry the portable route installs.
inline constexpr std::string_view PLATFORM_KEY = "linux-x86_64";
// The platform entry that gives the digest and size of the system package, which is
// fetched from the endpoint as "talvane_{version}_amd64.deb".
inline constexpr std::string_view PACKAGE_PLATFORM_KEY = "linux-x86_64-deb";

// Bounds of what the updater fetches.
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = 1u << 20;
inline constexpr std::uint64_t MAX_DOWNLOAD_BYTES = std::uint64_t{1} << 30;
inline constexpr std::uint64_t MAX_UNPACKED_BYTES = std::uint64_t{1} << 30;
inline constexpr std::size_t SIGNATURE_BYTES = 64;

using PublicKey = std::array<unsigned char, 32>;  // a raw Ed25519 public key

// One platform's download: an https address, its SHA-256 as 64 lower-case hexadecimal
// digits and its size in bytes (at most MAX_DOWNLOAD_BYTES). An archive may also state
// the size of the files it unpacks to (at most MAX_UNPACKED_BYTES), which bounds its
// unpacking more closely than MAX_UNPACKED_BYTES.
struct PlatformUpdate {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  std::uint64_t unpacked_size = 0;  // 0 when not stated

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(url, "url").check(check_url));
    v(field(sha256, "sha256").check(check_sha256));
    v(field(size, "size").check(check_size));
    v(field(unpacked_size, "unpacked_size").or_default().check(check_unpacked_size));
  }
  static constexpr json::Form json_form{"PlatformUpdate", json::Missing::refused};

  static Status check_url(const std::string& url);
  static Status check_sha256(const std::string& digest);
  static Status check_size(const std::uint64_t& size);
  static Status check_unpacked_size(const std::uint64_t& size);
};

struct UpdateManifest {
  std::string version;
  std::string release_date;
  std::string release_notes;  // absent reads as empty
  std::map<std::string, PlatformUpdate> platforms;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(version, "version"));
    v(field(release_date, "release_date"));
    v(field(release_notes, "release_notes").or_default());
    v(field(platforms, "platforms"));
  }
  static constexpr json::Form json_form{"UpdateManifest", json::Missing::refused};

  const PlatformUpdate* platform(std::string_view key) const;
};

// The manifest in a response body; fails with the JSON reader's text.
Result<UpdateManifest> read_update_manifest(std::string_view body);

// Whether `signature` is the release key's signature of `manifest`; fails with the
// reason ("the signature does not match the release key").
Status verify_manifest_signature(std::string_view manifest, std::span<const unsigned char> signature,
                                 const PublicKey& key);

}  // namespace talvane::updater
