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
#include <random>
#include <regex>
#include <sstream>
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
  }

  std::string owner_url() const { return server_.url(database_, "kavesh_owner"); }
  Sql owner() { return Sql(owner_url(), owner_password_); }

  // record init through the command line.
  void init_plant() {
    const auto run = test::run_cli(
        temp_, "record init " + owner_url() + " --record-password-file " + server_.owner_password_file + " --json");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(json::parse(run.out)["schema_version"], record::PLANT_SCHEMA_VERSION);
  }

  // A station's own login (logins are the server's, not one database's:
  // each test's carry its database's name), made by the command line the
  // first time the station needs it.
  struct Login {
    std::string url;
    std::string password_file;
  };
  const Login& login_of(const std::string& station) {
    if (const auto found = logins_.find(station); found != logins_.end()) return found->second;
    const std::string login = "st" + std::to_string(logins_.size()) + "_" + database_;
    Login made{server_.url(database_, login), temp_.path(login + ".pw")};
    const auto run = test::run_cli(temp_, "record add-station " + owner_url() + " " + test::shell_quoted(station) +
                                              " --login " + login + " --password-out " + made.password_file +
                                              " --record-password-file " + server_.owner_password_file + " --json");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    return logins_.emplace(station, made).first->second;
  }
  std::string station_url() { return login_of("line1").url; }
  std::string station_password_file() { return login_of("line1").password_file; }

  // A station's options for the plant's record, and its own data folder.
  std::string station_env(const std::string& name) {
    const Login& login = login_of(name);
    return "XDG_DATA_HOME=" + temp_.path(name) + " KAVESH_RECORD_TO='" + login.url +
           "' KAVESH_RECORD_PASSWORD_FILE=" + login.password_file;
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
  std::map<std::string, Login> logins_;
};

// One push of `events` through the library, as `login` (or the owner).
struct Pushed {
  record::PushResult result = record::PushResult::failed;
  record::PushCounts counts;
  std::vector<record::RefusedEvent> refused;
  std::string error;
};
Pushed push_as(const std::string& url, const std::string& password_file, const std::vector<record::Event>& events) {
  Pushed pushed;
  record::PlantRecord plant;
  if (plant.connect(url, password_file, pushed.error))
    pushed.result = plant.push(events, pushed.counts, pushed.refused, pushed.error);
  return pushed;
}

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
  EXPECT_EQ(json::parse(pushed.out)["added"], 200) << pushed.out;
  EXPECT_EQ(json::parse(pushed.out)["present"], 0) << pushed.out;
  EXPECT_EQ(plant_count("operation = 'write'"), 200);
  EXPECT_EQ(plant_count(), 400);

  // A push whose answer was lost is sent again: the events land once.
  record::LocalRecord local;
  std::string error;
  ASSERT_TRUE(local.open(temp_.path("line1") + "/kavesh/record.sqlite3", error)) << error;
  std::vector<record::Event> all;
  ASSERT_TRUE(local.history({}, all, error)) << error;
  const Pushed again = push_as(station_url(), station_password_file(), all);
  ASSERT_EQ(again.result, record::PushResult::taken) << again.error;
  EXPECT_EQ(again.counts.added, 0);
  EXPECT_EQ(again.counts.present, 400) << "counted apart from the new ones";
  EXPECT_TRUE(again.refused.empty());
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
  const std::string wrong_password = temp_.path("wrong.pw"), open_password = temp_.path("open.pw");
  std::ofstream(wrong_password) << "not-the-one\n";
  std::filesystem::permissions(wrong_password, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::copy_file(station_password_file(), open_password);
  std::filesystem::permissions(open_password, std::filesystem::perms::group_read, std::filesystem::perm_options::add);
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
      // As libpq refuses such a password file of its own.
      {"password file others may read", station_url(), open_password, "can be read by others", 1},
      {"refused", "postgresql://station@127.0.0.1:1/plant", station_password_file(), "Connection refused", 1},
      {"not a URL", "plant-db.example:5432", station_password_file(), "is not a PostgreSQL URL", 2},
      {"password in the URL", "postgresql://station:secret@/plant", station_password_file(), "password file", 2},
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
  // The record holds logins, file paths and addresses: its owner's alone.
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(temp_.path("line1") + "/kavesh").permissions() & fs::perms::all, fs::perms::owner_all);
  for (const std::string& file : record::record_files(temp_.path("line1") + "/kavesh/record.sqlite3")) {
    SCOPED_TRACE(file);
    if (fs::exists(file)) {
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
  }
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
  const Pushed pushed = push_as(owner_url(), server_.owner_password_file, {e});
  ASSERT_EQ(pushed.result, record::PushResult::taken) << pushed.error;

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
                                 std::string("postgresql://station:secret@/plant"),
                                 std::string("postgresql://station:secret@[plant/db")}) {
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
  const std::string station = "o'brien; DROP";
  const std::string env = "XDG_DATA_HOME=" + temp_.path("obrien") + " KAVESH_RECORD_TO='" + login_of(station).url +
                          "' KAVESH_RECORD_PASSWORD_FILE=" + login_of(station).password_file;
  const std::string command = env + " " KAVESH_CLI " provision " + manifest +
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
                                                "' --record-password-file " + station_password_file());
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
  odd.station = "line1";
  odd.message = std::string("a\0b\xff", 4);
  record::make_storable(odd);
  EXPECT_EQ(odd.message,
            "a\xE2\x90\x80"
            "b\xEF\xBF\xBD");
  const Pushed pushed = push_as(station_url(), station_password_file(), {odd});
  ASSERT_EQ(pushed.result, record::PushResult::taken) << pushed.error;
  EXPECT_EQ(owner().value("SELECT message FROM kavesh_events WHERE id = 'odd'"), odd.message);
}

