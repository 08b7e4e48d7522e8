#include "record/plant_record.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>

#include "kavesh/device_summary.h"
#include "kavesh/files.h"
#include "kavesh/net.h"
#include "kavesh/system_error.h"

namespace kavesh::record {
namespace {

constexpr const char* SCHEMA_TABLE = "CREATE TABLE IF NOT EXISTS kavesh_schema (version integer NOT NULL)";
// Held by `init` from its first step: inits of several stations at once
// take turns, even on an empty database.
constexpr const char* INIT_LOCK = "SELECT pg_advisory_xact_lock(7739349785610240001)";

// The events' columns with each name prefixed (`i.id, i.attempt_id, ...`).
std::string columns_of(const std::string& prefix) {
  std::string out;
  std::string columns = EVENT_COLUMNS;
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t comma = columns.find(", ", at);
    out += (out.empty() ? "" : ", ") + prefix + columns.substr(at, comma == std::string::npos ? comma : comma - at);
    at = comma == std::string::npos ? comma : comma + 2;
  }
  return out;
}

// Each version's step, run in the transaction that records it.
std::string schema_step(int version) {
  switch (version) {
    case 1:
      return R"(CREATE TABLE kavesh_events (
  id text PRIMARY KEY, attempt_id text NOT NULL, run_id text NOT NULL, time timestamptz NOT NULL,
  station text NOT NULL, operator text NOT NULL, program_version text NOT NULL, operation text NOT NULL,
  file text NOT NULL, file_sha256 text NOT NULL, mac text NOT NULL, address_before text NOT NULL,
  address_after text NOT NULL, product integer NOT NULL, values_set text NOT NULL, result integer NOT NULL,
  error integer NOT NULL, message text NOT NULL, verified boolean, attempt integer NOT NULL,
  duration_ms bigint NOT NULL, received timestamptz NOT NULL DEFAULT now());
DO $$ BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'kavesh_station') THEN CREATE ROLE kavesh_station NOLOGIN; END IF;
END $$;
REVOKE ALL ON kavesh_events, kavesh_schema FROM PUBLIC;
GRANT SELECT, INSERT ON kavesh_events TO kavesh_station;
GRANT SELECT ON kavesh_schema TO kavesh_station;)";
    case 2:
      return R"(CREATE INDEX kavesh_events_by_mac ON kavesh_events (mac, time);
CREATE INDEX kavesh_events_by_station ON kavesh_events (station, time);
CREATE INDEX kavesh_events_by_time ON kavesh_events (time);)";
    case 3:
      // A station's login adds only its own station's events, and never the
      // server's time of receipt; everyone of the role reads every event.
      return R"(CREATE TABLE kavesh_station_logins (login name PRIMARY KEY, station text NOT NULL UNIQUE);
REVOKE ALL ON kavesh_station_logins FROM PUBLIC;
GRANT SELECT ON kavesh_station_logins TO kavesh_station;
ALTER TABLE kavesh_events ENABLE ROW LEVEL SECURITY;
CREATE POLICY kavesh_events_read ON kavesh_events FOR SELECT TO kavesh_station USING (true);
CREATE POLICY kavesh_events_own_station ON kavesh_events FOR INSERT TO kavesh_station
  WITH CHECK (station = (SELECT l.station FROM kavesh_station_logins l WHERE l.login = current_user));
REVOKE INSERT ON kavesh_events FROM kavesh_station;
GRANT INSERT ()" + columns_of("") + R"() ON kavesh_events TO kavesh_station;
CREATE INDEX kavesh_events_by_attempt ON kavesh_events (attempt_id);
CREATE INDEX kavesh_events_by_run ON kavesh_events (run_id);
CREATE INDEX kavesh_events_by_received ON kavesh_events (received);)";
    default:
      return {};
  }
}

// The rows of one push, before they meet the record's own.
const std::string INCOMING_TABLE = "CREATE TEMP TABLE IF NOT EXISTS kavesh_incoming ON COMMIT DELETE ROWS AS SELECT " +
                                   columns_of("") + " FROM kavesh_events WITH NO DATA";

