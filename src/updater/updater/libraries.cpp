/*
 * Opens libcurl, libarchive and libcrypto by soname at run time and fills one table of function
 * pointers for each. A load function hands SharedLibrary::load a callback that pairs each table
 * member with the symbol it must hold. Three file-level Lazy objects keep the results, and the
 * accessors at the end hand out references to them, so callers share one table, or one error, per
 * library. The libcurl path has an extra step, because its global initialisation must run before
 * its other functions are used.
 */
#include "updater/libraries.hpp"

#include "util/lazy.hpp"
#include "util/shared_library.hpp"

namespace talvane::updater {

namespace {

Result<CurlApi> load_curl() {
  return SharedLibrary::load<CurlApi>("libcurl.so.4", [](CurlApi& api, SharedLibrary::Binder& bind) {
    // The symbol is looked up by its text, so the compiler cannot notice a string that names a
    // different function from the one whose type the member has. Keep each pair in step with the
    // struct in the header.
    bind(api.global_init, "curl_global_init");
    bind(api.easy_init, "curl_easy_init");
    bind(api.easy_setopt, "curl_easy_setopt");
    bind(api.easy_perform, "curl_easy_perform");
    bind(api.easy_getinfo, "curl_easy_getinfo");
    bind(api.easy_cleanup, "curl_easy_cleanup");
    bind(api.easy_strerror, "curl_easy_strerror");
  });
}

Result<ArchiveApi> load_archive() {
  return SharedLibrary::load<ArchiveApi>("libarchive.so.13", [](ArchiveApi& api, SharedLibrary::Binder& bind) {
    bind(api.error_string, "archive_error_string");
    // The member cannot be called errno, because the C library defines that name as a macro.
    bind(api.error_number, "archive_errno");
    bind(api.entry_filetype, "archive_entry_filetype");
    bind(api.entry_hardlink, "archive_entry_hardlink");
    bind(api.entry_pathname, "archive_entry_pathname");
    bind(api.entry_perm, "archive_entry_perm");
    bind(api.entry_size, "archive_entry_size");
    bind(api.entry_symlink, "archive_entry_symlink");
    bind(api.entry_set_hardlink, "archive_entry_set_hardlink");
    bind(api.entry_set_pathname, "archive_entry_set_pathname");
    bind(api.entry_set_perm, "archive_entry_set_perm");
    bind(api.entry_set_size, "archive_entry_set_size");
    bind(api.read_new, "archive_read_new");
    bind(api.read_free, "archive_read_free");
    bind(api.read_support_filter_gzip, "archive_read_support_filter_gzip");
    bind(api.read_support_format_tar, "archive_read_support_format_tar");
    bind(api.read_open_fd, "archive_read_open_fd");
    bind(api.read_next_header, "archive_read_next_header");
    bind(api.read_data_block, "archive_read_data_block");
    bind(api.write_disk_new, "archive_write_disk_new");
    bind(api.write_disk_set_options, "archive_write_disk_set_options");
    bind(api.write_header, "archive_write_header");
    bind(api.write_data_block, "archive_write_data_block");
    bind(api.write_finish_entry, "archive_write_finish_entry");
    bind(api.write_close, "archive_write_close");
    bind(api.write_free, "archive_write_free");
  });
}

Result<CryptoApi> load_crypto() {
  return SharedLibrary::load<CryptoApi>("libcrypto.so.3", [](CryptoApi& api, SharedLibrary::Binder& bind) {
    bind(api.md_ctx_new, "EVP_MD_CTX_new");
    bind(api.md_ctx_free, "EVP_MD_CTX_free");
    bind(api.sha256, "EVP_sha256");
    bind(api.digest_init, "EVP_DigestInit_ex");
    bind(api.digest_update, "EVP_DigestUpdate");
    bind(api.digest_final, "EVP_DigestFinal_ex");
    bind(api.pkey_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
    bind(api.pkey_free, "EVP_PKEY_free");
    bind(api.digest_verify_init, "EVP_DigestVerifyInit");
    bind(api.digest_verify, "EVP_DigestVerify");
  });
}

// constinit guarantees that nothing runs during static initialisation, so the library is not
// opened before main and there is no dependence on the order in which source files are
// initialised.
constinit const Lazy<Result<CurlApi>> CURL_API{[] {
  auto api = load_curl();
  // Once, before any other call and before a second thread can use the library.
  if (api) api->global_init(CURL_GLOBAL_DEFAULT);
  // A failed load is returned like a table, so the caller receives the loader's error instead of a
  // null pointer.
  return api;
}};
constinit const Lazy<Result<ArchiveApi>> ARCHIVE_API{&load_archive};
constinit const Lazy<Result<CryptoApi>> CRYPTO_API{&load_crypto};

}  // namespace

// The reference is to an object at namespace scope, so callers may keep it without owning or
// releasing anything.
const Result<CurlApi>& curl_api() { return *CURL_API; }
const Result<ArchiveApi>& archive_api() { return *ARCHIVE_API; }
const Result<CryptoApi>& crypto_api() { return *CRYPTO_API; }

}  // namespace talvane::updater
