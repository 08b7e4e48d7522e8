#pragma once
// The station's own record: every event in a SQLite database in the user's
// data folder, each on the disk before the next device is started, with an
// outbox of the events the plant's record has not taken yet.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "record/event.h"
#include "record/history_query.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kavesh::record {

// <the user's data folder>/kavesh/record.sqlite3; empty when there is none.
std::string default_record_path();

// The database at `path` and the files SQLite keeps beside it (its
// write-ahead log, the log's index, a rollback journal): none of them may be
// written by anything else.
std::vector<std::string> record_files(const std::string& path);

// How far a kept event survives: a power cut (on the disk before add
// returns), or the program's end however it ends (handed to the system,
// which writes it out soon after; much cheaper when every device has one).
enum class Durability { power_cut, program_end };

class LocalRecord {
 public:
  LocalRecord() = default;
  ~LocalRecord();
  LocalRecord(const LocalRecord&) = delete;
  LocalRecord& operator=(const LocalRecord&) = delete;

  // Opens the database at `path`, making it (and its folder) when missing;
  // false with the reason.
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }

  // Keeps the events, and their places in the outbox, in one transaction
  // that is kept as `durability` says when this returns; false with the
  // reason.
  bool add(const Event& event, std::string& error, Durability durability = Durability::power_cut);
  bool add_all(const std::vector<Event>& events, std::string& error, Durability durability = Durability::power_cut);

  // SQLite's page cache for this connection, in KiB (2 MiB unless asked).
  void set_page_cache(int kib);

  // How many events wait for the plant's record; -1 with the reason.
  std::int64_t waiting_count(std::string& error);
  // The oldest waiting events, up to `limit`.
  // With `after`, those kept after that place in the outbox, which is then
  // moved past the last one read.
  bool waiting(std::size_t limit, std::vector<Event>& out, std::string& error, std::int64_t* after = nullptr);
  // The plant's record took these: they leave the outbox (the events stay).
  bool taken(const std::vector<std::string>& ids, std::string& error);

  // The plant's record refused these: they leave the outbox and are set
  // aside with the reason, so that the events behind them go on.
  bool hold(const std::vector<RefusedEvent>& refused, std::string& error);
  // How many are set aside; -1 with the reason.
  std::int64_t held_count(std::string& error);
  struct Held {
    Event event;
    std::string reason;
    std::string since;  // when it was set aside (UTC)
  };
  // The oldest set aside, up to `limit`.
  bool held(std::size_t limit, std::vector<Held>& out, std::string& error);
  // Puts every event set aside back into the outbox (after the plant's
  // record was mended); how many.
  std::int64_t release_held(std::string& error);

  // The events the query asks, handed to `sink` as they are read (the
  // answer is never held whole); false with the reason when the reading
  // failed.
  bool history(const HistoryQuery& query, const EventSink& sink, std::string& error);
  // The same answer held whole, for the short ones.
  bool history(const HistoryQuery& query, std::vector<Event>& out, std::string& error);

 private:
  bool set_up(const std::string& path, std::string& error);
  int schema_version();
  bool execute(const char* sql, std::string& error);
  bool make_files_private(std::string& error);
  bool for_each_id(std::initializer_list<const char*> sql, const std::vector<RefusedEvent>& items,
                   std::string& error);
  std::int64_t count_of(const char* sql, std::string& error);
  bool insert(const Event& event, std::string& error);
  // What went wrong, with the code a step returned when there is one.
  std::string problem(const char* what, int code = 0) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_event_ = nullptr;
  sqlite3_stmt* insert_outbox_ = nullptr;
  Durability durability_ = Durability::power_cut;
  std::string path_;
};

}  // namespace kavesh::record
