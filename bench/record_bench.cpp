// What the record of writes costs, measured side by side in one run inside
// a private network namespace: a 200-device write with the station's record
// and without it; 1 000 000 waiting events pushed to a PostgreSQL server of
// the benchmark's own, beside psql's \copy of the same rows; and the
// history of one device among 1 000 000 events, by its index and by reading
// them all; and the history of all of them, in every form, beside the
// database's own export of the same rows.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/private_sim.h"
#include "record/local_record.h"
#include "record/outbox.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DEVICES = 200;
constexpr int ROUNDS = 5;
constexpr int PUSHED_EVENTS = 1000000;
constexpr int HISTORY_EVENTS = 1000000;
constexpr int HISTORY_DEVICES = 20000;
constexpr int EXPORT_ROUNDS = 3;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double timed_cli(std::vector<std::string> args) {
  const auto start = Clock::now();
  args.insert(args.begin(), KAVESH_CLI);
  if (kavesh::bench::run_program(args, "/dev/null") != 0) return -1;
  return seconds_since(start);
}

std::string mac_of(int i) {
  char text[18];
  std::snprintf(text, sizeof text, "02:00:%02x:%02x:%02x:01", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff);
  return text;
}

std::vector<kavesh::record::Event> events(int count, int devices, int first = 0) {
  std::vector<kavesh::record::Event> out(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    kavesh::record::Event& e = out[static_cast<std::size_t>(i)];
    e.id = kavesh::record::new_id();
    e.attempt_id = e.id;
    e.run_id = "bench";
    char time[32];
    std::snprintf(time, sizeof time, "2026-12-%02dT%02d:%02d:%02d.000Z", 1 + (first + i) / 86400 % 28,
                  (first + i) / 3600 % 24, (first + i) / 60 % 60, (first + i) % 60);
    e.time = time;
    e.station = "line" + std::to_string(i % 4);
    e.operator_name = "bench";
    e.program_version = "bench";
    e.operation = "write";
    e.file = "/srv/line/p72.kfg";
    e.file_sha256 = std::string(64, 'a');
    e.mac = mac_of((first + i) % devices);
    e.address_before = "10.20.0.1";
    e.address_after = "10.20.0.1";
    e.product = 32;
    e.values = "comment=seat " + std::to_string(i);
    e.result = 1;
    e.message = "Writing the environment variables has been successfully completed.";
    e.verified = true;
    e.duration_ms = 12;
  }
  return out;
}

// The write of 200 devices with the station's record and without it, in
// turns, so that both see the same machine.
bool bench_write(const std::string& dir) {
  const std::string file = dir + "/line.kfg";
  if (timed_cli({"defaults", "--model", "32", "-o", file}) < 0) return false;
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  auto sim = std::make_unique<kavesh::bench::Simulator>(
      std::vector<std::string>{"--count", std::to_string(DEVICES), "--address", "127.1.0.1", "--mac", mac_of(1)});
  if (!sim->ready()) return std::fprintf(stderr, "kavesh-sim did not start\n"), false;
  // One search first: a fresh fleet's first burst meets cold buffers.
  timed_cli({"search", "--expect", std::to_string(DEVICES)});
  std::vector<double> with_record, without;
  const std::vector<std::string> write = {
      "write",    file,  "--all",      "--same-address", "--expect", std::to_string(DEVICES),
      "--settle", "300", "--progress", "none",           "--yes"};
  for (int round = 0; round < ROUNDS; ++round) {
    std::vector<std::string> off = write;
    off.push_back("--no-record");
    with_record.push_back(timed_cli(write));
    without.push_back(timed_cli(off));
  }
  if (*std::min_element(with_record.begin(), with_record.end()) < 0 ||
      *std::min_element(without.begin(), without.end()) < 0)
    return std::fprintf(stderr, "a write failed\n"), false;
  std::printf("write --all of %d simulated devices (median of %d, in turns)\n", DEVICES, ROUNDS);
  std::printf("  with the station's record: %.3f s\n", median(with_record));
  std::printf("  --no-record:               %.3f s\n", median(without));
  std::printf("  with / without: %.2f (goal at most 1.15)\n", median(with_record) / median(without));
  return true;
}

