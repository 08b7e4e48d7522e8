/*
 * Keeps a station's events in a SQLite database and tracks which of them still have to reach the
 * plant. Opening sets up the schema and the two insert statements that later adds reuse, so it
 * comes before any other work on the record. An add writes an event row and an outbox row in one
 * transaction; the outbox row later goes when the plant took the event, or becomes a held row when
 * it refused, which a release turns back. Nothing here deletes an event row, so history can still
 * answer for it. The methods share one connection.
 */
#include "record/local_record.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "kavesh/files.h"
#include "kavesh/system_error.h"

namespace kavesh::record {
namespace {

// The schema's version, kept in the database's user_version: 1 the events
// and the outbox, 2 the events the plant's record refused, set aside.
constexpr int LOCAL_SCHEMA_VERSION = 2;

// Safe to run again over an older schema, since IF NOT EXISTS skips what is there. The version is
// stamped last: a run cut off midway leaves the old number, and the next open runs the script
// again. The outbox and the held table carry only ids, so the event itself is stored once; UNIQUE
// keeps an event from having two places in either.
constexpr const char* LOCAL_SCHEMA = R"(
CREATE TABLE IF NOT EXISTS events (
  id TEXT PRIMARY KEY, attempt_id TEXT NOT NULL, run_id TEXT NOT NULL, time TEXT NOT NULL,
  station TEXT NOT NULL, operator TEXT NOT NULL, program_version TEXT NOT NULL, operation TEXT NOT NULL,
  file TEXT NOT NULL, file_sha256 TEXT NOT NULL, mac TEXT NOT NULL, address_before TEXT NOT NULL,
  address_after TEXT NOT NULL, product INTEGER NOT NULL, values_set TEXT NOT NULL, result INTEGER NOT NULL,
  error INTEGER NOT NULL, message TEXT NOT NULL, verified INTEGER, attempt INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS events_by_mac ON events (mac, time);
CREATE INDEX IF NOT EXISTS events_by_station ON events (station, time);
CREATE INDEX IF NOT EXISTS events_by_time ON events (time);
CREATE TABLE IF NOT EXISTS outbox (sequence INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE REFERENCES events (id));
CREATE TABLE IF NOT EXISTS held (sequence INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE REFERENCES events (id),
  reason TEXT NOT NULL, since TEXT NOT NULL);
PRAGMA user_version = 2;
)";

// Another program (a second station process, `record push`) may hold the
// database for a moment.
constexpr int BUSY_WAIT_MS = 15000;
// When SQLite answers busy at once, 15000 ms at 50 ms a pause leaves room for about 300 tries.
constexpr int BUSY_RETRY_MS = 50;

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// SQLITE_TRANSIENT makes SQLite copy the text before the call returns, so the caller's string may
// be a temporary. An empty string is bound as empty text, not as NULL, which the NOT NULL columns
// would refuse.
bool bind_text(sqlite3_stmt* s, int index, const std::string& text) {
  return sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

// Binds by position: field k goes to parameter k + 1, as SQLite counts parameters from 1. The
// order of event_fields must therefore be that of EVENT_COLUMNS, which names the columns of the
// insert. A field without a value becomes NULL, which only the verified column accepts beside the
// id's own rule.
bool bind_event(sqlite3_stmt* s, const Event& e) {
  const std::vector<Field> fields = event_fields(e);
  for (int k = 0; k < EVENT_COLUMN_COUNT; ++k) {
    const bool bound = fields[k] ? bind_text(s, k + 1, *fields[k]) : sqlite3_bind_null(s, k + 1) == SQLITE_OK;
    if (!bound) return false;
  }
  return true;
}

// The k-th column's text ("" for none).
std::string column_text(sqlite3_stmt* s, int k) {
  // The text is asked for before its length: this call may convert the value, an integer for
  // instance, and sqlite3_column_bytes then counts the bytes of the converted text.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, k));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, k))) : std::string();
}

// Reads the event from the row's leading columns, so a SELECT must put EVENT_COLUMNS first.
// Columns after them, such as the outbox's sequence or the held reason, are left to the caller,
// who finds the first at index EVENT_COLUMN_COUNT.
Event event_of_row(sqlite3_stmt* s) {
  Event e;
  const int columns = std::min(sqlite3_column_count(s), EVENT_COLUMN_COUNT);
  for (int k = 0; k < columns; ++k) {
    Field field;
    // The type is checked before the text is read, because a conversion may change what SQLite
    // reports. It keeps NULL, an unset field, apart from empty text.
    if (sqlite3_column_type(s, k) != SQLITE_NULL) field = column_text(s, k);
    EVENT_FIELDS[static_cast<std::size_t>(k)].set(e, std::move(field));
  }
  return e;
}

// Each row the statement gives, handed over as it is read, until the sink
// wants no more; false when it stopped on an error.
bool each_row(sqlite3_stmt* s, const EventSink& sink) {
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(s)) == SQLITE_ROW)
    if (!sink(event_of_row(s))) return true;
  // A sink that stops early has already returned true above, so only a failed step gives false
  // here.
  return step == SQLITE_DONE;
}

}  // namespace

