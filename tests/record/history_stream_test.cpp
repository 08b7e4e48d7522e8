// The history read as it streams: the station's record handed over row by
// row, the command's forms that all give the same events, a large record
// exported in flat memory, --limit, and a reader that goes away.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <nlohmann/json.hpp>
#include <sstream>

#include "record/local_record.h"
#include "tests/cli/cli_runner.h"

namespace kavesh {
namespace {

using nlohmann::json;

// Events of every kind of field: a null verified, quotes and separators, a
// line feed and an escape sequence, a long station and a long file.
record::Event sample(int k) {
  record::Event e;
  e.id = "id-" + std::to_string(100000 + k);
  e.attempt_id = "attempt-" + std::to_string(k);
  e.run_id = "run";
  char time[32];
  std::snprintf(time, sizeof time, "2026-12-%02dT%02d:%02d:%02d.000Z", 1 + k / 86400, k / 3600 % 24, k / 60 % 60,
                k % 60);
  e.time = time;
  e.station = k % 2 ? "line1" : "a station whose name is longer than its column";
  e.operator_name = "op";
  e.program_version = "1.0";
  e.operation = k % 3 ? record::OPERATION_WRITE : record::OPERATION_PLANNED;
  e.file = "/srv/a/long/folder/for/the/line/files/p72-" + std::to_string(k) + ".kfg";
  e.file_sha256 = std::string(64, 'a');
  e.mac = "02:00:00:00:00:01";
  e.address_before = "10.20.0.1";
  e.address_after = "10.20.0.2";
  e.product = 32;
  e.values = "comment=it's, \"seat\"; n=" + std::to_string(k);
  e.result = k % 3 ? (k % 5 ? 1 : -1) : 0;
  e.error = e.result < 0 ? -200 : 0;
  e.message = "done after a retry,\nthen \x1b[2J verified; the whole message stays " + std::to_string(k);
  if (k % 3) e.verified = k % 2 == 0;
  e.attempt = 1 + k % 2;
  e.duration_ms = 1234567890123;
  return e;
}

// A station's record of `count` events in a data folder of its own.
class StationRecord {
 public:
  // Made by a child process: the test's own memory stays small, and so
  // does what the commands it starts inherit (a peak counts it).
  explicit StationRecord(int count) {
    const pid_t child = fork();
    if (child == 0) _exit(make(temp_.path("data/kavesh/record.sqlite3"), count) ? 0 : 1);
    int status = 0;
    EXPECT_TRUE(child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  test::CliOutcome history(const std::string& options, const std::string& env = "") const {
    return test::run_cli(temp_, "history " + options, env + " XDG_DATA_HOME=" + temp_.path("data"));
  }
  std::string data() const { return temp_.path("data"); }
  const test::TempDir& temp() const { return temp_; }

 private:
  static bool make(const std::string& path, int count) {
    record::LocalRecord local;
    std::string error;
    std::vector<record::Event> events;
    for (int k = 0; k < count; ++k) events.push_back(sample(k));
    if (local.open(path, error) && local.add_all(events, error, record::Durability::program_end)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }

  test::TempDir temp_;
};

// Where `part` starts in a line, in characters as a terminal shows them.
std::size_t column_of(const std::string& line, const std::string& part) {
  const std::size_t at = line.find(part);
  if (at == std::string::npos) return at;
  return static_cast<std::size_t>(
      std::count_if(line.begin(), line.begin() + static_cast<long>(at), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fields of each CSV row (quoted cells may hold separators and line
// feeds), the header first.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quoted && c == '"' && k + 1 < text.size() && text[k + 1] == '"') rows.back().back() += '"', ++k;
    else if (c == '"') quoted = !quoted;
    else if (!quoted && c == ',') rows.back().emplace_back();
    else if (!quoted && c == '\n') rows.emplace_back(1);
    else rows.back().back() += c;
  }
  rows.pop_back();  // after the last line feed
  return rows;
}

TEST(HistoryStream, TheSinkTakesRowsUntilItHasEnough) {
  StationRecord station(10);
  record::LocalRecord local;
  std::string error;
  ASSERT_TRUE(local.open(station.data() + "/kavesh/record.sqlite3", error)) << error;
  std::vector<std::string> ids;
  const auto take_three = [&ids](const record::Event& e) { return ids.push_back(e.id), ids.size() < 3; };
  EXPECT_TRUE(local.history({}, take_three, error)) << "a sink that has enough is no error: " << error;
  EXPECT_EQ(ids, (std::vector<std::string>{"id-100000", "id-100001", "id-100002"}));
}

// The station's table has the columns of the field table, in its order.
TEST(HistoryStream, TheStationsSchemaHasTheTablesColumns) {
  StationRecord station(1);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((station.data() + "/kavesh/record.sqlite3").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* columns = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('events') ORDER BY cid", -1, &columns, nullptr),
            SQLITE_OK);
  std::vector<std::string> found, expected;
  while (sqlite3_step(columns) == SQLITE_ROW)
    found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(columns, 0)));
  sqlite3_finalize(columns);
  sqlite3_close(db);
  for (const record::EventField& f : record::EVENT_FIELDS) expected.emplace_back(f.column);
  EXPECT_EQ(found, expected);
}

// JSON, JSON Lines, CSV and text give the same events, each as the record
// holds it; the text keeps each event on one line and every message whole.
TEST(HistoryStream, EveryFormGivesTheSameEvents) {
  constexpr int COUNT = 7;
  StationRecord station(COUNT);
  const auto as_json = station.history("--json"), as_lines = station.history("--jsonl"),
             as_csv = station.history("--csv"), as_text = station.history("");
  for (const auto* run : {&as_json, &as_lines, &as_csv, &as_text}) ASSERT_EQ(run->status, 0) << run->err;
  const json document = json::parse(as_json.out);
  EXPECT_EQ(document["result"], 1);
  const json& events = document["events"];
  const std::vector<std::string> lines = lines_of(as_lines.out);
  const auto rows = csv_rows(as_csv.out);
  ASSERT_EQ(events.size(), COUNT);
  ASSERT_EQ(lines.size(), COUNT);
  ASSERT_EQ(rows.size(), COUNT + 1u);
  EXPECT_EQ(lines_of(as_csv.out)[0], record::EVENT_CSV_HEADER);
  for (int k = 0; k < COUNT; ++k) {
    SCOPED_TRACE(k);
    const record::Event expected = sample(k);
    EXPECT_EQ(json::parse(lines[k]), events[k]);
    const json& e = events[k];
    EXPECT_EQ(e["operator"], expected.operator_name);
    EXPECT_EQ(e["values"], expected.values);
    EXPECT_EQ(e["message"], expected.message);
    EXPECT_EQ(e["duration_ms"], expected.duration_ms);
    EXPECT_EQ(e["verified"], expected.verified ? json(*expected.verified) : json());
    EXPECT_EQ(e.size(), record::EVENT_FIELDS.size());
    for (std::size_t f = 0; f < record::EVENT_FIELDS.size(); ++f)
      EXPECT_EQ(rows[k + 1][f], record::EVENT_FIELDS[f].get(expected).value_or("")) << record::EVENT_FIELDS[f].column;
  }
  const std::vector<std::string> text = lines_of(as_text.out);
  ASSERT_EQ(text.size(), COUNT + 1u) << "the heading once, a line an event: " << as_text.out;
  EXPECT_EQ(as_text.out.find('\x1b'), std::string::npos);
  for (int k = 0; k < COUNT; ++k) {
    SCOPED_TRACE(text[k + 1]);
    EXPECT_TRUE(text[k + 1].ends_with(" the whole message stays " + std::to_string(k)));
    EXPECT_EQ(column_of(text[k + 1], "\xE2\x80\xA6" "he/line"), text[0].find("FILE"))
        << "a long file is cut at its start";
    EXPECT_NE(text[k + 1].find("/p72-" + std::to_string(k) + ".kfg "), std::string::npos) << "and shows its name";
    EXPECT_EQ(column_of(text[k + 1], "02:00:00:00:00:01"), text[0].find("DEVICE")) << "under its heading";
  }
  EXPECT_EQ(text[1].find("a station whose"), text[0].find("STATION"));
  EXPECT_EQ(text[1].find("its column"), std::string::npos) << "a long station is cut";
}

TEST(HistoryStream, LimitShowsTheNewestOldestFirst) {
  StationRecord station(12);
  const struct {
    const char* options;
    std::vector<std::string> ids;
  } cases[] = {
      {"--limit 3", {"id-100009", "id-100010", "id-100011"}},
      {"--limit 2 --failed", {"id-100005", "id-100010"}},
      {"--limit 100 --until 2026-12-01T00:00:02", {"id-100000", "id-100001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const auto run = station.history(std::string("--jsonl ") + c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> ids;
    for (const std::string& line : lines_of(run.out)) ids.push_back(json::parse(line)["id"]);
    EXPECT_EQ(ids, c.ids);
  }
  for (const char* refused : {"--limit 0", "--limit -1", "--limit x", "--limit 99999999999"})
    EXPECT_EQ(station.history(refused).status, 2) << refused;
}

// The peak memory of `history options`, in KiB, its output thrown away.
long peak_kib(const StationRecord& station, std::vector<std::string> options) {
  options.insert(options.begin(), {KAVESH_CLI, "history"});
  std::vector<char*> argv;
  for (std::string& o : options) argv.push_back(o.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv("XDG_DATA_HOME", station.data().c_str(), 1);
    // The sanitizers' quarantine keeps freed memory for a while: kept small,
    // what stays is what the command holds.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=4").c_str(), 1);
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    execv(KAVESH_CLI, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage used{};
  if (child < 0 || wait4(child, &status, 0, &used) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return used.ru_maxrss;
}

// 200 000 events would take gigabytes held whole (each event's strings, its
// JSON, the text measured before printing); streamed, the document and the
// text need no more than for a thousand events, but for a few mebibytes of
// the database's own cache.
TEST(HistoryStream, ALargeRecordIsExportedInFlatMemory) {
  constexpr long SLACK_KIB = 24 * 1024;
  const StationRecord small(1000), large(200000);
  for (const char* form : {"--json", "--station=line1"}) {
    SCOPED_TRACE(form);
    const long base = peak_kib(small, {form}), peak = peak_kib(large, {form});
    ASSERT_GT(base, 0);
    EXPECT_LT(peak, base + SLACK_KIB) << "1000 events: " << base << " KiB, 200000 events: " << peak << " KiB";
  }
}

// A reader that goes away (history | head -1) ends the command at once and
// quietly: killed by the broken pipe, or, with that signal ignored, told by
// the write that failed.
TEST(HistoryStream, AReaderThatGoesAwayEndsItQuietly) {
  StationRecord station(50000);
  const struct {
    const char* name;
    const char* before;
    int status;
  } cases[] = {{"the broken pipe's signal", "", 128 + SIGPIPE}, {"the signal ignored", "trap \"\" PIPE;", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = std::string(c.before) + " XDG_DATA_HOME=" + station.data() + " " KAVESH_CLI +
                               " history | head -1; echo \"${PIPESTATUS[0]}\"";
    const auto run = test::run_program(station.temp(), "bash", "-c '" + script + "'");
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_TRUE(lines[0].starts_with("TIME ")) << lines[0];
    EXPECT_EQ(lines[1], std::to_string(c.status));
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace kavesh