// A PostgreSQL server of the benchmark's own, as the tests start it.
class Server {
 public:
  explicit Server(std::string info) : info_(std::move(info)) {
    started_ = std::system((std::string(KAVESH_PG_SERVER) + " start " + info_).c_str()) == 0;
    std::ifstream in(info_ + "/server");
    std::getline(in, dir_);
  }
  ~Server() {
    // Nothing is left to do when the removal fails: the folder is under /tmp.
    [[maybe_unused]] const int removed =
        std::system((std::string(KAVESH_PG_SERVER) + " remove " + info_ + " >/dev/null 2>&1").c_str());
  }
  bool started() const { return started_; }
  std::string url(const std::string& database) const {
    return "postgresql://kavesh_owner@/" + database + "?host=" + dir_;
  }
  std::string password_file() const { return dir_ + "/owner.pw"; }

 private:
  std::string info_;
  std::string dir_;
  bool started_ = false;
};

// The owner's own connection to `database`.
PGconn* owner_connection(const Server& server, const std::string& database) {
  std::ifstream pw(server.password_file());
  std::string password;
  std::getline(pw, password);
  const std::string url = server.url(database);
  const char* keys[] = {"dbname", "password", nullptr};
  const char* values[] = {url.c_str(), password.c_str(), nullptr};
  return PQconnectdbParams(keys, values, 1);
}

// A fresh database of the plant's schema on the server; false, said, when it
// could not be made.
bool plant_database(const Server& server, const std::string& database) {
  PGconn* postgres = owner_connection(server, "postgres");
  const std::string create = "CREATE DATABASE " + database;
  const bool created = PQresultStatus(PQexec(postgres, create.c_str())) == PGRES_COMMAND_OK;
  PQfinish(postgres);
  if (!created) return std::fprintf(stderr, "no database for the benchmark\n"), false;
  kavesh::record::PlantRecord plant;
  std::string error;
  if (!plant.connect(server.url(database), server.password_file(), error) || !plant.init(error))
    return std::fprintf(stderr, "%s\n", error.c_str()), false;
  return true;
}


bool bench_history(const std::string& dir) {
  kavesh::record::LocalRecord local;
  std::string error;
  const std::string path = dir + "/history.sqlite3";
  if (!local.open(path, error)) return std::fprintf(stderr, "%s\n", error.c_str()), false;
  for (int first = 0; first < HISTORY_EVENTS; first += 100000)
    if (!local.add_all(events(100000, HISTORY_DEVICES, first), error))
      return std::fprintf(stderr, "%s\n", error.c_str()), false;
  kavesh::record::HistoryQuery query;
  query.mac = mac_of(4242);
  std::vector<double> indexed;
  std::vector<kavesh::record::Event> found;
  for (int round = 0; round < ROUNDS; ++round) {
    const auto start = Clock::now();
    local.history(query, found, error);
    indexed.push_back(seconds_since(start));
  }
  // The same question without the index: every event read.
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* scan = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM events NOT INDEXED WHERE mac = ?1 ORDER BY time", -1, &scan, nullptr);
  sqlite3_bind_text(scan, 1, query.mac.c_str(), -1, SQLITE_TRANSIENT);
  const auto start = Clock::now();
  int rows = 0;
  while (sqlite3_step(scan) == SQLITE_ROW) ++rows;
  const double scanned = seconds_since(start);
  sqlite3_finalize(scan);
  sqlite3_close(db);
  // And as an operator asks it: the whole command.
  setenv("XDG_DATA_HOME", (dir + "/cli").c_str(), 1);
  std::filesystem::create_directories(dir + "/cli/kavesh");
  std::filesystem::copy_file(path, dir + "/cli/kavesh/record.sqlite3");
  std::vector<double> command;
  for (int round = 0; round < ROUNDS; ++round) command.push_back(timed_cli({"history", "--mac", query.mac}));
  std::printf("history of one device among %d events (%zu of them its own, median of %d)\n", HISTORY_EVENTS,
              found.size(), ROUNDS);
  std::printf("  by the index (mac, time): %.2f ms (goal under 50 ms)\n", median(indexed) * 1000);
  std::printf("  every event read:         %.2f ms (%d rows)\n", scanned * 1000, rows);
  std::printf("  kavesh-cli history --mac, the whole command: %.2f ms\n", median(command) * 1000);
  std::printf("  read all / by the index: %.0f\n", scanned / median(indexed));
  return static_cast<int>(found.size()) == rows;
}

