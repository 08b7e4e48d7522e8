// The record of writes against a real PostgreSQL server that the test run
// started (tests/record/postgres_server) and simulated fleets in private
// namespaces: stations writing at once, a server that goes away and comes
// back, a station killed mid-batch, logins that fail, hostile text, the
// stations' role and the schema's migration. What each command says is
// checked against what the databases and the devices hold.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "record/local_record.h"
#include "record/plant_record.h"
#include "tests/cli/cli_runner.h"
#include "tests/net/private_network.h"

namespace kavesh {
namespace {

using nlohmann::json;

std::string first_line_of(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The server the test run started: its socket folder and its owner's password.
struct Server {
  std::string socket_dir = first_line_of(std::string(KAVESH_PG_INFO) + "/server");
  std::string owner_password_file = socket_dir + "/owner.pw";

  std::string url(const std::string& database, const std::string& user) const {
    return "postgresql://" + user + "@/" + database + "?host=" + socket_dir;
  }
  static void control(const char* action) {
    ASSERT_EQ(std::system((std::string(KAVESH_PG_SERVER) + " " + action + " " + KAVESH_PG_INFO).c_str()), 0);
  }
};

// A connection of the test's own, for what no station may do.
class Sql {
 public:
  Sql(const std::string& url, const std::string& password) {
    const char* keys[] = {"dbname", "password", nullptr};
    const char* values[] = {url.c_str(), password.c_str(), nullptr};
    connection_ = PQconnectdbParams(keys, values, 1);
  }
  ~Sql() { PQfinish(connection_); }
  Sql(const Sql&) = delete;
  Sql& operator=(const Sql&) = delete;
  bool connected() const { return PQstatus(connection_) == CONNECTION_OK; }
  // The statement's first value, or "ERROR: ..." when it failed.
  std::string value(const std::string& sql) {
    PGresult* result = PQexec(connection_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    std::string value;
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0)
      value = PQgetvalue(result, 0, 0);
    else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      value = "ERROR: " + std::string(PQerrorMessage(connection_));
    PQclear(result);
    return value;
  }
  long count(const std::string& sql) { return std::atol(value(sql).c_str()); }

 private:
  PGconn* connection_;
};

int database_number = 0;

class PlantRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_password_ = first_line_of(server_.owner_password_file);
    database_ = "plant_" + std::to_string(getpid()) + "_" + std::to_string(++database_number);
    Sql postgres(server_.url("postgres", "kavesh_owner"), owner_password_);
    ASSERT_TRUE(postgres.connected());
    ASSERT_EQ(postgres.value("CREATE DATABASE " + database_), "");
    // A station's login: a member of the stations' role that init makes.
    station_login_ = "station_" + database_;
    ASSERT_EQ(postgres.value("CREATE ROLE " + station_login_ + " LOGIN PASSWORD 'line-secret-1'"), "");
    station_password_file_ = temp_.path("station.pw");
    std::ofstream(station_password_file_) << "line-secret-1\n";
  }

  std::string owner_url() const { return server_.url(database_, "kavesh_owner"); }
  std::string station_url() const { return server_.url(database_, station_login_); }
  Sql owner() { return Sql(owner_url(), owner_password_); }

  // record init through the command line, then the station's login let in.
  void init_plant() {
    const auto run = test::run_cli(
        temp_, "record init " + owner_url() + " --record-password-file " + server_.owner_password_file + " --json");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(json::parse(run.out)["schema_version"], record::PLANT_SCHEMA_VERSION);
    ASSERT_EQ(owner().value("GRANT " + std::string(record::STATION_ROLE) + " TO " + station_login_), "");
  }

  // A station's options for the plant's record, and its own data folder.
  std::string station_env(const std::string& name) const {
    return "XDG_DATA_HOME=" + temp_.path(name) + " KAVESH_RECORD_TO='" + station_url() +
           "' KAVESH_RECORD_PASSWORD_FILE=" + station_password_file_;
  }
  std::string station_file(const std::string& name) {
    const std::string path = temp_.path(name + ".kfg");
    EXPECT_EQ(test::run_cli(temp_, "defaults --model 32 --comment " + name + " -o " + path).status, 0);
    return path;
  }

