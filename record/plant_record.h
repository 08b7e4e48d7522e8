#pragma once
// The plant's record: one PostgreSQL database that every station of a line
// pushes its events to and that anyone may ask. Stations insert and read;
// nobody but its owner updates or deletes (an audit trail).

#include <string>
#include <vector>

#include "record/event.h"
#include "record/history_query.h"

struct pg_conn;

namespace kavesh::record {

// The schema's versions: 1 the events and the stations' role, 2 the indexes
// that the line's questions use.
inline constexpr int PLANT_SCHEMA_VERSION = 2;
// The role a station's login is made a member of.
inline constexpr const char* STATION_ROLE = "kavesh_station";

// Whether `url` names a PostgreSQL database as the record takes one
// (postgresql://[user@]host[:port]/database[?...]), with no password in it:
// a password on a command line is seen by everyone on the host.
bool check_plant_url(const std::string& url, std::string& error);

class PlantRecord {
 public:
  PlantRecord() = default;
  ~PlantRecord();
  PlantRecord(const PlantRecord&) = delete;
  PlantRecord& operator=(const PlantRecord&) = delete;

  // Connects to `url`; the password, when the server asks one, from the
  // first line of `password_file` (or from libpq's own password file when
  // none is named). False with the reason, which never holds the password.
  bool connect(const std::string& url, const std::string& password_file, std::string& error);

  // Makes the schema, or brings an older one up to `version`; the stations'
  // role may then insert and read the events.
  bool init(std::string& error, int version = PLANT_SCHEMA_VERSION);
  // The schema's version, 0 when there is none; -1 with the reason.
  int schema_version(std::string& error);

  // Every event, in one transaction; one the record holds already (an
  // earlier push that was not told it landed) is left as it is.
  bool push(const std::vector<Event>& events, std::string& error);

  // The events the query asks, handed to `sink` row by row as the server
  // sends them; false with the reason when the reading failed.
  bool history(const HistoryQuery& query, const EventSink& sink, std::string& error);

 private:
  bool run(const std::string& sql, std::string& error);

  pg_conn* connection_ = nullptr;
  std::string url_;
};

}  // namespace kavesh::record