// HISTORY_EVENTS events made by the server itself, as the benchmark's
// local events look.
constexpr const char* SERVER_MADE_EVENTS = R"(INSERT INTO kavesh_events
  SELECT md5(i::text), md5('a' || i), 'bench', timestamptz '2026-12-01 00:00:00Z' + i * interval '1 second',
         'line' || i % 4, 'bench', 'bench', 'write', '/srv/line/p72.kfg', repeat('a', 64),
         format('02:00:%s:%s:%s:01', lpad(to_hex(i / 65536 % 256), 2, '0'), lpad(to_hex(i / 256 % 256), 2, '0'),
                lpad(to_hex(i % 256), 2, '0')),
         '10.20.0.1', '10.20.0.1', 32, 'comment=seat ' || i, 1, 0,
         'Writing the environment variables has been successfully completed.', true, 1, 12
  FROM generate_series(1, $1::integer) AS i)";

// The program of the server's own version, as tests/record/postgres_server
// picks it.
std::string postgres_program(const char* name) {
  std::string newest;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql"))
    if (std::filesystem::exists(entry.path() / "bin" / name) && entry.path().string() > newest)
      newest = entry.path().string();
  return newest + "/bin/" + name;
}

// One run's time and peak memory.
struct Run {
  double seconds = -1;
  double peak_mib = 0;
};

// A child's peak counts the memory of the process it was forked from: the
// programs measured are started by a fresh copy of this benchmark, whose
// own memory is a few MiB, that writes their peak into a file.
constexpr const char* PEAK_INTO = "--peak-into";

int peak_into(const std::string& file, std::vector<std::string> args) {
  rusage used{};
  const int status = kavesh::bench::run_program(std::move(args), "/dev/null", &used);
  std::ofstream(file) << used.ru_maxrss << "\n";  // in KiB
  return status;
}

Run measured(const std::string& dir, std::vector<std::string> args) {
  const std::string peak_file = dir + "/peak";
  args.insert(args.begin(), {"/proc/self/exe", PEAK_INTO, peak_file});
  const auto start = Clock::now();
  Run run;
  if (kavesh::bench::run_program(std::move(args), "/dev/null") != 0) return run;
  run.seconds = seconds_since(start);
  double kib = 0;
  std::ifstream(peak_file) >> kib;
  run.peak_mib = kib / 1024;
  return run;
}

// The median of each program's runs, taken in turns so that all see the
// same machine; false when one failed.
bool in_turns(const std::string& dir, const std::vector<std::vector<std::string>>& programs,
              std::vector<Run>& medians) {
  std::vector<std::vector<double>> seconds(programs.size()), peaks(programs.size());
  for (int round = 0; round < EXPORT_ROUNDS; ++round)
    for (std::size_t k = 0; k < programs.size(); ++k) {
      const Run run = measured(dir, programs[k]);
      if (run.seconds < 0) return std::fprintf(stderr, "%s failed\n", programs[k][0].c_str()), false;
      seconds[k].push_back(run.seconds);
      peaks[k].push_back(run.peak_mib);
    }
  medians.clear();
  for (std::size_t k = 0; k < programs.size(); ++k)
    medians.push_back({median(seconds[k]), *std::max_element(peaks[k].begin(), peaks[k].end())});
  return true;
}

void print_export(const char* form, const Run& run, const Run& yardstick) {
  std::printf("  kavesh-cli history %-8s %6.2f s, peak %6.1f MiB: %.2f times the yardstick's time (goal at most 2)\n",
              form, run.seconds, run.peak_mib, run.seconds / yardstick.seconds);
}