// How long a station waits for the server to take a connection.
constexpr const char* CONNECT_TIMEOUT_S = "5";
// The system's own watch on an idle or unanswered link, below the
// program's silence limit: keepalives after 10 s idle, every 5 s, 3 missed;
// unacknowledged data for 15 s.
constexpr const char* KEEPALIVE_IDLE_S = "10";
constexpr const char* KEEPALIVE_INTERVAL_S = "5";
constexpr const char* KEEPALIVE_COUNT = "3";
constexpr const char* TCP_USER_TIMEOUT_MS = "15000";
constexpr std::size_t PASSWORD_FILE_LIMIT = 4096;
// The longest login name the server takes (its NAMEDATALEN - 1).
constexpr std::size_t LOGIN_LIMIT = 63;

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

struct OptionsDeleter {
  void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

// The first line of libpq's message: the rest repeats it or is a hint.
std::string first_line(const char* message) {
  std::string text = message ? message : "";
  text = text.substr(0, text.find('\n'));
  if (text.rfind("ERROR:  ", 0) == 0) text.erase(0, 8);
  return text.empty() ? "no reason given" : text;
}

bool has_prefix(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The columns as PostgreSQL gives them back: times in the events' own form.
std::string select_list() {
  std::string columns = EVENT_COLUMNS;
  const std::string time = ", time,";
  columns.replace(columns.find(time), time.size(),
                  ", to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'),");
  return columns;
}

// A field as COPY's text form takes it.
void append_copy_field(std::string& out, const Field& field) {
  if (!field) return out.append("\\N"), void();
  for (const char c : *field) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

std::string copy_data(const std::vector<Event>& events) {
  std::string data;
  for (const Event& e : events) {
    const std::vector<Field> fields = event_fields(e);
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (k) data += '\t';
      append_copy_field(data, fields[k]);
    }
    data += '\n';
  }
  return data;
}

// Asks the server to stop sending the rows of the query under way, which
// nobody reads any more; the rows already sent are still to be drained.
void stop_query(PGconn* connection) {
  PGcancel* cancel = PQgetCancel(connection);
  if (!cancel) return;
  char reason[256];
  PQcancel(cancel, reason, sizeof reason);
  PQfreeCancel(cancel);
}

// The event of a row in select_list's columns; a field the row does not
// have stays empty.
Event event_of_row(const PGresult* row) {
  Event e;
  const int columns = std::min(PQnfields(row), EVENT_COLUMN_COUNT);
  for (int c = 0; c < columns; ++c) {
    Field field;
    if (!PQgetisnull(row, 0, c))
      field = std::string(PQgetvalue(row, 0, c), static_cast<std::size_t>(PQgetlength(row, 0, c)));
    EVENT_FIELDS[static_cast<std::size_t>(c)].set(e, std::move(field));
  }
  return e;
}

bool read_password(const std::string& path, std::string& password, std::string& error) {
  // As libpq refuses such a password file of its own.
  if (platform::readable_by_others(path))
    return error = "the password file " + quoted_text(path) +
                   " can be read by others: make it the owner's alone (chmod 600)",
           false;
  std::string content;
  if (const int code = platform::read_small_file(path, PASSWORD_FILE_LIMIT, content); code != 0)
    return error = "cannot read the password file " + quoted_text(path) + ": " + platform::system_error_text(code),
           false;
  password = content.substr(0, content.find_first_of("\r\n"));
  std::fill(content.begin(), content.end(), '\0');
  return true;
}

// The server's classes of refusal that one event's content can cause: a
// value it cannot take (22), a constraint (23), a limit such as an index
// row's size (54).
bool refused_for_content(const std::string& state) {
  return has_prefix(state, "22") || has_prefix(state, "23") || has_prefix(state, "54");
}

bool valid_login(const std::string& login) {
  return !login.empty() && login.size() <= LOGIN_LIMIT &&
         std::all_of(login.begin(), login.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
         });
}

}  // namespace

struct PlantRecord::Answer {
  Result result;
  int rows() const { return result ? PQntuples(result.get()) : 0; }
  std::string value(int row, int column) const {
    return result && !PQgetisnull(result.get(), row, column) ? PQgetvalue(result.get(), row, column) : "";
  }
};

