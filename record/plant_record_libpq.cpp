#include "record/plant_record.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>

#include "kavesh/device_summary.h"
#include "kavesh/files.h"
#include "kavesh/system_error.h"

namespace kavesh::record {
namespace {

constexpr const char* SCHEMA_TABLE = "CREATE TABLE IF NOT EXISTS kavesh_schema (version integer NOT NULL)";

// Each version's step, run in the transaction that records it.
constexpr const char* SCHEMA_STEPS[PLANT_SCHEMA_VERSION] = {
    R"(CREATE TABLE kavesh_events (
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
GRANT SELECT ON kavesh_schema TO kavesh_station;)",
    R"(CREATE INDEX kavesh_events_by_mac ON kavesh_events (mac, time);
CREATE INDEX kavesh_events_by_station ON kavesh_events (station, time);
CREATE INDEX kavesh_events_by_time ON kavesh_events (time);)",
};

// Rows per INSERT: each takes one parameter per column, and a statement
// takes at most 65535.
constexpr std::size_t ROWS_PER_INSERT = 1000;
// How long a station waits for the server before it goes on without it.
constexpr const char* CONNECT_TIMEOUT_S = "5";
constexpr std::size_t PASSWORD_FILE_LIMIT = 4096;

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

// A multi-row INSERT's text for `rows` events: placeholders only.
std::string insert_text(std::size_t rows) {
  std::string sql = std::string("INSERT INTO kavesh_events (") + EVENT_COLUMNS + ") VALUES ";
  int next = 1;
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ",(" : "(";
    for (int c = 0; c < EVENT_COLUMN_COUNT; ++c) {
      sql += c ? ",$" : "$";
      sql += std::to_string(next++);
    }
    sql += ")";
  }
  return sql + " ON CONFLICT (id) DO NOTHING";
}

// The next result of the query sent, NULL once it is whole: the one place
// a read waits for the server.
Result next_result(PGconn* connection) { return Result(PQgetResult(connection)); }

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
  std::string content;
  if (const int code = platform::read_small_file(path, PASSWORD_FILE_LIMIT, content); code != 0)
    return error = "cannot read the password file " + quoted_text(path) + ": " + platform::system_error_text(code),
           false;
  password = content.substr(0, content.find_first_of("\r\n"));
  std::fill(content.begin(), content.end(), '\0');
  return true;
}

}  // namespace

// The URL is not quoted in the reasons: one that is not PostgreSQL's may
// still hold a password (https://user:password@...).
bool check_plant_url(const std::string& url, std::string& error) {
  if (!has_prefix(url, "postgresql://") && !has_prefix(url, "postgres://"))
    return error = "the plant's record is not a PostgreSQL URL (postgresql://[user@]host[:port]/database)", false;
  char* message = nullptr;
  const std::unique_ptr<PQconninfoOption, OptionsDeleter> options(PQconninfoParse(url.c_str(), &message));
  if (!options) {
    error = "the plant's record is not a PostgreSQL URL: " + first_line(message);
    PQfreemem(message);
    return false;
  }
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
    if (std::string(o->keyword) == "password" && o->val && *o->val)
      return error = "the URL holds a password: keep it in a password file (--record-password-file) instead", false;
  return true;
}

PlantRecord::~PlantRecord() { PQfinish(connection_); }

bool PlantRecord::connect(const std::string& url, const std::string& password_file, std::string& error) {
  if (!check_plant_url(url, error)) return false;
  std::string password;
  if (!password_file.empty() && !read_password(password_file, password, error)) return false;
  std::vector<const char*> keys = {"dbname", "connect_timeout", "application_name"};
  std::vector<const char*> values = {url.c_str(), CONNECT_TIMEOUT_S, "kavesh"};
  if (!password_file.empty()) keys.push_back("password"), values.push_back(password.c_str());
  keys.push_back(nullptr), values.push_back(nullptr);
  connection_ = PQconnectdbParams(keys.data(), values.data(), 1);
  std::fill(password.begin(), password.end(), '\0');
  url_ = url;
  // The server's notices ("already exists, skipping") are not the operator's.
  if (connection_)
    PQsetNoticeProcessor(
        connection_, [](void*, const char*) {}, nullptr);
  if (connection_ && PQstatus(connection_) == CONNECTION_OK) return run("SET TIME ZONE 'UTC'", error);
  error = "cannot reach the plant's record " + url + ": " +
          (connection_ ? first_line(PQerrorMessage(connection_)) : std::string("out of memory"));
  return false;
}

