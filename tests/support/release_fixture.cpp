/*
 * Makes the parts of a signed release in memory: an Ed25519 key pair with its signatures, hex
 * digests, gzip-compressed tar archives and a JSON manifest. A SigningKey keeps one key for its
 * whole life, so its public_key verifies what its sign returns. The free functions share no state,
 * and the caller carries an archive's digest and size into the manifest's platform entries.
 */
#include "support/release_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <stdexcept>

#include <fmt/format.h>

namespace talvane::testing {

struct SigningKey::Key {
  EVP_PKEY* pkey = nullptr;
};

SigningKey::SigningKey() : key_(std::make_unique<Key>()) {
  key_->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  // The destructor does not run after this throw, but nothing leaks: pkey is null and key_ frees
  // the Key itself.
  if (key_->pkey == nullptr) throw std::runtime_error("no Ed25519 key");
}

// Key has no destructor of its own, so the OpenSSL key must be freed here, before key_ deletes the
// struct.
SigningKey::~SigningKey() { EVP_PKEY_free(key_->pkey); }

std::array<unsigned char, 32> SigningKey::public_key() const {
  std::array<unsigned char, 32> out{};
  // Goes in as the room in the buffer and comes back as the length written.
  std::size_t n = out.size();
  EVP_PKEY_get_raw_public_key(key_->pkey, out.data(), &n);
  return out;
}

std::string SigningKey::sign(std::string_view message) const {
  std::string signature(64, '\0');
  std::size_t n = signature.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // No digest is named because Ed25519 does its own hashing; OpenSSL refuses one here.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_->pkey);
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &n,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  EVP_MD_CTX_free(ctx);
  return signature;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  std::string out;
  // Two digits a byte, zero-padded: 0x0a gives "0a", so 32 bytes give 64 characters.
  for (unsigned int i = 0; i < n; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::string tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // Captures nothing, so it converts to the C callback libarchive expects; the output string
  // arrives through `user`.
  auto append = [](archive*, void* user, const void* buffer, std::size_t length) -> la_ssize_t {
    static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  archive_write_open(a, &out, nullptr, append, nullptr);
  for (const TarEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.type) {
      case TarEntry::Type::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The header states the size ahead of the contents, so it must be set before the header is
        // written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Type::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case TarEntry::Type::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case TarEntry::Type::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case TarEntry::Type::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
      case TarEntry::Type::device:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
    }
    archive_write_header(a, entry);
    if (e.type == TarEntry::Type::file) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing flushes the end of the tar and the gzip trailer through `append`; `out` is incomplete
  // until then.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string manifest_text(std::string_view version, const std::vector<ManifestPlatform>& platforms) {
  std::string entries;
  for (const ManifestPlatform& p : platforms) {
    const std::string unpacked = p.unpacked_size ? fmt::format(R"(, "unpacked_size": {})", p.unpacked_size) : "";
    // Doubled braces print as single ones. Values go in unescaped, so they must hold no quotes or
    // backslashes.
    entries += fmt::format(R"({}"{}": {{"url": "{}", "sha256": "{}", "size": {}{}}})", entries.empty() ? "" : ", ",
                           p.key, p.url, p.sha256, p.size, unpacked);
  }
  return fmt::format(R"({{"version": "{}", "release_date": "2026-12-01", "release_notes": "Faster scans.", )"
                     R"("platforms": {{{}}}}})",
                     version, entries);
}

}  // namespace talvane::testing
