/*
 * Keeps the catalogue's tables in one SQLite file behind a pool of connections. Opening for
 * writing checks the file, creates missing tables and compares the recorded types of those
 * present; a read-only open skips these steps. Work then goes through a transaction, which borrows
 * a connection, runs its prepared statements and on destruction rolls back unless it was
 * committed, then gives the connection back. A connection serves one transaction at a time, so
 * only the list of idle ones needs a lock. A transaction points back at its database and must not
 * outlive it.
 */
#include "catalogue/database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

namespace talvane::catalogue {

namespace {

// Indexed by the value of Table, as is TABLE_TYPES below, so both have to keep the order of that
// enum.
constexpr std::array<std::string_view, 5> TABLE_NAMES{"frames", "facts", "paths", "previews", "renders"};

// The type names and widths each table records. Byte strings are the store's own BLOB.
struct TableTypes {
  std::string_view key_type;
  // No value means that the length varies; it is stored as NULL.
  std::optional<std::int64_t> key_width;
  std::string_view value_type;
  std::optional<std::int64_t> value_width;
  const char* create;
};

// These names are stored in table_types and compared at each writable open. Changing one, or a
// width, makes existing files be refused.
constexpr std::string_view FRAME_ID = "talvane::FrameId";
constexpr std::string_view BLOB = "BLOB";

// Frames, previews and renders keep their rows in rowid order with the key in its own
// index, so counting the frames reads only the small key index.
const std::array<TableTypes, 5> TABLE_TYPES{{
    {FRAME_ID, 16, BLOB, std::nullopt,
     "CREATE TABLE frames (key BLOB NOT NULL PRIMARY KEY CHECK (length(key) = 16), value BLOB NOT NULL)"},
    {FRAME_ID, 16, BLOB, std::nullopt,
     "CREATE TABLE facts (key BLOB NOT NULL PRIMARY KEY CHECK (length(key) = 16), value BLOB NOT NULL) "
     "WITHOUT ROWID"},
    {BLOB, std::nullopt, "talvane::catalogue::Memo", 32,
     "CREATE TABLE paths (key BLOB NOT NULL PRIMARY KEY, value BLOB NOT NULL CHECK (length(value) = 32)) "
     "WITHOUT ROWID"},
    {FRAME_ID, 16, BLOB, std::nullopt,
     "CREATE TABLE previews (key BLOB NOT NULL PRIMARY KEY CHECK (length(key) = 16), value BLOB NOT NULL)"},
    {FRAME_ID, 16, "talvane::catalogue::Rendered", std::nullopt,
     "CREATE TABLE renders (key BLOB NOT NULL PRIMARY KEY CHECK (length(key) = 16), "
     "value BLOB NOT NULL CHECK (length(value) >= 8))"},
}};

constexpr const char* CREATE_TABLE_TYPES =
    "CREATE TABLE IF NOT EXISTS table_types (name TEXT NOT NULL PRIMARY KEY, key_type TEXT NOT NULL, "
    "key_width INTEGER, value_type TEXT NOT NULL, value_width INTEGER) WITHOUT ROWID";

// The statements each connection keeps prepared, per table.
enum class Op : std::uint8_t { get, put, remove, count, keys };
// Has to match the number of values in Op, as it is the stride of the statement array.
constexpr std::size_t OP_COUNT = 5;

std::string statement_text(Table table, Op op) {
  const std::string_view t = table_name(table);
  switch (op) {
    case Op::get: return fmt::format("SELECT value FROM {} WHERE key = ?1", t);
    // Replaces the whole row when the key exists, so a put serves both for new and for changed
    // records.
    case Op::put: return fmt::format("INSERT OR REPLACE INTO {} (key, value) VALUES (?1, ?2)", t);
    case Op::remove: return fmt::format("DELETE FROM {} WHERE key = ?1", t);
    case Op::count: return fmt::format("SELECT count(*) FROM {}", t);
    case Op::keys: return fmt::format("SELECT key FROM {} ORDER BY key", t);
  }
  return {};
}

bool is_damage(int code) {
  // The low byte of an extended code is the primary one: SQLITE_CORRUPT_INDEX is 779, and 779 &
  // 0xff is 11, SQLITE_CORRUPT.
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Binds a byte string; an empty one stays a zero-length BLOB, never NULL.
int bind_bytes(sqlite3_stmt* s, int index, std::span<const std::uint8_t> bytes) {
  // SQLite binds NULL for a null pointer even with length zero, so an empty span needs some
  // address. SQLITE_STATIC means that the bytes are not copied: they have to stay alive until the
  // statement is reset.
  static const std::uint8_t nothing = 0;
  return sqlite3_bind_blob64(s, index, bytes.empty() ? &nothing : bytes.data(), bytes.size(), SQLITE_STATIC);
}

int bind_text(sqlite3_stmt* s, int index, std::string_view text) {
  return sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// The span points into SQLite's memory and ends with the next step, reset or finalise of the
// statement, so a caller that keeps the bytes copies them.
std::span<const std::uint8_t> column_bytes(sqlite3_stmt* s, int column) {
  const void* data = sqlite3_column_blob(s, column);
  const int size = sqlite3_column_bytes(s, column);
  if (data == nullptr || size <= 0) return {};
  return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

// Puts a statement back for its next use when the scope ends.
struct ResetOnExit {
  sqlite3_stmt* s;
  ~ResetOnExit() {
    // The reset ends the statement's hold on the store, and clearing drops the pointers to the
    // caller's bytes, which SQLITE_STATIC left in the bindings. An error built in a return
    // statement is finished before this runs, so it still carries the message of the failed step.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

}  // namespace

std::string_view table_name(Table table) { return TABLE_NAMES[static_cast<std::size_t>(table)]; }

struct Database::Connection {
  sqlite3* db = nullptr;
  std::array<sqlite3_stmt*, TABLE_NAMES.size() * OP_COUNT> statements{};

  ~Connection() {
    // Statements go before their connection, which otherwise would stay open behind them. Slots
    // that were never prepared are null, which sqlite3_finalize ignores.
    for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
    sqlite3_close_v2(db);
  }

  // The handle is null when SQLite could not even allocate it, so there is nothing to ask for a
  // message.
  std::string message() const { return db ? sqlite3_errmsg(db) : "out of memory"; }
  int code() const { return db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM; }

  int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

  // Null when it does not prepare; the connection's message says why.
  sqlite3_stmt* statement(Table table, Op op) {
    // One slot for each pair of table and operation: table 3 with Op::remove is 3 x 5 + 2 = 17 of
    // 25. The reference lets the prepare call fill the slot, so a statement is prepared on first
    // use and kept as long as the connection.
    sqlite3_stmt*& s = statements[static_cast<std::size_t>(table) * OP_COUNT + static_cast<std::size_t>(op)];
    if (s == nullptr) {
      const std::string text = statement_text(table, op);
      sqlite3_prepare_v3(db, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    }
    return s;
  }
};

void Database::ConnectionDeleter::operator()(Connection* c) const { delete c; }

Database::Database(std::filesystem::path file, StoreOptions options) : file_(std::move(file)), options_(options) {}

Database::~Database() = default;

// Opens one more connection with its settings. NOMUTEX drops SQLite's own locking, which holds
// only because the pool never lends a connection to two users at once; EXRESCODE makes the codes
// extended ones, which `is_damage` cuts down again.
std::expected<Database::ConnectionPtr, Database::StoreFailure> Database::connect() {
  ConnectionPtr c(new Connection);
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  std::string name = file_.string();
  if (options_.read_only) {
    flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_URI;
    // Its write-ahead log cannot be made in a folder that cannot be written: without one
    // left from an earlier run, the file is read as it stands, which nothing can change.
    std::error_code ec;
    const bool log_left = std::filesystem::exists(name + "-wal", ec) && std::filesystem::exists(name + "-shm", ec);
    std::string uri = "file:";
    for (const unsigned char ch : name) {
      // The name becomes a URI here, so other characters are escaped byte by byte: a space turns
      // into %20 and a question mark into %3F, which would otherwise begin the parameters.
      if (std::isalnum(ch) || ch == '/' || ch == '.' || ch == '-' || ch == '_')
        uri += static_cast<char>(ch);
      else
        uri += fmt::format("%{:02X}", ch);
    }
    if (!log_left) uri += "?immutable=1";
    name = std::move(uri);
  }
  const int rc = sqlite3_open_v2(name.c_str(), &c->db, flags, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(StoreFailure{c->db ? c->message() : sqlite3_errstr(rc), rc});
  // Another connection's lock is waited for up to this time before a statement fails as busy.
  sqlite3_busy_timeout(c->db, static_cast<int>(options_.busy_timeout.count()));
  if (options_.read_only) return c;
  // A commit in WAL mode reaches the disk at the next checkpoint: a crash of the
  // program keeps every commit, a power cut may lose the last ones but never mixes.
  // The page cache may grow to 1 GiB.
  if (c->exec("PRAGMA synchronous = NORMAL") != SQLITE_OK || c->exec("PRAGMA cache_size = -1048576") != SQLITE_OK)
    return std::unexpected(StoreFailure{c->message(), c->code()});
  return c;
}

// Takes the connection given back last, with its statements and pages still warm, and opens a new
// one only when none is idle. The mutex is free by then, so a slow open does not hold up the
// others.
CatalogueResult<Database::ConnectionPtr> Database::borrow() {
  {
    std::lock_guard lock(idle_mutex_);
    if (!idle_.empty()) {
      ConnectionPtr c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
  }
  auto c = connect();
  if (!c)
    return std::unexpected(CatalogueError::store(c.error().message));
  return std::move(*c);
}

void Database::give_back(ConnectionPtr connection) {
  // A connection left inside a transaction that would not roll back is closed instead.
  if (!connection || sqlite3_get_autocommit(connection->db) == 0) return;
  std::lock_guard lock(idle_mutex_);
  idle_.push_back(std::move(connection));
}

// Opens the store, checks it and makes its tables complete before handing it out. The failure
// tells the caller whether the file is damaged, which decides if it may be set aside. The heap
// limit set first holds for SQLite in the whole process, not for this database alone.
std::expected<std::unique_ptr<Database>, Database::OpenFailure> Database::open(const std::filesystem::path& file,
                                                                             const StoreOptions& options) {
  // All connections together keep at most 1 GiB of pages.
  sqlite3_soft_heap_limit64(std::int64_t{1} << 30);
  std::unique_ptr<Database> db(new Database(file, options));
  auto failure = [&](CatalogueError error, int code) {
    return std::unexpected(OpenFailure{std::move(error), is_damage(code)});
  };

  auto first = db->connect();
  if (!first) return failure(CatalogueError::open(file, first.error().message), first.error().code);
  Connection& c = **first;
  // The steps that follow write to the file, so a read-only open ends here.
  if (options.read_only) {
    // Read as it is: its tables are read, and found missing by the first read.
    db->give_back(std::move(*first));
    return db;
  }
  // Has to come before the switch to WAL, after which the page size can no longer change. On a
  // file that already has pages it has no effect by itself.
  if (c.exec("PRAGMA page_size = 4096") != SQLITE_OK) return failure(CatalogueError::open(file, c.message()), c.code());
  {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(c.db, "PRAGMA journal_mode = WAL", -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    const bool wal =
        rc == SQLITE_ROW && std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) == "wal";
    sqlite3_finalize(s);
    if (!wal) {
      const bool answered = rc == SQLITE_ROW;
      return failure(CatalogueError::open(file, answered ? "the store would not use its write-ahead log" : c.message()),
                     answered ? SQLITE_OK : c.code());
    }
  }
  // A quick look at every page before anything is read or written: a damaged file is
  // set aside by the caller, never written on.
  {
    sqlite3_stmt* s = nullptr;
    // Stops at the first problem. It spares the comparison of indexes with their tables that a
    // full integrity check makes, which keeps the start quick on a large file.
    int rc = sqlite3_prepare_v2(c.db, "PRAGMA quick_check(1)", -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    std::string answer;
    if (rc == SQLITE_ROW) answer = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW) return failure(CatalogueError::open(file, c.message()), c.code());
    // Damage found this way arrives as an ordinary row without an error code, so SQLITE_CORRUPT is
    // passed by hand to mark the file as damaged.
    if (answer != "ok") return failure(CatalogueError::open(file, "the database is damaged: " + answer), SQLITE_CORRUPT);
  }
  // Given back first, so that the write transaction below borrows this same connection instead of
  // opening a second one.
  db->give_back(std::move(*first));

  // The tables, each created with its recorded types when missing.
  CatalogueResult<Transaction> t = db->write();
  // Failing to get the write lock says nothing about the file, so it is not reported as damage.
  if (!t) return failure(t.error(), SQLITE_OK);
  Connection& w = *t->connection_;
  auto store_failure = [&] { return failure(CatalogueError::store(w.message()), w.code()); };
  if (w.exec(CREATE_TABLE_TYPES) != SQLITE_OK) return store_failure();
  sqlite3_stmt* find = nullptr;
  sqlite3_stmt* record = nullptr;
  // Declared after the transaction and so destroyed before it: on an early return both statements
  // are finalised before the rollback and before the connection goes back. The references see the
  // pointers that are filled in later.
  struct Finalise {
    sqlite3_stmt*& a;
    sqlite3_stmt*& b;
    ~Finalise() {
      sqlite3_finalize(a);
      sqlite3_finalize(b);
    }
  } finalise{find, record};
  constexpr const char* FIND = "SELECT key_type, key_width, value_type, value_width FROM table_types WHERE name = ?1";
  constexpr const char* RECORD = "INSERT INTO table_types VALUES (?1, ?2, ?3, ?4, ?5)";
  if (sqlite3_prepare_v2(w.db, FIND, -1, &find, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(w.db, RECORD, -1, &record, nullptr) != SQLITE_OK)
    return store_failure();
  auto width = [](sqlite3_stmt* s, int column) -> std::optional<std::int64_t> {
    // An SQL NULL would read as the number 0, so the type is asked first to keep "no width" apart
    // from a width.
    if (sqlite3_column_type(s, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(s, column);
  };
  auto text = [](sqlite3_stmt* s, int column) {
    const unsigned char* p = sqlite3_column_text(s, column);
    return std::string(p ? reinterpret_cast<const char*>(p) : "");
  };
  auto bind_width = [](sqlite3_stmt* s, int index, std::optional<std::int64_t> w) {
    return w ? sqlite3_bind_int64(s, index, *w) : sqlite3_bind_null(s, index);
  };
  // A table with a record is compared and left alone; one without is created and recorded. Both
  // happen in the one transaction, so a failure at any table leaves none of the new ones behind.
  for (Table table : TABLES) {
    const TableTypes& want = TABLE_TYPES[static_cast<std::size_t>(table)];
    const std::string_view name = table_name(table);
    {
      // The inner scope resets the lookup before the table is created. The schema change does not
      // spoil the two prepared statements, as SQLite prepares them again by itself.
      ResetOnExit reset{find};
      bind_text(find, 1, name);
      const int rc = sqlite3_step(find);
      if (rc == SQLITE_ROW) {
        const std::string key_type = text(find, 0), value_type = text(find, 2);
        const auto key_width = width(find, 1), value_width = width(find, 3);
        if (key_type != want.key_type || key_width != want.key_width || value_type != want.value_type ||
            value_width != want.value_width)
          return failure(CatalogueError::store(fmt::format(
                             "the table {} holds {} keys and {} values, not {} keys and {} values", name, key_type,
                             value_type, want.key_type, want.value_type)),
                         SQLITE_OK);
        continue;
      }
      // SQLITE_DONE means that the table has no record yet; other results are failures of the
      // store.
      if (rc != SQLITE_DONE) return store_failure();
    }
    // Without IF NOT EXISTS, a table that exists but was never recorded is an error and not
    // silently taken over.
    if (w.exec(want.create) != SQLITE_OK) return store_failure();
    ResetOnExit reset{record};
    bind_text(record, 1, name);
    bind_text(record, 2, want.key_type);
    bind_width(record, 3, want.key_width);
    bind_text(record, 4, want.value_type);
    bind_width(record, 5, want.value_width);
    if (sqlite3_step(record) != SQLITE_DONE) return store_failure();
  }
  if (CatalogueStatus done = t->commit(); !done) return failure(done.error(), w.code());
  // `t` still holds its connection and gives it back after this line. That works because it points
  // at the Database on the heap, which stays where it is when the unique_ptr moves.
  return db;
}

// Borrows a connection and starts a transaction on it. A write on a read-only store is refused
// before that, with the reason given at opening. A plain BEGIN takes no lock yet: the state a
// reader sees is fixed by its first read and stays the same until it ends.
CatalogueResult<Database::Transaction> Database::begin(bool for_writing) {
  const auto failed = [for_writing](std::string_view message) {
    return for_writing ? CatalogueError::store_write(message) : CatalogueError::store(message);
  };
  if (for_writing && options_.read_only) return std::unexpected(failed(options_.read_only_reason));
  CatalogueResult<ConnectionPtr> c = borrow();
  if (!c) return std::unexpected(c.error());
  // A write transaction takes the write lock at once (waiting its turn), so it never
  // meets a busy store halfway.
  if ((*c)->exec(for_writing ? "BEGIN IMMEDIATE" : "BEGIN") != SQLITE_OK) {
    // Copied before the connection goes back to the pool, where another thread could use it and
    // change the message.
    const std::string message = (*c)->message();
    give_back(std::move(*c));
    return std::unexpected(failed(message));
  }
  return Transaction(*this, std::move(*c), for_writing);
}

CatalogueResult<Database::Transaction> Database::read() { return begin(false); }
CatalogueResult<Database::Transaction> Database::write() { return begin(true); }

Database::Transaction::Transaction(Database& db, ConnectionPtr connection, bool for_writing)
    : db_(&db), connection_(std::move(connection)), for_writing_(for_writing) {}

Database::Transaction::Transaction(Transaction&& other) noexcept
    : db_(other.db_), connection_(std::move(other.connection_)), for_writing_(other.for_writing_), open_(other.open_) {
  // The source is left without a connection too, so its destructor does nothing and the rollback
  // and return happen once.
  other.open_ = false;
}

// Readers end here as well, as they have no need to commit. If the rollback fails, `give_back`
// sees the open transaction and closes the connection.
Database::Transaction::~Transaction() {
  if (!connection_) return;
  if (open_) connection_->exec("ROLLBACK");
  db_->give_back(std::move(connection_));
}

// An empty `what` asks for the connection's last message, so it has to be called before the
// connection is used again.
CatalogueError Database::Transaction::error(std::string_view what) const {
  const std::string message = what.empty() ? connection_->message() : std::string(what);
  return for_writing_ ? CatalogueError::store_write(message) : CatalogueError::store(message);
}

CatalogueResult<std::optional<Bytes>> Database::Transaction::get(Table table, std::span<const std::uint8_t> key) {
  sqlite3_stmt* s = connection_->statement(table, Op::get);
  if (s == nullptr) return std::unexpected(error({}));
  ResetOnExit reset{s};
  if (bind_bytes(s, 1, key) != SQLITE_OK) return std::unexpected(error({}));
  const int rc = sqlite3_step(s);
  // A missing key is a success without a value, unlike a stored empty value, which comes back as
  // empty bytes.
  if (rc == SQLITE_DONE) return std::optional<Bytes>();
  if (rc != SQLITE_ROW) return std::unexpected(error({}));
  const std::span<const std::uint8_t> value = column_bytes(s, 0);
  // Copied because the reset at the end of this scope invalidates the span.
  return std::optional<Bytes>(Bytes(value.begin(), value.end()));
}

CatalogueStatus Database::Transaction::put(Table table, std::span<const std::uint8_t> key,
                                           std::span<const std::uint8_t> value) {
  // SQLite bounds the whole row: the key, the value and a record header of at most
  // three nine-byte varints.
  constexpr std::uint64_t kRowOverhead = 27;
  // A negative new limit only reads the present one.
  const auto row_limit = static_cast<std::uint64_t>(sqlite3_limit(connection_->db, SQLITE_LIMIT_LENGTH, -1));
  // The comparison keeps the unsigned subtraction from wrapping round. With a row limit of
  // 1,000,000,000 and a 16-byte key, 999,999,957 bytes remain for the value; a key that fills the
  // row leaves 0.
  const std::uint64_t room = row_limit > key.size() + kRowOverhead ? row_limit - key.size() - kRowOverhead : 0;
  const std::uint64_t limit = std::min(db_->options_.value_limit, room);
  if (value.size() > limit)
    return std::unexpected(error(fmt::format("a value of {} bytes is over the store's limit of {} bytes", value.size(), limit)));
  sqlite3_stmt* s = connection_->statement(table, Op::put);
  if (s == nullptr) return std::unexpected(error({}));
  ResetOnExit reset{s};
  if (bind_bytes(s, 1, key) != SQLITE_OK || bind_bytes(s, 2, value) != SQLITE_OK) return std::unexpected(error({}));
  // A key or value that breaks a CHECK of the table, such as a key that is not 16 bytes long in
  // "frames", fails here. Only this statement is undone; the transaction stays open, and the
  // caller decides about the rest.
  if (sqlite3_step(s) != SQLITE_DONE) return std::unexpected(error({}));
  return {};
}

CatalogueStatus Database::Transaction::remove(Table table, std::span<const std::uint8_t> key) {
  sqlite3_stmt* s = connection_->statement(table, Op::remove);
  if (s == nullptr) return std::unexpected(error({}));
  ResetOnExit reset{s};
  if (bind_bytes(s, 1, key) != SQLITE_OK) return std::unexpected(error({}));
  // Removing a key that is not there also ends with SQLITE_DONE and counts as success.
  if (sqlite3_step(s) != SQLITE_DONE) return std::unexpected(error({}));
  return {};
}

CatalogueResult<std::uint64_t> Database::Transaction::count(Table table) {
  sqlite3_stmt* s = connection_->statement(table, Op::count);
  if (s == nullptr) return std::unexpected(error({}));
  ResetOnExit reset{s};
  if (sqlite3_step(s) != SQLITE_ROW) return std::unexpected(error({}));
  return static_cast<std::uint64_t>(sqlite3_column_int64(s, 0));
}

// Visits the keys in ascending byte order. Each span is valid only during its call, and `visit`
// must not list the same table through this transaction, since both loops would step the same
// prepared statement.
CatalogueStatus Database::Transaction::for_each_key(Table table,
                                                    const std::function<void(std::span<const std::uint8_t>)>& visit) {
  sqlite3_stmt* s = connection_->statement(table, Op::keys);
  if (s == nullptr) return std::unexpected(error({}));
  ResetOnExit reset{s};
  for (;;) {
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return std::unexpected(error({}));
    visit(column_bytes(s, 0));
  }
}

CatalogueStatus Database::Transaction::commit() {
  // When this fails, `open_` stays true, so the destructor still rolls back.
  if (connection_->exec("COMMIT") != SQLITE_OK) return std::unexpected(error({}));
  open_ = false;
  return {};
}

}  // namespace talvane::catalogue