bool PlantRecord::run(const std::string& sql, std::string& error) {
  const Result result(PQexec(connection_, sql.c_str()));
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
  error = "the plant's record " + url_ + ": " + first_line(PQerrorMessage(connection_));
  return false;
}

int PlantRecord::schema_version(std::string& error) {
  if (!connection_) return error = "not connected to the plant's record", -1;
  const Result found(PQexec(connection_, "SELECT to_regclass('kavesh_schema') IS NOT NULL"));
  if (!found || PQresultStatus(found.get()) != PGRES_TUPLES_OK || PQntuples(found.get()) != 1)
    return error = "the plant's record " + url_ + ": " + first_line(PQerrorMessage(connection_)), -1;
  if (std::string(PQgetvalue(found.get(), 0, 0)) != "t") return 0;
  const Result version(PQexec(connection_, "SELECT coalesce(max(version), 0) FROM kavesh_schema"));
  if (!version || PQresultStatus(version.get()) != PGRES_TUPLES_OK || PQntuples(version.get()) != 1)
    return error = "the plant's record " + url_ + ": " + first_line(PQerrorMessage(connection_)), -1;
  return std::atoi(PQgetvalue(version.get(), 0, 0));
}

bool PlantRecord::init(std::string& error, int version) {
  if (!connection_) return error = "not connected to the plant's record", false;
  // One at a time: two stations' inits must not both make version 1.
  if (!run("BEGIN", error) || !run(SCHEMA_TABLE, error) ||
      !run("LOCK TABLE kavesh_schema IN ACCESS EXCLUSIVE MODE", error))
    return run("ROLLBACK", error), false;
  const int found = schema_version(error);
  if (found < 0) return run("ROLLBACK", error), false;
  if (found > PLANT_SCHEMA_VERSION) {
    run("ROLLBACK", error);
    return error = "the plant's record has schema " + std::to_string(found) + ", made by a later version of kavesh",
           false;
  }
  for (int step = found + 1; step <= std::min(version, PLANT_SCHEMA_VERSION); ++step) {
    if (!run(SCHEMA_STEPS[step - 1], error)) return run("ROLLBACK", error), false;
    if (!run(step == 1 ? "INSERT INTO kavesh_schema (version) VALUES (1)"
                       : "UPDATE kavesh_schema SET version = version + 1",
             error))
      return run("ROLLBACK", error), false;
  }
  return run("COMMIT", error);
}

bool PlantRecord::push(const std::vector<Event>& events, std::string& error) {
  if (!connection_) return error = "not connected to the plant's record", false;
  const int version = schema_version(error);
  if (version < 0) return false;
  if (version == 0)
    return error = "the plant's record " + url_ + " has no schema yet: make it with kavesh-cli record init", false;
  if (!run("BEGIN", error)) return false;
  for (std::size_t start = 0; start < events.size(); start += ROWS_PER_INSERT) {
    const std::size_t rows = std::min(ROWS_PER_INSERT, events.size() - start);
    std::vector<Field> fields;
    fields.reserve(rows * EVENT_COLUMN_COUNT);
    for (std::size_t r = 0; r < rows; ++r)
      for (Field& f : event_fields(events[start + r])) fields.push_back(std::move(f));
    std::vector<const char*> values;
    values.reserve(fields.size());
    for (const Field& f : fields) values.push_back(f ? f->c_str() : nullptr);
    const Result result(PQexecParams(connection_, insert_text(rows).c_str(), static_cast<int>(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
      error = "the plant's record " + url_ + " refused the events: " + first_line(PQerrorMessage(connection_));
      std::string ignored;
      run("ROLLBACK", ignored);
      return false;
    }
  }
  return run("COMMIT", error);
}

bool PlantRecord::history(const HistoryQuery& query, const EventSink& sink, std::string& error) {
  if (!connection_) return error = "not connected to the plant's record", false;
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
  for (Result result = next_result(connection_); result; result = next_result(connection_)) {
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