std::string without_password(const std::string& text) {
  std::string out = text;
  for (std::size_t scheme = out.find("://"); scheme != std::string::npos; scheme = out.find("://", scheme + 3)) {
    const std::size_t start = scheme + 3;
    const std::size_t end = out.find_first_of("/?#", start);
    const std::size_t at = out.rfind('@', end == std::string::npos ? out.size() : end);
    if (at == std::string::npos || at < start) continue;
    const std::size_t colon = out.find(':', start);
    if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
  }
  return out;
}

// The reasons never quote the URL: one that is not PostgreSQL's, or that
// libpq cannot read, may still hold a password (https://user:password@...).
bool check_plant_url(const std::string& url, std::string& error) {
  if (!has_prefix(url, "postgresql://") && !has_prefix(url, "postgres://"))
    return error = "the plant's record is not a PostgreSQL URL (postgresql://[user@]host[:port]/database)", false;
  char* message = nullptr;
  const std::unique_ptr<PQconninfoOption, OptionsDeleter> options(PQconninfoParse(url.c_str(), &message));
  if (!options) {
    error = "the plant's record is not a PostgreSQL URL: " + without_password(first_line(message));
    PQfreemem(message);
    return false;
  }
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
    if (std::string(o->keyword) == "password" && o->val && *o->val)
      return error = "the URL holds a password: keep it in a password file (--record-password-file) instead", false;
  return true;
}

PlantRecord::~PlantRecord() { PQfinish(connection_); }

void PlantRecord::drop_link() {
  PQfinish(connection_);
  connection_ = nullptr;
}

std::string PlantRecord::said(const char* what) const {
  return "the plant's record " + url_ + what +
         (connection_ ? first_line(PQerrorMessage(connection_)) : std::string("the link is closed"));
}

bool PlantRecord::connect(const std::string& url, const std::string& password_file, std::string& error) {
  if (!check_plant_url(url, error)) return false;
  std::string password;
  if (!password_file.empty() && !read_password(password_file, password, error)) return false;
  // The link's watch first: the URL may set its own.
  std::vector<const char*> keys = {"keepalives",     "keepalives_idle", "keepalives_interval", "keepalives_count",
                                   "tcp_user_timeout", "connect_timeout", "dbname",              "application_name"};
  std::vector<const char*> values = {"1", KEEPALIVE_IDLE_S, KEEPALIVE_INTERVAL_S, KEEPALIVE_COUNT,
                                     TCP_USER_TIMEOUT_MS, CONNECT_TIMEOUT_S, url.c_str(), "kavesh"};
  if (!password_file.empty()) keys.push_back("password"), values.push_back(password.c_str());
  keys.push_back(nullptr), values.push_back(nullptr);
  connection_ = PQconnectdbParams(keys.data(), values.data(), 1);
  std::fill(password.begin(), password.end(), '\0');
  url_ = quoted_text(url);
  // The server's notices ("already exists, skipping") are not the operator's.
  if (connection_)
    PQsetNoticeProcessor(
        connection_, [](void*, const char*) {}, nullptr);
  if (connection_ && PQstatus(connection_) == CONNECTION_OK) {
    // Every exchange is waited for by the program, within its limits.
    if (PQsetnonblocking(connection_, 1) != 0) return error = said(": "), false;
    return run("SET TIME ZONE 'UTC'", error);
  }
  error = "cannot reach the plant's record " + url_ + ": " +
          (connection_ ? first_line(PQerrorMessage(connection_)) : std::string("out of memory"));
  return false;
}

bool PlantRecord::await(std::string& error) {
  using clock = std::chrono::steady_clock;
  auto silent_until = clock::now() + PLANT_SILENCE_LIMIT;
  for (;;) {
    const int flushed = PQflush(connection_);
    if (flushed < 0) return error = said(": the link failed: "), drop_link(), false;
    if (flushed == 0 && !PQisBusy(connection_)) return true;
    const auto end = std::min(silent_until, deadline_);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
    if (left <= 0) {
      error = end == deadline_ ? "the plant's record " + url_ + " did not answer in the time this step has"
                               : "the plant's record " + url_ + " did not answer for " +
                                     std::to_string(PLANT_SILENCE_LIMIT.count()) + " s: it is given up";
      drop_link();
      return false;
    }
    const int ready = platform::wait_connection(PQsocket(connection_), flushed == 1, static_cast<int>(left));
    if (ready < 0) return error = said(": the link failed: "), drop_link(), false;
    if (ready == 0) continue;
    if (!PQconsumeInput(connection_)) return error = said(": the link failed: "), drop_link(), false;
    silent_until = clock::now() + PLANT_SILENCE_LIMIT;
  }
}

