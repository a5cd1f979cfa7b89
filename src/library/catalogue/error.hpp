#pragma once
// The error of every catalogue operation. Its message names what failed and carries the
// store's or the system's text; callers log it as a warning and go on.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace talvane::catalogue {

struct CatalogueError {
  enum class Kind : std::uint8_t { Open, Read, Store, Parse };

  Kind kind = Kind::Store;
  std::string message;

  // "the catalogue at {} could not be opened: {}"
  static CatalogueError open(const std::filesystem::path& file, std::string_view store_error);
  // "reading {}: {}"
  static CatalogueError read(const std::filesystem::path& path, std::string_view system_error);
  // "the catalogue could not be read: {}": a read of the store failed.
  static CatalogueError store(std::string_view store_error);
  // "the catalogue could not be written: {}": a write of the store failed, or its write
  // lock could not be had.
  static CatalogueError store_write(std::string_view store_error);
  // "a stored frame did not parse: {}": a stored record that does not read, or a record
  // that cannot be written as JSON.
  static CatalogueError parse(std::string_view json_error);
};

template <class T>
using CatalogueResult = std::expected<T, CatalogueError>;
using CatalogueStatus = std::expected<void, CatalogueError>;

}  // namespace talvane::catalogue