  long plant_count(const std::string& where = "true") {
    return owner().count("SELECT count(*) FROM kavesh_events WHERE " + where);
  }

  test::TempDir temp_;
  Server server_;
  std::string owner_password_;
  std::string database_;
  std::string station_login_;
  std::string station_password_file_;
};

// A write of a whole fleet on loopback, as one station runs it.
// The search asks three times in its whole window, as a line does, so that a
// loaded machine's late or lost answers do not leave devices out.
std::string fleet_write(const std::string& file, const std::string& station, int count) {
  return "write " + file + " --all --same-address --expect " + std::to_string(count) +
         " --yes --progress none --json --repeat 2 --station " + station;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PlantRecord, FourStationsWritingAtOnceLandEveryEventOnce) {
  init_plant();
  constexpr int STATIONS = 4, DEVICES = 200;
  std::vector<std::unique_ptr<test::Namespace>> hosts;
  std::vector<std::unique_ptr<test::SimProcess>> fleets;
  std::vector<pid_t> runs;
  for (int s = 0; s < STATIONS; ++s) {
    hosts.push_back(std::make_unique<test::Namespace>());
    const std::string first_mac = "02:00:00:0" + std::to_string(s + 1) + ":00:01";
    fleets.push_back(std::make_unique<test::SimProcess>(
        std::vector<std::string>{"--count", std::to_string(DEVICES), "--address", "127.0.0.10", "--mac", first_mac},
        hosts.back().get()));
    ASSERT_TRUE(fleets.back()->ready());
  }
  for (int s = 0; s < STATIONS; ++s) {
    const std::string name = "line" + std::to_string(s + 1);
    const std::string command = station_env(name) + " " KAVESH_CLI " " +
                                fleet_write(station_file(name), name, DEVICES) + " >" + temp_.path(name + ".out") +
                                " 2>" + temp_.path(name + ".err");
    runs.push_back(hosts[s]->spawn([command] { _exit(std::system(command.c_str()) == 0 ? 0 : 1); }));
  }
  for (int s = 0; s < STATIONS; ++s) {
    SCOPED_TRACE("line" + std::to_string(s + 1));
    test::Namespace::join(runs[s]);
    const std::string name = "line" + std::to_string(s + 1);
    const std::string out = file_text(temp_.path(name + ".out")), err = file_text(temp_.path(name + ".err"));
    const json doc = json::parse(out, nullptr, false);
    EXPECT_TRUE(!doc.is_discarded() && doc.value("result", 0) == 1)
        << "the station's write failed; it printed:\n" << out.substr(0, 4000) << "\n" << err;
    EXPECT_EQ(err, "") << "nothing waits, nothing went wrong";
  }
  EXPECT_EQ(plant_count("operation = 'write' AND result = 1"), STATIONS * DEVICES);
  EXPECT_EQ(plant_count("operation = 'planned'"), STATIONS * DEVICES);
  EXPECT_EQ(owner().count("SELECT count(DISTINCT id) FROM kavesh_events"), plant_count()) << "no event twice";
  EXPECT_EQ(plant_count("operator = '' OR station NOT LIKE 'line_' OR program_version = '' OR run_id = ''"), 0)
      << "every event says who, where and with what";
  EXPECT_EQ(owner().count("SELECT count(DISTINCT (station, mac)) FROM kavesh_events WHERE operation = 'write'"),
            STATIONS * DEVICES);
  const auto status = test::run_cli(temp_, "record status --json", station_env("line1"));
  EXPECT_EQ(json::parse(status.out)["waiting"], 0) << status.out;
}

TEST_F(PlantRecord, AServerThatGoesAwayLosesNothing) {
  init_plant();
  test::Namespace host;
  test::SimProcess fleet({"--count", "100", "--address", "127.0.0.10"}, &host);
  ASSERT_TRUE(fleet.ready());
  const std::string env = station_env("line1") + " " KAVESH_CLI " ";
  const auto write = [&](const std::string& name) {
    const std::string command =
        env + fleet_write(station_file(name), "line1", 100) + " >/dev/null 2>" + temp_.path("err");
    test::Namespace::join(host.spawn([command] { _exit(std::system(command.c_str()) == 0 ? 0 : 1); }));
    std::ifstream err(temp_.path("err"));
    return std::string(std::istreambuf_iterator<char>(err), {});
  };
  EXPECT_EQ(write("first"), "");
  EXPECT_EQ(plant_count("operation = 'write'"), 100);

  Server::control("stop");
  // The writes go on; their events wait, said once per run.
  const std::string said = write("second");
  EXPECT_NE(said.find("200 event(s) wait for the plant's record"), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once: " << said;
  const auto push_down = test::run_cli(temp_, "record push", station_env("line1"));
  EXPECT_EQ(push_down.status, 1) << push_down.err;
  Server::control("start");

  const auto pushed = test::run_cli(temp_, "record push --json", station_env("line1"));
  ASSERT_EQ(pushed.status, 0) << pushed.err;
  EXPECT_EQ(json::parse(pushed.out)["pushed"], 200);
  EXPECT_EQ(plant_count("operation = 'write'"), 200);
  EXPECT_EQ(plant_count(), 400);

  // A push whose answer was lost is sent again: the events land once.
  record::LocalRecord local;
  std::string error;
  ASSERT_TRUE(local.open(temp_.path("line1") + "/kavesh/record.sqlite3", error)) << error;
  std::vector<record::Event> all;
  ASSERT_TRUE(local.history({}, all, error)) << error;
  record::PlantRecord plant;
  ASSERT_TRUE(plant.connect(station_url(), station_password_file_, error)) << error;
  ASSERT_TRUE(plant.push(all, error)) << error;
  EXPECT_EQ(plant_count(), 400);
  EXPECT_EQ(plant_count("operation = 'write'"), 200);
}

TEST_F(PlantRecord, AStationKilledMidBatchHasAnEventForEveryDeviceItWrote) {
  test::Namespace host;
  const std::string stored = temp_.path("stored");
  std::filesystem::create_directory(stored);
  // Slow devices, written one at a time: the kill comes while most wait.
  test::SimProcess fleet({"--count", "200", "--address", "127.0.0.10", "--delay-ms", "20", "--persist", stored}, &host);
  ASSERT_TRUE(fleet.ready());
  const std::string command = "exec env XDG_DATA_HOME=" + temp_.path("line1") + " " KAVESH_CLI " " +
                              fleet_write(station_file("killed"), "line1", 200) + " --parallel 1 >/dev/null 2>&1";
  const pid_t station = host.spawn([command] { execl("/bin/sh", "sh", "-c", command.c_str(), nullptr); });
  // Until some devices took the write (the search before it takes its whole
  // window, longer on a loaded machine), then no warning at all.
  for (int waited = 0; waited < 1500 && std::distance(std::filesystem::directory_iterator(stored), {}) < 20; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(station, SIGKILL);
  int status = 0;
  waitpid(station, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  std::set<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(stored)) {
    std::string name = entry.path().stem().string();
    for (int at : {10, 8, 6, 4, 2}) name.insert(static_cast<std::size_t>(at), ":");
    written.insert(name);
  }
  ASSERT_GE(written.size(), 20u);
  ASSERT_LT(written.size(), 200u) << "killed mid-batch";
  record::LocalRecord local;
  std::string error;
  ASSERT_TRUE(local.open(temp_.path("line1") + "/kavesh/record.sqlite3", error)) << error;
  std::vector<record::Event> events;
  ASSERT_TRUE(local.history({}, events, error)) << error;
  std::map<std::string, std::set<std::string>> operations;
  for (const record::Event& e : events) operations[e.mac].insert(e.operation);
  for (const std::string& mac : written) {
    SCOPED_TRACE(mac);
    EXPECT_TRUE(operations[mac].count("planned")) << "every device written has its event";
  }
  for (const record::Event& e : events)
    EXPECT_TRUE(e.operation != "write" || e.result != 1 || written.count(e.mac)) << e.mac << " said written, is not";
}

TEST_F(PlantRecord, APlantThatCannotBeUsedLeavesTheWritesRecordedAtTheStation) {
  init_plant();
  test::Namespace host;
  test::SimProcess fleet({"--count", "1", "--address", "127.0.0.10"}, &host);
  ASSERT_TRUE(fleet.ready());
  const std::string wrong_password = temp_.path("wrong.pw");
  std::ofstream(wrong_password) << "not-the-one\n";
  const std::string file = station_file("plant");
  struct Case {
    const char* name;
    std::string url;
    std::string password_file;
    const char* said;
    int push_status;
  };
  const Case cases[] = {
      {"wrong password", station_url(), wrong_password, "password authentication failed", 1},
      {"refused", "postgresql://station@127.0.0.1:1/plant", station_password_file_, "Connection refused", 1},
      {"not a URL", "plant-db.example:5432", station_password_file_, "is not a PostgreSQL URL", 2},
      {"password in the URL", "postgresql://station:secret@/plant", station_password_file_, "password file", 2},
  };
  int station = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string env = "XDG_DATA_HOME=" + temp_.path("station" + std::to_string(++station));
    const std::string options = " --record-to '" + c.url + "' --record-password-file " + c.password_file;
    const std::string command = env + " " KAVESH_CLI " " + fleet_write(file, "line1", 1) + options + " >" +
                                temp_.path("out") + " 2>" + temp_.path("err");
    test::Namespace::join(host.spawn([command] { _exit(std::system(command.c_str()) == 0 ? 0 : 1); }));
    std::ifstream err(temp_.path("err"));
    const std::string said(std::istreambuf_iterator<char>(err), {});
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("secret"), std::string::npos) << "no password shown";
    EXPECT_NE(said.find("2 event(s) wait"), std::string::npos) << said;
    const auto history = test::run_cli(temp_, "history --json", env);
    ASSERT_EQ(history.status, 0) << history.err;
    EXPECT_EQ(json::parse(history.out)["events"].size(), 2u) << "planned and written, kept at the station";
    EXPECT_EQ(test::run_cli(temp_, "record push" + options, env).status, c.push_status);
  }
  EXPECT_EQ(plant_count(), 0);
}

TEST_F(PlantRecord, ARecordTurnedOffKeepsNothing) {
  test::Namespace host;
  test::SimProcess fleet({"--count", "1", "--address", "127.0.0.10"}, &host);
  ASSERT_TRUE(fleet.ready());
  const std::string file = station_file("off");
  for (const std::string& off : {std::string(" --no-record"), std::string(" KAVESH_RECORD=off")}) {
    SCOPED_TRACE(off);
    const bool flag = off.starts_with(" --");
    const std::string command = "XDG_DATA_HOME=" + temp_.path("off") + (flag ? "" : off) + " " KAVESH_CLI " " +
                                fleet_write(file, "line1", 1) + (flag ? off : "") + " >" + temp_.path("out") + " 2>" +
                                temp_.path("err");
    test::Namespace::join(host.spawn([command] { _exit(std::system(command.c_str()) == 0 ? 0 : 1); }));
    std::ifstream err(temp_.path("err")), out(temp_.path("out"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), {}), "")
        << std::string(std::istreambuf_iterator<char>(out), {});
    EXPECT_FALSE(std::filesystem::exists(temp_.path("off") + "/kavesh")) << "written, with no record made";
  }
  // Turned off, what the record held can still be read.
  const auto history = test::run_cli(temp_, "history", "XDG_DATA_HOME=" + temp_.path("off") + " KAVESH_RECORD=off");
  EXPECT_EQ(history.status, 0) << history.err;
  EXPECT_EQ(history.out, "No event matches.\n");
}

