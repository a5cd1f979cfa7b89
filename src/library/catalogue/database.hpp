#pragma once
// The catalogue's store: one SQLite database in WAL mode, reached through short
// transactions. Each transaction borrows a connection of its own from a pool, so
// every thread works on its own connection; write transactions take the store's write
// lock when they begin and take turns, while read transactions see the last commit
// made before their first read. Every key and value reaches SQLite as a bound
// parameter; the statements' text is fixed here.
//
// The tables and their types are recorded in the table "table_types": each of the five
// tables names its key and value types and their widths (none for a variable width),
// and a table recorded with other types is refused.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/error.hpp"
#include "catalogue/identity.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace talvane::catalogue {

enum class Table : std::uint8_t { frames, facts, paths, previews, renders };

// In the order in which they are created.
inline constexpr std::array<Table, 5> TABLES{Table::frames, Table::facts, Table::paths, Table::previews,
                                             Table::renders};

std::string_view table_name(Table table);

struct StoreOptions {
  // How long a transaction waits for another one's write lock before it fails.
  std::chrono::milliseconds busy_timeout{5000};
  // The largest value a table takes (3 GiB); SQLite's own length limit, which bounds a
  // whole row, may lower it further.
  std::uint64_t value_limit = std::uint64_t{3} << 30;
  // Opened for reading only (its folder cannot be written): nothing is created or
  // changed, and every write transaction is refused with `read_only_reason`.
  bool read_only = false;
  std::string read_only_reason;
};

class Database {
 public:
  struct OpenFailure {
    CatalogueError error;
    bool damaged = false;  // the file is no database, or a damaged one
  };

  // Opens the database file, which must exist, switches it to WAL mode and creates the
  // tables that are missing in one write transaction.
  static std::expected<std::unique_ptr<Database>, OpenFailure> open(const std::filesystem::path& file,
                                                                     const StoreOptions& options);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  class Transaction;
  CatalogueResult<Transaction> read();
  CatalogueResult<Transaction> write();
  bool read_only() const { return options_.read_only; }

 private:
  struct Connection;
  struct ConnectionDeleter {
    void operator()(Connection* c) const;
  };
  using ConnectionPtr = std::unique_ptr<Connection, ConnectionDeleter>;

  struct StoreFailure {
    std::string message;
    int code = 0;
  };

  Database(std::filesystem::path file, StoreOptions options);
  std::expected<ConnectionPtr, StoreFailure> connect();
  CatalogueResult<ConnectionPtr> borrow();
  void give_back(ConnectionPtr connection);
  CatalogueResult<Transaction> begin(bool for_writing);

  std::filesystem::path file_;
  StoreOptions options_;
  std::mutex idle_mutex_;
  std::vector<ConnectionPtr> idle_;
};

// Rolled back when dropped without a commit.
class Database::Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  CatalogueResult<std::optional<Bytes>> get(Table table, std::span<const std::uint8_t> key);
  // Replaces an earlier value. A value over the store's limit is refused before the
  // statement runs, and the earlier value stays.
  CatalogueStatus put(Table table, std::span<const std::uint8_t> key, std::span<const std::uint8_t> value);
  // Removing a key that is not there is no error.
  CatalogueStatus remove(Table table, std::span<const std::uint8_t> key);
  CatalogueResult<std::uint64_t> count(Table table);
  // Every key in ascending byte order.
  CatalogueStatus for_each_key(Table table, const std::function<void(std::span<const std::uint8_t>)>& visit);
  CatalogueStatus commit();

 private:
  friend class Database;
  Transaction(Database& db, ConnectionPtr connection, bool for_writing);
  // The store's error (or `what`), as a failed write in a write transaction.
  CatalogueError error(std::string_view what) const;

  Database* db_;
  ConnectionPtr connection_;
  bool for_writing_;
  bool open_ = true;
};

}  // namespace talvane::catalogue
