#pragma once
// The plant's record: one PostgreSQL database that every station of a line
// pushes its events to and that anyone may ask. Each station logs in with a
// login of its own and may add only its own station's events; nobody but
// the owner updates or deletes (an audit trail).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "record/event.h"
#include "record/history_query.h"

struct pg_conn;
struct pg_result;

namespace kavesh::record {

// The schema's versions: 1 the events and the stations' role, 2 the indexes
// that the line's questions use, 3 one login per station (its own events
// only; the server's time of receipt its own) and the indexes of the
// outcome questions.
inline constexpr int PLANT_SCHEMA_VERSION = 3;
// The role a station's login is made a member of.
inline constexpr const char* STATION_ROLE = "kavesh_station";

// How long an exchange with the server may go without a byte either way
// before the station gives the server up: a server whose processes are
// frozen still has its kernel acknowledge every packet, so only the
// program's own deadline notices it.
inline constexpr std::chrono::seconds PLANT_SILENCE_LIMIT{20};

// Whether `url` names a PostgreSQL database as the record takes one
// (postgresql://[user@]host[:port]/database[?...]), with no password in it:
// a password on a command line is seen by everyone on the host. The
// reasons never repeat the URL.
bool check_plant_url(const std::string& url, std::string& error);
// `text` with the password of any URL in it masked, for a message that may
// quote a URL the record refused.
std::string without_password(const std::string& text);

// What one push of events did: how many the record took as new, how many
// it held already as they are (and, apart, those it would not take).
struct PushCounts {
  std::int64_t added = 0;
  std::int64_t present = 0;
};
enum class PushResult {
  taken,    // committed: every event is added, present, or in `refused`
  refused,  // the server refused the whole batch (nothing of it taken); the link is sound
  failed,   // the link or the schema failed: nothing of the batch is known taken
};

// How the station reaches the plant: the link's protection and the login's
// station, as `record status` says them.
struct PlantLink {
  bool encrypted = false;
  bool server_verified = false;  // the server's certificate checked against a CA, with its name
  bool local_socket = false;     // a socket of this host, not a network's
  std::string login;
  std::string login_station;  // the station the login may record; empty when none
  int schema_version = 0;
};

class PlantRecord {
 public:
  PlantRecord() = default;
  ~PlantRecord();
  PlantRecord(const PlantRecord&) = delete;
  PlantRecord& operator=(const PlantRecord&) = delete;

  // Connects to `url`; the password, when the server asks one, from the
  // first line of `password_file` (or from libpq's own password file when
  // none is named), which nobody but its owner may read. False with the
  // reason, which never holds the password.
  bool connect(const std::string& url, const std::string& password_file, std::string& error);
  // Every exchange from now on ends by `deadline` at the latest (a write's
  // push, which must not keep the operator waiting), besides the silence
  // limit each has.
  void set_deadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }

  // Makes the schema, or brings an older one up to `version`; the stations'
  // role may then insert and read the events.
  bool init(std::string& error, int version = PLANT_SCHEMA_VERSION);
  // The schema's version, 0 when there is none; -1 with the reason.
  int schema_version(std::string& error);

  // A login for station `station`: `login` made (a member of the stations'
  // role, with `password`, which the server receives only hashed) and bound
  // to the station, whose events alone it may add. The owner's step.
  bool add_station(const std::string& station, const std::string& login, const std::string& password,
                   std::string& error);

  // The events in one transaction. An event the record holds already, as it
  // is, counts as present (an earlier push that was not told it landed);
  // one it holds differently under the same id, or of another station than
  // the login's, is refused with the reason and the rest are taken.
  PushResult push(const std::vector<Event>& events, PushCounts& counts, std::vector<RefusedEvent>& refused,
                  std::string& error);

  // The events the query asks, handed to `sink` row by row as the server
  // sends them; false with the reason when the reading failed.
  bool history(const HistoryQuery& query, const EventSink& sink, std::string& error);

  // The link's protection and the login's station.
  bool link(PlantLink& out, std::string& error);

 private:
  bool run(const std::string& sql, std::string& error);
  // Sends the statement (its parameters bound) and waits for its end within
  // the limits; the result of the last statement, or none with the reason
  // (a lost link closes the connection).
  struct Answer;
  bool exchange(const std::string& sql, const std::vector<std::string>& params, Answer& answer, std::string& error);
  bool await(std::string& error);
  bool send_copy(const std::string& data, std::string& error);
  bool check_schema_for_use(std::string& error);
  bool login_station(std::string& station, bool& bound, std::string& error);
  std::string said(const char* what) const;
  // The first line of the server's refusal; its SQLSTATE kept.
  std::string refusal(const pg_result* result);
  void drop_link();

  pg_conn* connection_ = nullptr;
  std::string url_;  // as messages show it (quoted_text)
  std::string refusal_state_;  // the SQLSTATE of the last refusal
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace kavesh::record