TEST_F(PlantRecord, TheHistoryAnswersInEachForm) {
  test::Namespace host;
  test::SimProcess fleet({"--count", "1", "--address", "127.0.0.10", "--mac", "02:00:00:00:00:01"}, &host);
  ASSERT_TRUE(fleet.ready());
  const std::string env = "XDG_DATA_HOME=" + temp_.path("line1");
  const std::string command =
      env + " " KAVESH_CLI " " + fleet_write(station_file("forms"), "line1", 1) + " --verify >/dev/null 2>&1";
  test::Namespace::join(host.spawn([command] { _exit(std::system(command.c_str()) == 0 ? 0 : 1); }));
  const auto csv = test::run_cli(temp_, "history --csv --mac 02-00-00-00-00-01", env);
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_TRUE(csv.out.starts_with("id,attempt_id,run_id,time,station,operator,")) << csv.out;
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 4) << "a header, planned, write, verify: " << csv.out;
  const auto text = test::run_cli(temp_, "history --station line1", env);
  // The columns are lined up: as many spaces as the longest word above or below takes.
  EXPECT_TRUE(std::regex_search(text.out, std::regex("  verify +02:00:00:00:00:01  127\\.0\\.0\\.10 "))) << text.out;
  EXPECT_TRUE(std::regex_search(text.out, std::regex("  done +verified  "))) << text.out;
  struct Case {
    const char* options;
    int status;
    const char* said;
  } cases[] = {
      {"--since 2999-01-01", 0, "No event matches."},
      {"--until 2000-01-01", 0, "No event matches."},
      {"--station line2", 0, "No event matches."},
      {"--failed", 0, "No event matches."},
      {"--since yesterday", 2, "--since wants a UTC time"},
      {"--until '2026-12-16; DROP'", 2, "--until wants a UTC time"},
      {"--mac 02:00:00:00:00", 2, "not a hardware address"},
      {"--json --csv", 2, "excludes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto run = test::run_cli(temp_, std::string("history ") + c.options, env);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
  }
}

