#pragma once
// What the catalogue tests share: a catalogue in a fresh folder, a second connection on
// its database as another program would have it, and small ids and looks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/records.hpp"
#include "support/temp_dir.hpp"

namespace talvane::catalogue::testing {

using talvane::testing::TempDir;

// Distinct ids that spread over the filter like hashes do.
inline FrameId id_of(std::uint64_t n) {
  return FrameId{(n + 1) * 0x9E3779B97F4A7C15ull, (n + 7) * 0xC2B2AE3D27D4EB4Full};
}

inline Look look_with(std::int64_t v) {
  return Look{{settings::ModuleId::exposure, json::Object::from_members({{"v", v}})}};
}

inline Frame frame_of(Rating rating, std::optional<Look> look = std::nullopt) {
  Frame f;
  f.rating = rating;
  f.look = std::move(look);
  return f;
}

// A plain SQLite connection on the catalogue's file.
class RawStore {
 public:
  explicit RawStore(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db_, 2000);
  }
  ~RawStore() { sqlite3_close_v2(db_); }
  RawStore(const RawStore&) = delete;
  RawStore& operator=(const RawStore&) = delete;

  // Takes the store's write lock until release(), as a program writing meanwhile would.
  void hold_write_lock() { ASSERT_EQ(exec("BEGIN IMMEDIATE"), SQLITE_OK) << sqlite3_errmsg(db_); }
  void release() { ASSERT_EQ(exec("ROLLBACK"), SQLITE_OK) << sqlite3_errmsg(db_); }

  int exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

  // Stores `bytes` as the value of `id`, as any other program could.
  int put(std::string_view table, FrameId id, std::string_view bytes) {
    const std::string sql = "INSERT OR REPLACE INTO " + std::string(table) + " (key, value) VALUES (?1, ?2)";
    sqlite3_stmt* s = nullptr;
    if (const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr); rc != SQLITE_OK) return rc;
    const FrameId::Key k = id.key();
    static const char nothing = 0;
    sqlite3_bind_blob(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 2, bytes.empty() ? &nothing : bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // The rows of a query, each column as text (blobs as their bytes).
  std::vector<std::vector<std::string>> rows(const std::string& sql,
                                             std::optional<std::vector<std::uint8_t>> key = std::nullopt) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    if (key) sqlite3_bind_blob(s, 1, key->data(), static_cast<int>(key->size()), SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s, c));
        row.emplace_back(p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, c))) : "");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    return out;
  }

  // The stored value of a key, as text.
  std::optional<std::string> value(std::string_view table, FrameId id) {
    const FrameId::Key k = id.key();
    const auto found = rows("SELECT value FROM " + std::string(table) + " WHERE key = ?1",
                            std::vector<std::uint8_t>(k.begin(), k.end()));
    if (found.empty()) return std::nullopt;
    return found[0][0];
  }

  std::size_t count(std::string_view table) {
    return static_cast<std::size_t>(std::stoul(rows("SELECT count(*) FROM " + std::string(table))[0][0]));
  }

  // Changes whenever another connection has committed since the last call.
  std::string data_version() { return rows("PRAGMA data_version")[0][0]; }

 private:
  sqlite3* db_ = nullptr;
};

class CatalogueTest : public ::testing::Test {
 protected:
  std::shared_ptr<Catalogue> open(StoreOptions options = {}) {
    Catalogue::Opened opened = Catalogue::open_in(folder, options);
    EXPECT_TRUE(opened.catalogue) << opened.notice.value_or("");
    return opened.catalogue;
  }

  TempDir dir;
  std::filesystem::path folder = dir.path() / "config" / "talvane";
  std::filesystem::path file = folder / "catalogue.db";
};

}  // namespace talvane::catalogue::testing