bool PlantRecord::exchange(const std::string& sql, const std::vector<std::string>& params, Answer& answer,
                           std::string& error) {
  if (!connection_) return error = "not connected to the plant's record", false;
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  refusal_state_.clear();
  // Only a statement without parameters may be several (a schema's step).
  const int sent = params.empty() ? PQsendQuery(connection_, sql.c_str())
                                  : PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                                      nullptr, values.data(), nullptr, nullptr, 0);
  if (!sent) return error = said(": "), false;
  answer.result.reset();
  std::string refused;
  for (;;) {
    if (!await(error)) return false;
    Result next(PQgetResult(connection_));
    if (!next) break;
    const ExecStatusType status = PQresultStatus(next.get());
    if (status == PGRES_COPY_IN) return answer.result = std::move(next), true;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && refused.empty())
      refused = refusal(next.get());
    answer.result = std::move(next);
  }
  if (!refused.empty()) return error = "the plant's record " + url_ + ": " + refused, false;
  return true;
}

std::string PlantRecord::refusal(const PGresult* result) {
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  refusal_state_ = state ? state : "";
  return first_line(PQresultErrorMessage(result));
}

bool PlantRecord::run(const std::string& sql, std::string& error) {
  Answer ignored;
  return exchange(sql, {}, ignored, error);
}

bool PlantRecord::send_copy(const std::string& data, std::string& error) {
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t piece = std::min<std::size_t>(data.size() - at, 1 << 20);
    const int sent = PQputCopyData(connection_, data.data() + at, static_cast<int>(piece));
    if (sent < 0) return error = said(": "), drop_link(), false;
    if (sent == 1) at += piece;
    // A full send buffer: wait until the server takes some.
    if (sent == 0 && !await(error)) return false;
  }
  if (PQputCopyEnd(connection_, nullptr) < 0) return error = said(": "), drop_link(), false;
  Answer ended;
  std::string refused;
  for (;;) {
    if (!await(error)) return false;
    Result next(PQgetResult(connection_));
    if (!next) break;
    if (PQresultStatus(next.get()) != PGRES_COMMAND_OK && refused.empty()) refused = refusal(next.get());
  }
  if (!refused.empty()) return error = "the plant's record " + url_ + ": " + refused, false;
  return true;
}

int PlantRecord::schema_version(std::string& error) {
  Answer found;
  if (!exchange("SELECT to_regclass('kavesh_schema') IS NOT NULL", {}, found, error) || found.rows() != 1) return -1;
  if (found.value(0, 0) != "t") return 0;
  Answer version;
  if (!exchange("SELECT coalesce(max(version), 0) FROM kavesh_schema", {}, version, error) || version.rows() != 1)
    return -1;
  return std::atoi(version.value(0, 0).c_str());
}

bool PlantRecord::check_schema_for_use(std::string& error) {
  const int version = schema_version(error);
  if (version < 0) return false;
  if (version == 0)
    return error = "the plant's record " + url_ + " has no schema yet: make it with kavesh-cli record init", false;
  if (version > PLANT_SCHEMA_VERSION)
    return error = "the plant's record " + url_ + " has schema " + std::to_string(version) +
                   ", made by a later version of kavesh: bring this station's kavesh up to date",
           false;
  return true;
}

bool PlantRecord::init(std::string& error, int version) {
  if (!connection_) return error = "not connected to the plant's record", false;
  const auto roll_back = [&] {
    if (std::string ignored; connection_) run("ROLLBACK", ignored);
    return false;
  };
  // One at a time: two stations' inits must not both make version 1.
  if (!run("BEGIN", error) || !run(INIT_LOCK, error) || !run(SCHEMA_TABLE, error)) return roll_back();
  const int found = schema_version(error);
  if (found < 0) return roll_back();
  if (found > PLANT_SCHEMA_VERSION) {
    roll_back();
    return error = "the plant's record has schema " + std::to_string(found) + ", made by a later version of kavesh",
           false;
  }
  for (int step = found + 1; step <= std::min(version, PLANT_SCHEMA_VERSION); ++step) {
    if (!run(schema_step(step), error)) return roll_back();
    if (!run(step == 1 ? "INSERT INTO kavesh_schema (version) VALUES (1)"
                       : "UPDATE kavesh_schema SET version = version + 1",
             error))
      return roll_back();
  }
  return run("COMMIT", error);
}