// KAVESH_RECORD_TO is read wherever --record-to is, with the same checks:
// the history then answers from the plant's record (an auditor sees what
// he believes he sees), and a value the record does not take is refused
// without being shown.
TEST_F(PlantRecord, TheVariableNamesThePlantAsTheOptionDoes) {
  init_plant();
  record::Event e;
  e.id = "pushed-by-another-station";
  e.time = "2026-12-16T08:00:00.000Z";
  e.station = "line9";
  e.mac = "02:00:00:00:00:09";
  record::PlantRecord plant;
  std::string error;
  ASSERT_TRUE(plant.connect(station_url(), station_password_file_, error)) << error;
  ASSERT_TRUE(plant.push({e}, error)) << error;

  const auto from_plant = test::run_cli(temp_, "history --json", station_env("line1"));
  ASSERT_EQ(from_plant.status, 0) << from_plant.err;
  const json events = json::parse(from_plant.out)["events"];
  ASSERT_EQ(events.size(), 1u) << from_plant.out;
  EXPECT_EQ(events[0]["id"], e.id);
  const auto from_station = test::run_cli(temp_, "history --json", "XDG_DATA_HOME=" + temp_.path("line1"));
  ASSERT_EQ(from_station.status, 0) << from_station.err;
  EXPECT_EQ(json::parse(from_station.out)["events"].size(), 0u) << "the station's own record is empty";

  const std::string data = "XDG_DATA_HOME=" + temp_.path("line1");
  for (const std::string& url : {std::string("plant-db.example:5432"), std::string("https://u:secret@plant/"),
                                 std::string("postgresql://station:secret@/plant")}) {
    for (const char* command : {"history", "record status", "record push"}) {
      SCOPED_TRACE(url + " " + command);
      const auto run = test::run_cli(temp_, command, data + " KAVESH_RECORD_TO='" + url + "'");
      EXPECT_EQ(run.status, 2) << run.out << run.err;
      EXPECT_EQ((run.out + run.err).find("secret"), std::string::npos) << "no password shown: " << run.err;
    }
  }
}