// The whole history of a million events, from the plant's record in each
// form, beside psql's \copy of the same rows; and from the station's
// record, beside sqlite3's own CSV of them.
bool bench_export(const std::string& dir, const Server& server) {
  if (!plant_database(server, "export")) return false;
  PGconn* owner = owner_connection(server, "export");
  const std::string count = std::to_string(HISTORY_EVENTS);
  const char* params[] = {count.c_str()};
  PGresult* made = PQexecParams(owner, SERVER_MADE_EVENTS, 1, nullptr, params, nullptr, nullptr, 0);
  PGresult* analysed = PQexec(owner, "VACUUM ANALYZE kavesh_events");
  const bool filled =
      PQresultStatus(made) == PGRES_COMMAND_OK && PQresultStatus(analysed) == PGRES_COMMAND_OK;
  PQclear(made);
  PQclear(analysed);
  PQfinish(owner);
  if (!filled) return std::fprintf(stderr, "the million events were not made\n"), false;
  std::ifstream pw(server.password_file());
  std::string password;
  std::getline(pw, password);
  setenv("PGPASSWORD", password.c_str(), 1);
  const std::string url = server.url("export");
  // The times as the history gives them, the events' own form.
  std::string columns = kavesh::record::EVENT_COLUMNS;
  columns.replace(columns.find(", time,"), 7,
                  ", to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'),");
  const std::string rows = "SELECT " + columns + " FROM kavesh_events ORDER BY time, id";
  const std::vector<std::string> cli = {KAVESH_CLI, "history", "--record-to", url, "--record-password-file",
                                        server.password_file()};
  std::vector<std::vector<std::string>> programs = {
      {postgres_program("psql"), "-X", "-q", "-d", url, "-c",
       "\\copy (" + rows + ") TO STDOUT WITH (FORMAT csv, HEADER)"}};
  const char* forms[] = {"--csv", "--jsonl", "--json", "(text)"};
  for (const char* form : forms) {
    programs.push_back(cli);
    if (form[0] == '-') programs.back().push_back(form);
  }
  std::vector<Run> plant;
  if (!in_turns(dir, programs, plant)) return false;
  std::printf("history of all %d events from the plant's record (median of %d, in turns, to /dev/null)\n",
              HISTORY_EVENTS, EXPORT_ROUNDS);
  std::printf("  psql \\copy (SELECT ...) TO STDOUT, CSV: %.2f s, peak %.1f MiB\n", plant[0].seconds,
              plant[0].peak_mib);
  for (std::size_t k = 0; k < std::size(forms); ++k) print_export(forms[k], plant[k + 1], plant[0]);
  // The station's record the history benchmark made, read whole.
  const std::string local = dir + "/cli/kavesh/record.sqlite3";
  std::vector<Run> station;
  const std::string local_rows =
      std::string("SELECT ") + kavesh::record::EVENT_COLUMNS + " FROM events ORDER BY time, id";
  if (!in_turns(dir, {{"/usr/bin/sqlite3", "-csv", "-header", local, local_rows}, {KAVESH_CLI, "history", "--csv"}},
                station))
    return false;
  std::printf("history of all %d events from the station's record (median of %d, in turns, to /dev/null)\n",
              HISTORY_EVENTS, EXPORT_ROUNDS);
  std::printf("  sqlite3 -csv of the same rows: %.2f s, peak %.1f MiB\n", station[0].seconds, station[0].peak_mib);
  print_export("--csv", station[1], station[0]);
  return true;
}