bool PlantRecord::add_station(const std::string& station, const std::string& login, const std::string& password,
                              std::string& error) {
  if (!check_station_name(station, error)) return false;
  if (!valid_login(login))
    return error = "a station's login is 1 to 63 small letters, digits and underscores: " + quoted_text(login), false;
  if (const int version = schema_version(error); version < 3)
    return error = version < 0 ? error : "the plant's record has no stations' logins yet: bring it up to date with "
                                         "kavesh-cli record init",
           false;
  // The server gets the password's SCRAM verifier, never the password.
  char* verifier = PQencryptPasswordConn(connection_, password.c_str(), login.c_str(), nullptr);
  if (!verifier) return error = said(": "), false;
  const std::string hashed = verifier;
  PQfreemem(verifier);
  const auto roll_back = [&] {
    if (std::string ignored; connection_) run("ROLLBACK", ignored);
    return false;
  };
  Answer ignored;
  // The login's name and verifier reach the statement as parameters,
  // quoted by the server's own format().
  if (!run("BEGIN", error) ||
      !exchange("SELECT set_config('kavesh.login', $1, true), set_config('kavesh.verifier', $2, true)",
                {login, hashed}, ignored, error) ||
      !run("DO $$ BEGIN EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE kavesh_station', "
           "current_setting('kavesh.login'), current_setting('kavesh.verifier')); END $$",
           error) ||
      !exchange("INSERT INTO kavesh_station_logins (login, station) VALUES ($1, $2)", {login, station}, ignored, error))
    return roll_back();
  return run("COMMIT", error);
}

bool PlantRecord::login_station(std::string& station, bool& bound, std::string& error) {
  station.clear();
  bound = false;
  Answer logins;
  if (!exchange("SELECT to_regclass('kavesh_station_logins') IS NOT NULL", {}, logins, error)) return false;
  if (logins.value(0, 0) != "t") return true;
  // The owner, a superuser and a role that bypasses the policies are bound
  // by none: they are not stations.
  Answer found;
  if (!exchange("SELECT (SELECT station FROM kavesh_station_logins WHERE login = current_user), "
                "NOT (r.rolsuper OR r.rolbypassrls OR pg_has_role(current_user, "
                "(SELECT relowner FROM pg_class WHERE oid = 'kavesh_events'::regclass), 'MEMBER')) "
                "FROM pg_roles r WHERE r.rolname = current_user",
                {}, found, error) ||
      found.rows() != 1)
    return error.empty() ? (error = said(": no such login: "), false) : false;
  station = found.value(0, 0);
  bound = found.value(0, 1) == "t";
  return true;
}