TEST_F(PlantRecord, TextFromDevicesAndManifestsIsStoredAsItIs) {
  init_plant();
  test::Namespace host;
  test::SimProcess fleet({"--count", "1", "--address", "127.0.0.10", "--mac", "02:00:00:00:00:01"}, &host);
  ASSERT_TRUE(fleet.ready());
  const std::string hostile = "x'); DROP TABLE kavesh_events; --";
  const std::string file = temp_.path("it's; plain.kfg");
  std::filesystem::rename(station_file("plain"), file);
  const std::string manifest = temp_.path("manifest.csv");
  std::ofstream(manifest) << "mac,file,comment\n02:00:00:00:00:01," << file << ",\"" << hostile << " \"\"q\"\"\"\n";
  const std::string command = station_env("line1") + " " KAVESH_CLI " provision " + manifest +
                              " --yes --settle 300 --progress none --station \"o'brien; DROP\" >" + temp_.path("out") +
                              " 2>" + temp_.path("err");
  test::Namespace::join(host.spawn([command] { _exit(std::system(command.c_str()) == 0 ? 0 : 1); }));
  std::ifstream err(temp_.path("err"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), {}), "");
  const std::string comment = hostile + " \"q\"";
  EXPECT_EQ(plant_count("operation = 'write' AND values_set = 'comment=' || " +
                        std::string("'x''); DROP TABLE kavesh_events; -- \"q\"'")),
            1);
  const auto history = test::run_cli(temp_, "history --json --mac 02:00:00:00:00:01 --record-to '" + station_url() +
                                                "' --record-password-file " + station_password_file_);
  ASSERT_EQ(history.status, 0) << history.err;
  const json events = json::parse(history.out)["events"];
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["values"], "comment=" + comment);
  EXPECT_EQ(events[1]["station"], "o'brien; DROP");
  EXPECT_EQ(events[1]["file"], file);

  // NUL has no place in a PostgreSQL text: it is shown as U+2400 in both stores.
  record::Event odd;
  odd.id = "odd";
  odd.time = "2026-12-16T08:00:00.000Z";
  odd.message = std::string("a\0b\xff", 4);
  record::make_storable(odd);
  EXPECT_EQ(odd.message,
            "a\xE2\x90\x80"
            "b\xEF\xBF\xBD");
  record::PlantRecord plant;
  std::string error;
  ASSERT_TRUE(plant.connect(station_url(), station_password_file_, error)) << error;
  ASSERT_TRUE(plant.push({odd}, error)) << error;
  EXPECT_EQ(owner().value("SELECT message FROM kavesh_events WHERE id = 'odd'"), odd.message);
}