// Who wrote an event is what the login says: a station's login reads
// everything, adds only its own station's events, never the server's time
// of receipt, and changes nothing.
TEST_F(PlantRecord, AStationsLoginAddsOnlyItsOwnEventsAndChangesNothing) {
  init_plant();
  record::Event e;
  e.id = "first";
  e.time = "2026-12-16T08:00:00.000Z";
  e.station = "line1";
  e.mac = "02:00:00:00:00:01";
  const Pushed pushed = push_as(station_url(), station_password_file(), {e});
  ASSERT_EQ(pushed.result, record::PushResult::taken) << pushed.error;
  EXPECT_EQ(pushed.counts.added, 1);
  Sql station(station_url(), first_line_of(station_password_file()));
  ASSERT_TRUE(station.connected());
  EXPECT_EQ(station.value("SELECT count(*) FROM kavesh_events"), "1");
  const std::string columns =
      "id, attempt_id, run_id, time, station, operator, program_version, operation, file, file_sha256, mac, "
      "address_before, address_after, product, values_set, result, error, message, attempt, duration_ms";
  const auto row = [](const std::string& id, const std::string& of_station) {
    return "('" + id + "', 'a', 'r', now(), '" + of_station +
           "', 'o', 'v', 'write', '', '', '02:00:00:00:00:02', '', '', 32, '', 1, 0, '', 1, 0";
  };
  struct Refusal {
    const char* what;
    std::string sql;
    const char* said;
  };
  const Refusal refusals[] = {
      {"an update", "UPDATE kavesh_events SET result = 1", "permission denied"},
      {"a delete", "DELETE FROM kavesh_events", "permission denied"},
      {"emptied", "TRUNCATE kavesh_events", "permission denied"},
      {"dropped", "DROP TABLE kavesh_events", "must be owner"},
      {"the schema", "UPDATE kavesh_schema SET version = 0", "permission denied"},
      {"another station's login", "UPDATE kavesh_station_logins SET station = 'line2'", "permission denied"},
      {"another station's event", "INSERT INTO kavesh_events (" + columns + ") VALUES " + row("forged", "line2") + ")",
       "row-level security"},
      {"the time of receipt",
       "INSERT INTO kavesh_events (" + columns + ", received) VALUES " + row("early", "line1") +
           ", now() - interval '1 day')",
       "permission denied"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    const std::string refusal = station.value(r.sql);
    EXPECT_NE(refusal.find(r.said), std::string::npos) << refusal;
  }
  EXPECT_EQ(plant_count(), 1);
  EXPECT_EQ(plant_count("id = 'first' AND received > now() - interval '1 hour'"), 1) << "received: the server's time";
  record::PlantRecord plant;
  std::string error, refused;
  ASSERT_TRUE(plant.connect(station_url(), station_password_file(), error)) << error;
  EXPECT_FALSE(plant.init(refused)) << "a station cannot change the schema either";
}

// What a station's push meets that it must not take for a success: an id
// another login took first with other content (a conflict), and an event of
// another station than its login's. Each is set aside with its reason, the
// rest land, and the push and the status fail until someone looks.
TEST_F(PlantRecord, AConflictOrAForeignEventIsSetAsideNeverPushed) {
  init_plant();
  Sql line1(station_url(), first_line_of(station_password_file()));
  ASSERT_EQ(line1.value("INSERT INTO kavesh_events (id, attempt_id, run_id, time, station, operator, program_version, "
                        "operation, file, file_sha256, mac, address_before, address_after, product, values_set, "
                        "result, error, message, attempt, duration_ms) VALUES ('taken-first', 'a', 'r', now(), "
                        "'line1', 'o', 'v', 'write', '', '', '02:00:00:00:00:09', '', '', 32, '', 1, 0, 'forged', 1, "
                        "0)"),
            "");
  record::LocalRecord local;
  std::string error;
  ASSERT_TRUE(local.open(temp_.path("line2") + "/kavesh/record.sqlite3", error)) << error;
  std::vector<record::Event> events(3);
  for (std::size_t k = 0; k < events.size(); ++k) {
    events[k].id = "line2-" + std::to_string(k);
    events[k].time = "2026-12-16T08:00:0" + std::to_string(k) + ".000Z";
    events[k].station = "line2";
    events[k].mac = "02:00:00:00:00:0" + std::to_string(k + 1);
  }
  events[0].id = "taken-first";
  events[1].station = "line9";
  ASSERT_TRUE(local.add_all(events, error)) << error;

  const std::string env = station_env("line2");
  const auto pushed = test::run_cli(temp_, "record push --json", env);
  EXPECT_EQ(pushed.status, 1) << pushed.out << pushed.err;
  const json doc = json::parse(pushed.out);
  EXPECT_EQ(doc["added"], 1);
  EXPECT_EQ(doc["refused"], 2);
  EXPECT_EQ(doc["waiting"], 0) << "the others go on";
  EXPECT_EQ(plant_count("id = 'line2-2'"), 1);
  EXPECT_EQ(plant_count("station = 'line9'"), 0);
  EXPECT_EQ(owner().value("SELECT message FROM kavesh_events WHERE id = 'taken-first'"), "forged")
      << "the plant's own row stays for someone to look into";

  const auto status = test::run_cli(temp_, "record status", env);
  EXPECT_EQ(status.status, 1) << status.out << status.err;
  EXPECT_NE(status.out.find("2 event(s) the plant's record refused are set aside"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("taken-first: conflict: the plant's record holds another event under this id (station "
                            "line1, "),
            std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("line2-1: recorded as station line9, but this login adds only station line2's events"),
            std::string::npos)
      << status.out;
  // Pushed again, as they are, they are refused again.
  const auto again = test::run_cli(temp_, "record push --retry-held --json", env);
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_EQ(json::parse(again.out)["refused"], 2) << again.out;
  EXPECT_EQ(plant_count(), 2);
}

// The server's processes stopped, as a server whose machine hangs: its
// kernel still takes connections and acknowledges every packet, so only
// the station's own deadline notices. Resumed when this goes.
class FrozenServer {
 public:
  explicit FrozenServer(const Server& server) {
    const pid_t postmaster = std::atoi(first_line_of(server.socket_dir + "/data/postmaster.pid").c_str());
    pids_.push_back(postmaster);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
      std::istringstream rest(line.substr(line.rfind(')') + 2));
      char state = 0;
      pid_t parent = 0;
      if (rest >> state >> parent && parent == postmaster) pids_.push_back(std::atoi(entry.path().filename().c_str()));
    }
    for (const pid_t pid : pids_) kill(pid, SIGSTOP);
  }
  ~FrozenServer() {
    for (const pid_t pid : pids_) kill(pid, SIGCONT);
  }
  FrozenServer(const FrozenServer&) = delete;
  FrozenServer& operator=(const FrozenServer&) = delete;

 private:
  std::vector<pid_t> pids_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

record::Event line_event(const std::string& id, const std::string& station) {
  record::Event e;
  e.id = id;
  e.time = "2026-12-16T08:00:00.000Z";
  e.station = station;
  e.mac = "02:00:00:00:00:01";
  return e;
}

// A server that stops answering mid-push, or before it: the push gives it up
// within 30 s and its events wait; a write waits for it a few seconds after
// its devices at most; resumed, everything lands once.
TEST_F(PlantRecord, AServerThatStopsAnsweringIsGivenUpAndTheEventsWait) {
  init_plant();
  const std::string env = station_env("line1");
  test::Namespace host;
  test::SimProcess fleet({"--count", "1", "--address", "127.0.0.10"}, &host);
  ASSERT_TRUE(fleet.ready());
  record::LocalRecord local;
  std::string error;
  ASSERT_TRUE(local.open(temp_.path("line1") + "/kavesh/record.sqlite3", error)) << error;
  ASSERT_TRUE(local.add(line_event("waiting-1", "line1"), error)) << error;
  {
    record::PlantRecord plant;
    ASSERT_TRUE(plant.connect(station_url(), station_password_file(), error)) << error;
    const FrozenServer frozen(server_);
    auto start = std::chrono::steady_clock::now();
    record::PushCounts counts;
    std::vector<record::RefusedEvent> refused;
    EXPECT_EQ(plant.push({line_event("mid-push", "line1")}, counts, refused, error), record::PushResult::failed);
    EXPECT_LT(seconds_since(start), 30.0);
    EXPECT_NE(error.find("did not answer"), std::string::npos) << error;

    start = std::chrono::steady_clock::now();
    const auto pushed = test::run_cli(temp_, "record push --json", env);
    EXPECT_EQ(pushed.status, 1) << pushed.out;
    EXPECT_LT(seconds_since(start), 30.0);
    EXPECT_EQ(json::parse(pushed.out)["waiting"], 1) << pushed.out;

    start = std::chrono::steady_clock::now();
    const std::string command = env + " " KAVESH_CLI " " + fleet_write(station_file("frozen"), "line1", 1) +
                                " >/dev/null 2>" + temp_.path("err");
    test::Namespace::join(host.spawn([command] { _exit(std::system(command.c_str()) == 0 ? 0 : 1); }));
    EXPECT_LT(seconds_since(start), 20.0) << "a search, one device, and a few seconds for the plant";
    const std::string said = file_text(temp_.path("err"));
    EXPECT_NE(said.find("3 event(s) wait for the plant's record"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once: " << said;
  }
  const auto pushed = test::run_cli(temp_, "record push --json", env);
  ASSERT_EQ(pushed.status, 0) << pushed.out << pushed.err;
  EXPECT_EQ(json::parse(pushed.out)["added"], 3) << pushed.out;
  EXPECT_EQ(plant_count(), 3) << "the event of the push given up mid-way is not there either";
  EXPECT_EQ(owner().count("SELECT count(DISTINCT id) FROM kavesh_events"), 3);
}

// One event the server will not take (a run id too long for its index) is
// set aside with the server's reason; those before and after it land, and
// the status says so until someone looks.
TEST_F(PlantRecord, AnEventTheServerRefusesIsSetAsideAndTheOthersGoOn) {
  init_plant();
  const std::string env = station_env("line1");
  record::LocalRecord local;
  std::string error;
  ASSERT_TRUE(local.open(temp_.path("line1") + "/kavesh/record.sqlite3", error)) << error;
  std::vector<record::Event> events;
  for (int k = 0; k < 5; ++k) events.push_back(line_event("kept-" + std::to_string(k), "line1"));
  std::mt19937 random(7);
  events[2].run_id.clear();
  for (int k = 0; k < 9000; ++k) events[2].run_id += "0123456789abcdef"[random() % 16];
  ASSERT_TRUE(local.add_all(events, error)) << error;

  const auto pushed = test::run_cli(temp_, "record push --json", env);
  EXPECT_EQ(pushed.status, 1) << pushed.out << pushed.err;
  const json doc = json::parse(pushed.out);
  EXPECT_EQ(doc["added"], 4);
  EXPECT_EQ(doc["refused"], 1);
  EXPECT_EQ(doc["waiting"], 0);
  EXPECT_EQ(plant_count(), 4);
  EXPECT_EQ(plant_count("id = 'kept-2'"), 0);

  ASSERT_TRUE(local.add(line_event("after-it", "line1"), error)) << error;
  const auto next = test::run_cli(temp_, "record push --json", env);
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(json::parse(next.out)["added"], 1);
  EXPECT_EQ(plant_count(), 5);
  const auto status = test::run_cli(temp_, "record status --json", env);
  EXPECT_EQ(status.status, 1) << status.out;
  const json said = json::parse(status.out);
  EXPECT_EQ(said["held"], 1);
  EXPECT_EQ(said["held_events"][0]["id"], "kept-2");
  EXPECT_NE(said["held_events"][0]["reason"].get<std::string>().find("index row"), std::string::npos) << said;
  EXPECT_EQ(said["link"]["login_station"], "line1") << said;
  EXPECT_EQ(said["link"]["local_socket"], true) << said;
}

// Inits of several stations at once on an empty database take turns; a
// schema of a later version is refused by every command that uses it.
TEST_F(PlantRecord, InitsAtOnceTakeTurnsAndALaterSchemaIsRefused) {
  std::vector<std::thread> inits;
  std::vector<test::CliOutcome> outcomes(3);
  std::vector<std::unique_ptr<test::TempDir>> dirs;
  for (std::size_t k = 0; k < outcomes.size(); ++k) {
    dirs.push_back(std::make_unique<test::TempDir>());
    inits.emplace_back([&, k] {
      outcomes[k] = test::run_cli(*dirs[k], "record init " + owner_url() + " --record-password-file " +
                                                server_.owner_password_file);
    });
  }
  for (std::thread& t : inits) t.join();
  for (const test::CliOutcome& outcome : outcomes) EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(owner().value("SELECT string_agg(version::text, ',') FROM kavesh_schema"),
            std::to_string(record::PLANT_SCHEMA_VERSION));

  const std::string env = station_env("line1");
  record::LocalRecord local;
  std::string error;
  ASSERT_TRUE(local.open(temp_.path("line1") + "/kavesh/record.sqlite3", error)) << error;
  ASSERT_TRUE(local.add(line_event("waits", "line1"), error)) << error;
  ASSERT_EQ(owner().value("UPDATE kavesh_schema SET version = 99"), "");
  for (const char* command : {"record push", "history"}) {
    SCOPED_TRACE(command);
    const auto run = test::run_cli(temp_, command, env);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("made by a later version of kavesh"), std::string::npos) << run.err;
  }
  EXPECT_EQ(plant_count(), 0);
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
  record::PushCounts counts;
  std::vector<record::RefusedEvent> refused;
  ASSERT_EQ(plant.push({e}, counts, refused, error), record::PushResult::taken) << error;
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
    e.station = "line1";
    e.message = "line \"" + std::to_string(k) + "\", then\nthe next";
    e.verified = k % 3 == 0 ? std::nullopt : std::optional<bool>(k % 3 == 1);
    e.duration_ms = 1234567890123;
  }
  const Pushed pushed = push_as(station_url(), station_password_file(), events);
  ASSERT_EQ(pushed.result, record::PushResult::taken) << pushed.error;
  const std::string from_plant =
      " --record-to '" + station_url() + "' --record-password-file " + station_password_file();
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