PushResult PlantRecord::push(const std::vector<Event>& events, PushCounts& counts, std::vector<RefusedEvent>& refused,
                             std::string& error) {
  counts = {};
  refused.clear();
  if (!connection_) return error = "not connected to the plant's record", PushResult::failed;
  if (!check_schema_for_use(error)) return PushResult::failed;
  std::string own_station;
  bool bound = false;
  if (!login_station(own_station, bound, error)) return PushResult::failed;
  if (bound && own_station.empty())
    return error = "the login of " + url_ +
                   " is no station's login: the plant's owner makes one with kavesh-cli record add-station NAME",
           PushResult::failed;
  // Only what one event's content can cause is looked for event by event:
  // anything else (a login without the right, a full disk) stops the push.
  const auto roll_back = [&] {
    const bool an_event_refused = refused_for_content(refusal_state_);
    if (std::string ignored; connection_) run("ROLLBACK", ignored);
    return connection_ && an_event_refused ? PushResult::refused : PushResult::failed;
  };
  Answer answer;
  if (!run("BEGIN", error) || !run(INCOMING_TABLE, error) ||
      !exchange("COPY kavesh_incoming (" + std::string(EVENT_COLUMNS) + ") FROM STDIN", {}, answer, error) ||
      !send_copy(copy_data(events), error))
    return roll_back();
  if (bound) {
    if (!exchange("DELETE FROM kavesh_incoming WHERE station IS DISTINCT FROM $1 RETURNING id, station", {own_station},
                  answer, error))
      return roll_back();
    for (int row = 0; row < answer.rows(); ++row)
      refused.push_back({answer.value(row, 0), "recorded as station " + quoted_text(answer.value(row, 1)) +
                                                   ", but this login adds only station " + quoted_text(own_station) +
                                                   "'s events"});
  }
  Answer inserted;
  if (!exchange("INSERT INTO kavesh_events (" + std::string(EVENT_COLUMNS) + ") SELECT " + EVENT_COLUMNS +
                    " FROM kavesh_incoming ON CONFLICT (id) DO NOTHING",
                {}, inserted, error))
    return roll_back();
  counts.added = std::atoll(PQcmdTuples(inserted.result.get()));
  const auto offered = static_cast<std::int64_t>(events.size() - refused.size());
  // An id the record held already with other content is not this event: a
  // conflict to look into, never a success. Only a batch the record did not
  // take whole can hold one, so the usual batch is not compared row by row.
  if (counts.added < offered) {
    if (!exchange("SELECT i.id, e.station, to_char(e.time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') "
                  "FROM kavesh_incoming i JOIN kavesh_events e ON e.id = i.id WHERE (" +
                      columns_of("i.") + ") IS DISTINCT FROM (" + columns_of("e.") + ")",
                  {}, answer, error))
      return roll_back();
    for (int row = 0; row < answer.rows(); ++row)
      refused.push_back({answer.value(row, 0), "conflict: the plant's record holds another event under this id "
                                               "(station " + quoted_text(answer.value(row, 1)) + ", " +
                                                   answer.value(row, 2) + ")"});
  }
  counts.present = static_cast<std::int64_t>(events.size() - refused.size()) - counts.added;
  if (!run("COMMIT", error)) return roll_back();
  return PushResult::taken;
}

bool PlantRecord::link(PlantLink& out, std::string& error) {
  if (!connection_) return error = "not connected to the plant's record", false;
  out.encrypted = PQsslInUse(connection_) == 1;
  const std::unique_ptr<PQconninfoOption, OptionsDeleter> options(PQconninfo(connection_));
  for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o)
    if (std::string(o->keyword) == "sslmode" && o->val) out.server_verified = out.encrypted && std::string(o->val) == "verify-full";
  out.login = PQuser(connection_) ? PQuser(connection_) : "";
  const char* host = PQhost(connection_);
  out.local_socket = host && host[0] == '/';
  bool bound = false;
  out.schema_version = schema_version(error);
  return out.schema_version >= 0 && login_station(out.login_station, bound, error);
}

bool PlantRecord::history(const HistoryQuery& query, const EventSink& sink, std::string& error) {
  if (!connection_) return error = "not connected to the plant's record", false;
  if (!check_schema_for_use(error)) return false;
  std::vector<std::string> params;
  const std::string clauses = history_clauses(
      query, [](std::size_t k) { return std::string("$").append(std::to_string(k)); }, params);
  std::string sql = "SELECT " + select_list() + " FROM kavesh_events" + clauses;
  if (query.last > 0) sql = "SELECT * FROM (" + sql + ") AS newest ORDER BY 4, 1";
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  // Row by row: a million events never stand in memory at once.
  if (!PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                         nullptr, 0) ||
      !PQsetSingleRowMode(connection_))
    return error = "the plant's record " + url_ + ": " + first_line(PQerrorMessage(connection_)), false;
  bool wanted = true;
  std::string failed;
  for (;;) {
    if (!await(error)) return false;
    const Result result(PQgetResult(connection_));
    if (!result) break;
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_SINGLE_TUPLE && wanted) {
      wanted = sink(event_of_row(result.get()));
      if (!wanted) stop_query(connection_);
    } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && wanted && failed.empty()) {
      failed = first_line(PQresultErrorMessage(result.get()));
    }
  }
  if (!failed.empty()) return error = "the plant's record " + url_ + ": " + failed, false;
  return true;
}

}  // namespace kavesh::record