TEST_F(PlantRecord, StationsMayInsertAndReadButNeverChangeTheRecord) {
  init_plant();
  record::Event e;
  e.id = "first";
  e.time = "2026-12-16T08:00:00.000Z";
  e.mac = "02:00:00:00:00:01";
  record::PlantRecord plant;
  std::string error;
  ASSERT_TRUE(plant.connect(station_url(), station_password_file_, error)) << error;
  ASSERT_TRUE(plant.push({e}, error)) << error;
  Sql station(station_url(), "line-secret-1");
  ASSERT_TRUE(station.connected());
  EXPECT_EQ(station.value("SELECT count(*) FROM kavesh_events"), "1");
  for (const char* change :
       {"UPDATE kavesh_events SET result = 1", "DELETE FROM kavesh_events", "TRUNCATE kavesh_events",
        "DROP TABLE kavesh_events", "UPDATE kavesh_schema SET version = 0"}) {
    SCOPED_TRACE(change);
    const std::string refusal = station.value(change);
    EXPECT_TRUE(refusal.find("permission denied") != std::string::npos ||
                refusal.find("must be owner") != std::string::npos)
        << refusal;
  }
  EXPECT_EQ(plant_count(), 1);
  std::string refused;
  EXPECT_FALSE(plant.init(refused)) << "a station cannot change the schema either";
}

TEST_F(PlantRecord, TheFirstSchemaIsBroughtUpToDateWithItsEvents) {
  record::PlantRecord plant;
  std::string error;
  const std::string owner_file = server_.owner_password_file;
  ASSERT_TRUE(plant.connect(owner_url(), owner_file, error)) << error;
  ASSERT_TRUE(plant.init(error, 1)) << error;
  EXPECT_EQ(plant.schema_version(error), 1);
  record::Event e;
  e.id = "from-version-1";
  e.time = "2026-12-16T08:00:00.000Z";
  e.mac = "02:00:00:00:00:07";
  ASSERT_TRUE(plant.push({e}, error)) << error;
  EXPECT_EQ(owner().count("SELECT count(*) FROM pg_indexes WHERE tablename = 'kavesh_events'"), 1) << "its key only";

  init_plant();  // the command line's init: version 1 to the latest
  EXPECT_EQ(plant.schema_version(error), record::PLANT_SCHEMA_VERSION);
  EXPECT_EQ(owner().count("SELECT count(*) FROM pg_indexes WHERE indexname = 'kavesh_events_by_mac'"), 1);
  EXPECT_EQ(owner().value("SELECT mac FROM kavesh_events WHERE id = 'from-version-1'"), e.mac);
  ASSERT_TRUE(plant.init(error)) << "a second init changes nothing: " << error;
  EXPECT_EQ(owner().count("SELECT count(*) FROM kavesh_schema"), 1);
  EXPECT_EQ(plant.schema_version(error), record::PLANT_SCHEMA_VERSION);
}


