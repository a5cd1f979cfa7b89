#include "updater/manifest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "json/read.hpp"

namespace talvane::updater {

Status PlatformUpdate::check_url(const std::string& url) {
  const bool plain = std::ranges::all_of(url, [](char c) { return c > ' ' && c != '\x7f'; });
  if (!url.starts_with("https://") || url.size() == 8 || !plain)
    return fail(fmt::format("url must be an https address, not \"{}\"", url));
  return {};
}

Status PlatformUpdate::check_sha256(const std::string& digest) {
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
  const auto it = platforms.find(std::string(key));
  return it == platforms.end() ? nullptr : &it->second;
}

Result<UpdateManifest> read_update_manifest(std::string_view body) { return json::from_text<UpdateManifest>(body); }

Status verify_manifest_signature(std::string_view manifest, std::span<const unsigned char> signature,
                                 const PublicKey& key) {
  if (signature.size() != SIGNATURE_BYTES)
    return fail(fmt::format("the signature has {} bytes, not {}", signature.size(), SIGNATURE_BYTES));
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return fail("the release key cannot be loaded");
  const int verified = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                                        reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size());
  if (verified != 1) return fail("the signature does not match the release key");
  return {};
}

}  // namespace talvane::updater