std::string default_record_path() {
  const std::string folder = platform::user_data_folder();
  if (folder.empty()) return {};
  return (std::filesystem::path(folder) / "kavesh" / "record.sqlite3").string();
}

std::vector<std::string> record_files(const std::string& path) {
  return {path, path + "-wal", path + "-shm", path + "-journal"};
}

// The statements go first: sqlite3_close refuses to close a connection that still has some. All
// three calls accept null, so a record that was not opened passes through unharmed.
LocalRecord::~LocalRecord() {
  sqlite3_finalize(insert_event_);
  sqlite3_finalize(insert_outbox_);
  sqlite3_close(db_);
}

// Without a code the reason is the connection's latest error, so this must be called before any
// further SQLite call, a ROLLBACK included, replaces it. With a code the text is SQLite's general
// one for that code.
std::string LocalRecord::problem(const char* what, int code) const {
  const char* why = !db_ ? "out of memory" : code != SQLITE_OK ? sqlite3_errstr(code) : sqlite3_errmsg(db_);
  return std::string(what) + " the record " + path_ + ": " + why;
}

bool LocalRecord::execute(const char* sql, std::string& error) {
  // Changing the journal's mode waits for no one: two stations' programs
  // that make the record at once take turns here.
  // A statement that waited for the busy timeout itself counts against the
  // same deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_WAIT_MS);
  // A retry runs the whole string again from its first statement, so a string of several
  // statements must bear repeating.
  int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  while ((code == SQLITE_BUSY || code == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(BUSY_RETRY_MS));
    code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  }
  if (code == SQLITE_OK) return true;
  error = problem("cannot use", code);
  return false;
}

// On failure the record goes back to its unopened state, so is_open tells the truth. The handle
// needs closing even when the opening itself failed, since SQLite usually hands one out then too,
// to carry the error.
bool LocalRecord::open(const std::string& path, std::string& error) {
  if (set_up(path, error)) return true;
  sqlite3_finalize(insert_event_);
  sqlite3_finalize(insert_outbox_);
  sqlite3_close(db_);
  insert_event_ = insert_outbox_ = nullptr;
  db_ = nullptr;
  return false;
}

// A database just created answers 0, which set_up treats as older than any schema; -1 means the
// version could not be read.
int LocalRecord::schema_version() {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &raw, nullptr) != SQLITE_OK) return -1;
  // Finalized before anything is written: a statement left open would hold
  // a read that keeps another program's schema out, and this one's write.
  const Statement version(raw);
  return sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int(raw, 0) : -1;
}