// The plant's table has the field table's columns, in its order, and the
// time it received each event. Its history is read row by row: every form
// gives the events the table holds, --limit the newest, oldest first, and
// a reader that goes away ends the command at once.
TEST_F(PlantRecord, ItsSchemaHasTheTablesColumnsAndItsHistoryStreams) {
  init_plant();
  EXPECT_EQ(owner().value("SELECT string_agg(column_name, ', ' ORDER BY ordinal_position) FROM "
                          "information_schema.columns WHERE table_name = 'kavesh_events'"),
            std::string(record::EVENT_COLUMNS) + ", received");
  std::vector<record::Event> events(30);
  for (std::size_t k = 0; k < events.size(); ++k) {
    record::Event& e = events[k];
    e.id = "event-" + std::to_string(10 + k);
    e.time = "2026-12-16T08:00:" + std::to_string(10 + k) + ".000Z";
    e.mac = "02:00:00:00:00:01";
    e.message = "line \"" + std::to_string(k) + "\", then\nthe next";
    e.verified = k % 3 == 0 ? std::nullopt : std::optional<bool>(k % 3 == 1);
    e.duration_ms = 1234567890123;
  }
  record::PlantRecord plant;
  std::string error;
  ASSERT_TRUE(plant.connect(station_url(), station_password_file_, error)) << error;
  ASSERT_TRUE(plant.push(events, error)) << error;
  const std::string from_plant =
      " --record-to '" + station_url() + "' --record-password-file " + station_password_file_;
  const auto history = [&](const std::string& options) {
    return test::run_cli(temp_, "history " + options + from_plant);
  };
  const auto document = history("--json"), lines = history("--jsonl"), newest = history("--jsonl --limit 4");
  for (const auto* run : {&document, &lines, &newest}) ASSERT_EQ(run->status, 0) << run->err;
  const json all = json::parse(document.out)["events"];
  ASSERT_EQ(all.size(), events.size());
  std::istringstream in(lines.out), in_newest(newest.out);
  std::vector<json> streamed, last;
  for (std::string line; std::getline(in, line);) streamed.push_back(json::parse(line));
  for (std::string line; std::getline(in_newest, line);) last.push_back(json::parse(line));
  ASSERT_EQ(streamed.size(), events.size());
  ASSERT_EQ(last.size(), 4u);
  for (std::size_t k = 0; k < events.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(streamed[k], all[k]);
    EXPECT_EQ(all[k]["id"], events[k].id);
    EXPECT_EQ(all[k]["message"], events[k].message);
    EXPECT_EQ(all[k]["verified"], events[k].verified ? json(*events[k].verified) : json());
    EXPECT_EQ(all[k]["duration_ms"], events[k].duration_ms);
    if (k >= events.size() - 4) {
      EXPECT_EQ(last[k - (events.size() - 4)], all[k]);
    }
  }
  // Enough rows that the reader has gone long before the last is sent.
  ASSERT_EQ(owner().value("INSERT INTO kavesh_events SELECT md5(i::text), '', '', now(), 'line1', '', '', 'write', '', "
                          "'', '02:00:00:00:00:02', '', '', 0, '', 1, 0, repeat('x', 100), true, 1, 0 FROM "
                          "generate_series(1, 100000) AS i"),
            "");
  const auto cut = test::run_program(temp_, "bash",
                                     "-c 'trap \"\" PIPE; " KAVESH_CLI " history" + from_plant +
                                         " | head -1; echo \"${PIPESTATUS[0]}\"'");
  EXPECT_EQ(cut.out.substr(0, 5), "TIME ") << cut.out;
  EXPECT_TRUE(cut.out.ends_with("\n1\n")) << "failed, as an output cut short: " << cut.out;
  EXPECT_EQ(cut.err, "");
}

}  // namespace
}  // namespace kavesh