// `count` waiting events pushed from a station's record of their own to a
// fresh database; the seconds, or -1.
double timed_push(const Server& server, const std::string& dir, const std::string& database, int count) {
  kavesh::record::PlantRecord plant;
  std::string error;
  if (!plant_database(server, database) || !plant.connect(server.url(database), server.password_file(), error))
    return std::fprintf(stderr, "%s\n", error.c_str()), -1;
  kavesh::record::LocalRecord local;
  if (!local.open(dir + "/" + database + ".sqlite3", error)) return std::fprintf(stderr, "%s\n", error.c_str()), -1;
  for (int first = 0; first < count; first += 100000)
    if (!local.add_all(events(std::min(100000, count - first), 5000, first), error,
                       kavesh::record::Durability::program_end))
      return std::fprintf(stderr, "%s\n", error.c_str()), -1;
  const auto start = Clock::now();
  const kavesh::record::PushOutcome pushed = kavesh::record::push_waiting(local, plant);
  const double taken = seconds_since(start);
  if (!pushed.error.empty() || pushed.added != count)
    return std::fprintf(stderr, "the push: %s (%lld added)\n", pushed.error.c_str(),
                        static_cast<long long>(pushed.added)),
           -1;
  return taken;
}

// psql running `command` on `database` as the plant's owner; the seconds, or -1.
double timed_psql(const Server& server, const std::string& database, const std::string& command) {
  const auto start = Clock::now();
  const int status = kavesh::bench::run_program(
      {postgres_program("psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", server.url(database), "-c", command},
      "/dev/null");
  return status == 0 ? seconds_since(start) : -1;
}

// The push of 1 000 000 waiting events beside psql's \copy of the same rows
// into the same schema (the fastest a client puts rows into PostgreSQL),
// and beside a push of 100 000 (a push is linear when its rate holds).
bool bench_push(const std::string& dir, const Server& server) {
  std::ifstream pw(server.password_file());
  std::string password;
  std::getline(pw, password);
  setenv("PGPASSWORD", password.c_str(), 1);
  const double small = timed_push(server, dir, "small", PUSHED_EVENTS / 10);
  const double pushed = timed_push(server, dir, "large", PUSHED_EVENTS);
  if (small < 0 || pushed < 0) return false;
  const std::string rows = dir + "/rows.copy";
  const std::string columns = kavesh::record::EVENT_COLUMNS;
  if (!plant_database(server, "yardstick") ||
      timed_psql(server, "large", "\\copy (SELECT " + columns + " FROM kavesh_events) TO '" + rows + "'") < 0)
    return false;
  const double copied = timed_psql(server, "yardstick", "\\copy kavesh_events (" + columns + ") FROM '" + rows + "'");
  if (copied < 0) return std::fprintf(stderr, "psql's \\copy failed\n"), false;
  std::printf("push of %d waiting events to a local PostgreSQL (Unix socket), with the record's schema\n",
              PUSHED_EVENTS);
  std::printf("  kavesh's push:                %.2f s, %.0f events/s\n", pushed, PUSHED_EVENTS / pushed);
  std::printf("  psql \\copy of the same rows:  %.2f s, %.0f events/s\n", copied, PUSHED_EVENTS / copied);
  std::printf("  push / \\copy: %.2f (goal at most 1.25)\n", pushed / copied);
  std::printf("  a push of %d: %.2f s; its rate / the rate of %d: %.2f (linear: about 1)\n", PUSHED_EVENTS / 10,
              small, PUSHED_EVENTS, (PUSHED_EVENTS / 10 / small) / (PUSHED_EVENTS / pushed));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == PEAK_INTO) return peak_into(argv[2], {argv + 3, argv + argc});
  if (!kavesh::bench::enter_private_network()) {
    std::fprintf(stderr, "record_bench needs a network namespace of its own: run it as root or under unshare -rn\n");
    return 2;
  }
  char dir[] = "/tmp/kavesh-record-bench-XXXXXX";
  if (!mkdtemp(dir)) return 2;
  bool ok = false;
  {
    const Server server(std::string(dir) + "/postgres");
    if (!server.started()) std::fprintf(stderr, "the PostgreSQL server did not start\n");
    // The parts named on the command line (write, push, history), or all.
    const auto asked = [&](const char* part) {
      return argc < 2 || std::find(argv + 1, argv + argc, std::string(part)) != argv + argc;
    };
    ok = server.started() && (!asked("write") || bench_write(dir)) && (!asked("push") || bench_push(dir, server)) &&
         (!asked("history") || (bench_history(dir) && bench_export(dir, server)));
  }
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