bool LocalRecord::set_up(const std::string& path, std::string& error) {
  path_ = path;
  std::error_code made;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name has no parent folder and skips this. A folder that exists already is no
  // error.
  if (!folder.empty()) std::filesystem::create_directories(folder, made);
  if (made) return error = "cannot make the folder of the record " + path + ": " + made.message(), false;
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    return error = problem("cannot open"), false;
  if (!make_files_private(error)) return false;
  // Set before the first statement that may meet another program's lock; without it SQLite would
  // answer busy at once.
  sqlite3_busy_timeout(db_, BUSY_WAIT_MS);
  // WAL, every commit on the disk before it returns unless an add asks less
  // (Durability::program_end): a station killed after a device took its
  // write still has the write's event.
  if (!execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;", error)) return false;
  // With the current version 2, a new file (0) or an older one (1) gets the schema script, which
  // adds only what is missing; 2 is used as it is, and 3 is turned away before anything is written
  // to its tables.
  const int found = schema_version();
  if (found < 0) return error = problem("cannot read"), false;
  if (found > LOCAL_SCHEMA_VERSION)
    return error =
               "the record " + path + " was made by a later version of kavesh (schema " + std::to_string(found) + ")",
           false;
  if (found < LOCAL_SCHEMA_VERSION && !execute(LOCAL_SCHEMA, error)) return false;
  // The 21 placeholders must match EVENT_COLUMNS and EVENT_COLUMN_COUNT; a new column needs a
  // change here as well as in the schema. Preparing comes after the schema because SQLite looks
  // the tables up at that moment.
  const std::string insert_event = std::string("INSERT INTO events (") + EVENT_COLUMNS +
                                   ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                                   "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)";
  if (sqlite3_prepare_v2(db_, insert_event.c_str(), -1, &insert_event_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "INSERT INTO outbox (id) VALUES (?1)", -1, &insert_outbox_, nullptr) != SQLITE_OK)
    return error = problem("cannot prepare"), false;
  return true;
}

// The record holds logins, file paths and addresses: its owner's alone.
// SQLite gives the files it makes beside the database the database's mode,
// so this comes before the first of them.
bool LocalRecord::make_files_private(std::string& error) {
  // Files that do not exist yet are skipped; those left by an earlier run are tightened too.
  for (const std::string& file : record_files(path_)) {
    if (!std::filesystem::exists(file)) continue;
    if (const int code = platform::make_private(file, false); code != 0)
      return error = "cannot make the record " + file + " its owner's alone: " + platform::system_error_text(code),
             false;
  }
  return true;
}

// Runs inside add_all's transaction and leaves the rollback to it. The reset comes first because
// SQLite refuses new bindings on a statement that was stepped and not reset.
bool LocalRecord::insert(const Event& e, std::string& error) {
  sqlite3_reset(insert_event_);
  sqlite3_reset(insert_outbox_);
  if (!bind_event(insert_event_, e) || !bind_text(insert_outbox_, 1, e.id))
    return error = problem("cannot write to"), false;
  // The event goes in before its outbox row, whose id refers to it; with foreign keys on, the
  // other order would fail. An id the record already has fails on the primary key.
  for (sqlite3_stmt* s : {insert_event_, insert_outbox_})
    if (const int code = sqlite3_step(s); code != SQLITE_DONE) return error = problem("cannot write to", code), false;
  return true;
}

bool LocalRecord::add(const Event& event, std::string& error, Durability durability) {
  return add_all({event}, error, durability);
}

// All or nothing: one event that cannot be inserted, a duplicate id for instance, undoes the whole
// list.
bool LocalRecord::add_all(const std::vector<Event>& events, std::string& error, Durability durability) {
  if (!db_) return error = "the record is not open", false;
  // In WAL mode FULL syncs the log at every commit; NORMAL leaves a commit
  // to the system, which keeps it when the program dies.
  if (durability != durability_ &&
      !execute(durability == Durability::power_cut ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL",
               error))
    return false;
  durability_ = durability;
  // IMMEDIATE takes the write lock now, so waiting for another program happens here, where execute
  // retries, and not halfway through the inserts.
  if (!execute("BEGIN IMMEDIATE", error)) return false;
  for (const Event& e : events)
    if (!insert(e, error)) {
      // The result is ignored, so that error keeps the insert's reason.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
  return execute("COMMIT", error);
}

std::int64_t LocalRecord::waiting_count(std::string& error) { return count_of("SELECT count(*) FROM outbox", error); }

void LocalRecord::set_page_cache(int kib) {
  std::string ignored;
  // A negative cache_size counts KiB, a positive one pages: 24576 becomes -24576, or 24 MiB. A
  // failure costs only speed, so its reason is dropped.
  execute(("PRAGMA cache_size = -" + std::to_string(kib)).c_str(), ignored);
}

// The caller's place lets a push read on while the events it sent are still in the outbox, waiting
// to be removed together; without it the next call would return the same batch.
bool LocalRecord::waiting(std::size_t limit, std::vector<Event>& out, std::string& error, std::int64_t* after) {
  // In the order they were kept, which the outbox's sequence holds.
  const std::string sql = std::string("SELECT ") + EVENT_COLUMNS +
                          ", outbox.sequence FROM outbox JOIN events USING (id) WHERE outbox.sequence > ?2 "
                          "ORDER BY outbox.sequence LIMIT ?1";
  sqlite3_stmt* raw = nullptr;
  if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    return error = problem("cannot read"), false;
  const Statement select(raw);
  sqlite3_bind_int64(raw, 1, static_cast<sqlite3_int64>(limit));
  // Sequences SQLite assigns here start at 1, so -1 reads from the beginning.
  sqlite3_bind_int64(raw, 2, after ? *after : -1);
  out.clear();
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
    out.push_back(event_of_row(raw));
    // The sequence is the column right after the event's own. It is stored row by row, so the
    // place ends at the last row read.
    if (after) *after = sqlite3_column_int64(raw, EVENT_COLUMN_COUNT);
  }
  if (step != SQLITE_DONE) return error = problem("cannot read"), false;
  return true;
}

// Runs each statement for each item, in one transaction: its first
// parameter the id, its second (when it has one) the reason, its third the
// time.
bool LocalRecord::for_each_id(std::initializer_list<const char*> sql, const std::vector<RefusedEvent>& items,
                              std::string& error) {
  // Everything is prepared before the transaction begins, so a statement that fails to prepare
  // leaves nothing to roll back.
  std::vector<Statement> statements;
  for (const char* text : sql) {
    sqlite3_stmt* raw = nullptr;
    if (!db_ || sqlite3_prepare_v2(db_, text, -1, &raw, nullptr) != SQLITE_OK)
      return error = problem("cannot write to"), false;
    statements.emplace_back(raw);
  }
  // Taken once, so all items of a call carry the same time.
  const std::string now = utc_now_text();
  const auto step = [&](sqlite3_stmt* s, const RefusedEvent& item) {
    sqlite3_reset(s);
    // A statement with one parameter, like the outbox's DELETE, gets the id alone; binding a
    // second would fail.
    const bool bound = bind_text(s, 1, item.id) &&
                       (sqlite3_bind_parameter_count(s) < 2 ||
                        (bind_text(s, 2, storable_text(item.reason)) && bind_text(s, 3, now)));
    return bound && sqlite3_step(s) == SQLITE_DONE;
  };
  if (!execute("BEGIN IMMEDIATE", error)) return false;
  for (const RefusedEvent& item : items)
    for (const Statement& s : statements)
      if (!step(s.get(), item)) {
        // The reason is read before the ROLLBACK, which would replace the connection's latest
        // error.
        error = problem("cannot write to");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
      }
  return execute("COMMIT", error);
}

bool LocalRecord::taken(const std::vector<std::string>& ids, std::string& error) {
  std::vector<RefusedEvent> items;
  items.reserve(ids.size());
  // The reason stays empty: the DELETE has no parameter for it. An id that is no longer in the
  // outbox deletes nothing and still counts as done.
  for (const std::string& id : ids) items.push_back({id, {}});
  return for_each_id({"DELETE FROM outbox WHERE id = ?1"}, items, error);
}

bool LocalRecord::hold(const std::vector<RefusedEvent>& refused, std::string& error) {
  // One transaction covers both statements, so an event cannot drop out of the outbox without
  // being held. REPLACE lets an event refused again after a release, or held already, take the new
  // reason and time.
  return for_each_id({"DELETE FROM outbox WHERE id = ?1",
                      "INSERT OR REPLACE INTO held (id, reason, since) VALUES (?1, ?2, ?3)"},
                     refused, error);
}

std::int64_t LocalRecord::held_count(std::string& error) { return count_of("SELECT count(*) FROM held", error); }

std::int64_t LocalRecord::count_of(const char* sql, std::string& error) {
  sqlite3_stmt* raw = nullptr;
  if (!db_ || sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) return error = problem("cannot read"), -1;
  const Statement count(raw);
  // A count without grouping gives exactly one row, even over an empty table, so anything else is
  // an error.
  if (sqlite3_step(raw) != SQLITE_ROW) return error = problem("cannot read"), -1;
  return sqlite3_column_int64(raw, 0);
}

bool LocalRecord::held(std::size_t limit, std::vector<Held>& out, std::string& error) {
  const std::string sql = std::string("SELECT ") + EVENT_COLUMNS +
                          ", held.reason, held.since FROM held JOIN events USING (id) ORDER BY held.sequence LIMIT ?1";
  sqlite3_stmt* raw = nullptr;
  if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    return error = problem("cannot read"), false;
  const Statement select(raw);
  sqlite3_bind_int64(raw, 1, static_cast<sqlite3_int64>(limit));
  out.clear();
  int step = SQLITE_ROW;
  // After the event's columns come the reason, at EVENT_COLUMN_COUNT, and the time, one further.
  while ((step = sqlite3_step(raw)) == SQLITE_ROW)
    out.push_back({event_of_row(raw), column_text(raw, EVENT_COLUMN_COUNT), column_text(raw, EVENT_COLUMN_COUNT + 1)});
  if (step != SQLITE_DONE) return error = problem("cannot read"), false;
  return true;
}

// Nothing held returns 0 without taking the write lock, and a failed count passes on its -1.
std::int64_t LocalRecord::release_held(std::string& error) {
  const std::int64_t count = held_count(error);
  if (count <= 0) return count;
  // Ordering by sequence gives the events new outbox places in the order they were set aside.
  // IGNORE passes over one that is in the outbox already.
  if (!execute("BEGIN IMMEDIATE; INSERT OR IGNORE INTO outbox (id) SELECT id FROM held ORDER BY sequence; "
               "DELETE FROM held; COMMIT;",
               error)) {
    // sqlite3_exec stops at the statement that failed, which may leave the transaction open; if
    // BEGIN itself failed, this does nothing of note.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return -1;
  }
  return count;
}

bool LocalRecord::history(const HistoryQuery& query, const EventSink& sink, std::string& error) {
  std::vector<std::string> params;
  const std::string clauses = history_clauses(
      query, [](std::size_t k) { return std::string("?").append(std::to_string(k)); }, params);
  std::string sql = std::string("SELECT ") + EVENT_COLUMNS + " FROM events" + clauses;
  // The inner query picks the newest by sorting backwards, and the outer one turns them round. For
  // a device with events at times 1 to 5 and last = 3, the inner gives 5, 4, 3 and the answer is
  // 3, 4, 5.
  if (query.last > 0) sql = std::string("SELECT * FROM (") + sql + ") ORDER BY time, id";
  sqlite3_stmt* raw = nullptr;
  if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    return error = problem("cannot read"), false;
  const Statement select(raw);
  // Values are bound in the order history_clauses added them: with a mac and last = 3, the mac is
  // ?1 and the text "3" is ?2, which SQLite converts to a number for LIMIT.
  for (std::size_t k = 0; k < params.size(); ++k)
    if (!bind_text(raw, static_cast<int>(k + 1), params[k])) return error = problem("cannot read"), false;
  if (!each_row(raw, sink)) return error = problem("cannot read"), false;
  return true;
}

// Clears out before the query runs; if reading fails midway, it holds the events read until then.
bool LocalRecord::history(const HistoryQuery& query, std::vector<Event>& out, std::string& error) {
  return history(query, collect_into(out), error);
}

}  // namespace kavesh::record
