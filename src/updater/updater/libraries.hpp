/*
 * Declares the function tables through which the updater calls libcurl, libarchive and libcrypto.
 * Each member takes its type from the library's own header with decltype, so a call through the
 * table is checked like a direct call, while naming the function there does not make the program
 * link against the library. A new function needs a member here and a matching bind line in
 * libraries.cpp. Callers get a table from its accessor and must test the Result before reaching
 * through it.
 */
#pragma once
// The updater's transfer, archive and signature libraries, opened when an update is first
// checked, fetched or unpacked rather than with the program (util/shared_library.hpp).
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <openssl/evp.h>

#include "util/result.hpp"

namespace talvane::updater {

struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  // This function is variadic, so the compiler does not check the type of the value passed. A
  // numeric option needs a long, for example 1L and not 1.
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
};

// Covers both ends of an unpacking: reading entries from a descriptor and writing them to disk.
// The only filter and format enabled through it are gzip and tar, so another kind of archive needs
// another member.
struct ArchiveApi {
  decltype(&::archive_error_string) error_string;
  decltype(&::archive_errno) error_number;
  decltype(&::archive_entry_filetype) entry_filetype;
  decltype(&::archive_entry_hardlink) entry_hardlink;
  decltype(&::archive_entry_pathname) entry_pathname;
  decltype(&::archive_entry_perm) entry_perm;
  decltype(&::archive_entry_size) entry_size;
  decltype(&::archive_entry_symlink) entry_symlink;
  decltype(&::archive_entry_set_hardlink) entry_set_hardlink;
  decltype(&::archive_entry_set_pathname) entry_set_pathname;
  decltype(&::archive_entry_set_perm) entry_set_perm;
  decltype(&::archive_entry_set_size) entry_set_size;
  decltype(&::archive_read_new) read_new;
  decltype(&::archive_read_free) read_free;
  decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip;
  decltype(&::archive_read_support_format_tar) read_support_format_tar;
  decltype(&::archive_read_open_fd) read_open_fd;
  decltype(&::archive_read_next_header) read_next_header;
  decltype(&::archive_read_data_block) read_data_block;
  decltype(&::archive_write_disk_new) write_disk_new;
  decltype(&::archive_write_disk_set_options) write_disk_set_options;
  decltype(&::archive_write_header) write_header;
  decltype(&::archive_write_data_block) write_data_block;
  decltype(&::archive_write_finish_entry) write_finish_entry;
  decltype(&::archive_write_close) write_close;
  decltype(&::archive_write_free) write_free;
};

// Serves two users: Sha256 takes the digest functions, and verify_manifest_signature takes the key
// and verification functions. Both need the context pair at the top.
struct CryptoApi {
  decltype(&::EVP_MD_CTX_new) md_ctx_new;
  decltype(&::EVP_MD_CTX_free) md_ctx_free;
  // Returns a static description of the algorithm, which the caller does not free.
  decltype(&::EVP_sha256) sha256;
  decltype(&::EVP_DigestInit_ex) digest_init;
  decltype(&::EVP_DigestUpdate) digest_update;
  decltype(&::EVP_DigestFinal_ex) digest_final;
  decltype(&::EVP_PKEY_new_raw_public_key) pkey_new_raw_public_key;
  decltype(&::EVP_PKEY_free) pkey_free;
  decltype(&::EVP_DigestVerifyInit) digest_verify_init;
  decltype(&::EVP_DigestVerify) digest_verify;
};

// Each library's functions, loaded by the first caller; or why they cannot be had.
const Result<CurlApi>& curl_api();
const Result<ArchiveApi>& archive_api();
const Result<CryptoApi>& crypto_api();

}  // namespace talvane::updater
