/*
 * Holds the rules a release manifest must meet and the check of its signature. The check functions
 * are attached to the fields in PlatformUpdate::visit and refuse a bad value with a message. The
 * signature check works on the manifest's raw bytes and needs no parsed manifest, so a caller can
 * run it before read_update_manifest.
 */
#include "updater/manifest.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "json/read.hpp"
#include "updater/libraries.hpp"

namespace talvane::updater {

Status PlatformUpdate::check_url(const std::string& url) {
  // Where char is signed, as on x86-64 Linux, bytes from 0x80 up are negative and fail this test
  // too, so only printable ASCII without spaces passes.
  const bool plain = std::ranges::all_of(url, [](char c) { return c > ' ' && c != '\x7f'; });
  if (!url.starts_with("https://") || url.size() == 8 || !plain)
    return fail(fmt::format("url must be an https address, not \"{}\"", url));
  return {};
}

Status PlatformUpdate::check_sha256(const std::string& digest) {
  // Sha256::hex writes lower-case digits, and digests are compared as text, so an upper-case
  // digest would never match.
  const bool hex = std::ranges::all_of(digest, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (digest.size() != 64 || !hex) return fail("sha256 must be 64 lower-case hexadecimal digits");
  return {};
}

Status PlatformUpdate::check_size(const std::uint64_t& size) {
  if (size == 0 || size > MAX_DOWNLOAD_BYTES)
    return fail(fmt::format("size must be between 1 and {} bytes, not {}", MAX_DOWNLOAD_BYTES, size));
  return {};
}

Status PlatformUpdate::check_unpacked_size(const std::uint64_t& size) {
  if (size > MAX_UNPACKED_BYTES)
    return fail(fmt::format("unpacked_size must be at most {} bytes, not {}", MAX_UNPACKED_BYTES, size));
  return {};
}

const PlatformUpdate* UpdateManifest::platform(std::string_view key) const {
  // The map's default ordering takes only std::string keys, hence the temporary. The pointer
  // returned leads into the map and lasts only as long as the manifest.
  const auto it = platforms.find(std::string(key));
  return it == platforms.end() ? nullptr : &it->second;
}

Result<UpdateManifest> read_update_manifest(std::string_view body) { return json::from_text<UpdateManifest>(body); }

Status verify_manifest_signature(std::string_view manifest, std::span<const unsigned char> signature,
                                 const PublicKey& key) {
  if (signature.size() != SIGNATURE_BYTES)
    return fail(fmt::format("the signature has {} bytes, not {}", signature.size(), SIGNATURE_BYTES));
  const Result<CryptoApi>& api = crypto_api();
  if (!api) return fail(api.error());
  const std::unique_ptr<EVP_PKEY, decltype(api->pkey_free)> pkey(
      api->pkey_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), api->pkey_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(api->md_ctx_free)> ctx(api->md_ctx_new(), api->md_ctx_free);
  // The digest argument is null because Ed25519 does its own hashing, and OpenSSL refuses a
  // separate digest for it.
  if (!pkey || !ctx || api->digest_verify_init(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return fail("the release key cannot be loaded");
  const int verified = api->digest_verify(ctx.get(), signature.data(), signature.size(),
                                          reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size());
  // A mismatch gives 0 and other errors may give a negative value, so only 1 counts as success.
  // Testing for non-zero would accept an error.
  if (verified != 1) return fail("the signature does not match the release key");
  return {};
}

}  // namespace talvane::updater
