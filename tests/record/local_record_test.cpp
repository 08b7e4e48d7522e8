// The station's own record on its own: what it keeps, what waits, what the
// line's questions find, and the texts and times it takes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "record/event.h"
#include "record/local_record.h"
#include "tests/common/temp_dir.h"

namespace kavesh {
namespace {

record::Event event(const std::string& id, const std::string& time, const std::string& mac, int result,
                    const std::string& station = "line1") {
  record::Event e;
  e.id = id;
  e.attempt_id = "a-" + id;
  e.time = time;
  e.mac = mac;
  e.station = station;
  e.operation = record::OPERATION_WRITE;
  e.result = result;
  e.verified = result == 1 ? std::optional<bool>(true) : std::nullopt;
  e.values = "comment=it's; \"x\"";
  e.duration_ms = 1234567890123;
  return e;
}

std::vector<std::string> ids_of(const std::vector<record::Event>& events) {
  std::vector<std::string> ids;
  for (const record::Event& e : events) ids.push_back(e.id);
  return ids;
}

class LocalRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(local_.open(path_, error_)) << error_;
    ASSERT_TRUE(local_.add_all({event("1", "2026-12-15T10:00:00.000Z", "02:00:00:00:00:01", 1),
                                event("2", "2026-12-16T08:00:00.000Z", "02:00:00:00:00:02", -1),
                                event("3", "2026-12-16T09:00:00.000Z", "02:00:00:00:00:01", -1, "line2"),
                                event("4", "2026-12-17T00:00:00.000Z", "02:00:00:00:00:01", 1, "line2")},
                               error_))
        << error_;
  }

  test::TempDir temp_;
  std::string path_ = temp_.path("deep/folder/record.sqlite3");
  record::LocalRecord local_;
  std::string error_;
};

TEST_F(LocalRecordTest, KeepsEveryFieldAsItWasGiven) {
  std::vector<record::Event> all;
  ASSERT_TRUE(local_.history({}, all, error_)) << error_;
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], event("1", "2026-12-15T10:00:00.000Z", "02:00:00:00:00:01", 1));
  EXPECT_EQ(all[1].verified, std::nullopt);
  // Opened again (another run), the events are there; a second event with
  // an id already kept is refused, not doubled.
  record::LocalRecord again;
  ASSERT_TRUE(again.open(path_, error_)) << error_;
  EXPECT_FALSE(again.add(all[0], error_));
  ASSERT_TRUE(again.history({}, all, error_));
  EXPECT_EQ(all.size(), 4u);
}

TEST_F(LocalRecordTest, AnswersTheLinesQuestions) {
  struct Case {
    const char* name;
    record::HistoryQuery query;
    std::vector<std::string> ids;
  };
  const auto query = [](std::string mac, std::string station, std::string since, std::string until, bool failed,
                        int last) { return record::HistoryQuery{mac, station, since, until, failed, last}; };
  const Case cases[] = {
      {"one device", query("02:00:00:00:00:01", "", "", "", false, 0), {"1", "3", "4"}},
      {"one station", query("", "line2", "", "", false, 0), {"3", "4"}},
      {"a day", query("", "", "2026-12-16T00:00:00.000Z", "2026-12-17T00:00:00.000Z", false, 0), {"2", "3"}},
      {"failures", query("", "", "", "", true, 0), {"2", "3"}},
      {"the newest two, oldest first", query("02:00:00:00:00:01", "", "", "", false, 2), {"3", "4"}},
      {"all at once", query("02:00:00:00:00:01", "line2", "2026-12-16T00:00:00.000Z", "", true, 5), {"3"}},
      {"nothing", query("02:00:00:00:00:09", "", "", "", false, 0), {}},
      {"SQL as a value", query("' OR '1'='1", "x'; DROP TABLE events; --", "", "", false, 0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<record::Event> found;
    ASSERT_TRUE(local_.history(c.query, found, error_)) << error_;
    EXPECT_EQ(ids_of(found), c.ids);
  }
}

TEST_F(LocalRecordTest, EventsWaitUntilThePlantTookThem) {
  EXPECT_EQ(local_.waiting_count(error_), 4);
  std::vector<record::Event> waiting;
  ASSERT_TRUE(local_.waiting(3, waiting, error_));
  EXPECT_EQ(ids_of(waiting), (std::vector<std::string>{"1", "2", "3"})) << "oldest first";
  ASSERT_TRUE(local_.taken({"1", "3"}, error_)) << error_;
  EXPECT_EQ(local_.waiting_count(error_), 2);
  ASSERT_TRUE(local_.waiting(10, waiting, error_));
  EXPECT_EQ(ids_of(waiting), (std::vector<std::string>{"2", "4"}));
  std::vector<record::Event> all;
  ASSERT_TRUE(local_.history({}, all, error_));
  EXPECT_EQ(all.size(), 4u) << "taken events stay in the station's record";

  // One the plant refused is set aside with its reason; the rest go on;
  // released, it waits again, last.
  ASSERT_TRUE(local_.hold({{"2", "refused: a reason"}}, error_)) << error_;
  ASSERT_TRUE(local_.waiting(10, waiting, error_));
  EXPECT_EQ(ids_of(waiting), (std::vector<std::string>{"4"}));
  std::vector<record::LocalRecord::Held> held;
  ASSERT_TRUE(local_.held(10, held, error_)) << error_;
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].event.id, "2");
  EXPECT_EQ(held[0].reason, "refused: a reason");
  EXPECT_EQ(local_.release_held(error_), 1) << error_;
  EXPECT_EQ(local_.held_count(error_), 0);
  ASSERT_TRUE(local_.waiting(10, waiting, error_));
  EXPECT_EQ(ids_of(waiting), (std::vector<std::string>{"4", "2"}));
}

TEST_F(LocalRecordTest, ARecordOfALaterVersionOrNoneAtAllIsRefused) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  record::LocalRecord later;
  EXPECT_FALSE(later.open(path_, error_));
  EXPECT_NE(error_.find("later version"), std::string::npos) << error_;
  const std::string not_a_database = temp_.path("text.sqlite3");
  std::FILE* f = std::fopen(not_a_database.c_str(), "w");
  std::fputs("this is not a database, only text that is long enough to be read as a header page", f);
  std::fclose(f);
  record::LocalRecord text;
  EXPECT_FALSE(text.open(not_a_database, error_));
  EXPECT_NE(error_.find(not_a_database), std::string::npos) << error_;
  record::LocalRecord in_a_file;
  EXPECT_FALSE(in_a_file.open(not_a_database + "/record.sqlite3", error_)) << "a folder that is a file";
}

TEST(LocalRecordAtOnce, ProgramsThatMakeTheRecordAtOnceAllKeepTheirEvents) {
  for (int round = 0; round < 5; ++round) {
    test::TempDir temp;
    const std::string path = temp.path("record.sqlite3");
    std::vector<std::thread> programs;
    std::atomic<int> kept{0};
    for (int p = 0; p < 6; ++p)
      programs.emplace_back([&, p] {
        record::LocalRecord local;
        std::string error;
        const bool opened = local.open(path, error);
        EXPECT_TRUE(opened) << error;
        if (opened && local.add(event(std::to_string(p), "2026-12-16T08:00:00.000Z", "02:00:00:00:00:01", 1), error))
          ++kept;
        EXPECT_EQ(error, "");
      });
    for (std::thread& t : programs) t.join();
    EXPECT_EQ(kept, 6);
  }
}

TEST(RecordTexts, EveryStoreCanKeepThem) {
  const struct {
    std::string given, kept;
  } cases[] = {
      {"plain; 'quoted' \"text\" -- DROP", "plain; 'quoted' \"text\" -- DROP"},
      {"\xEA\xB8\xB0\xEB\xA1\x9D", "\xEA\xB8\xB0\xEB\xA1\x9D"},  // Korean, kept
      {std::string("a\0b", 3),
       "a\xE2\x90\x80"
       "b"},
      {"\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // not UTF-8, and cut short
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // four bytes
  };
  for (const auto& c : cases) EXPECT_EQ(record::storable_text(c.given), c.kept);
}

// A text longer than the stores take is cut where a character starts, and
// says so; one within stays whole.
TEST(RecordTexts, LongTextsAreCutAtACharacter) {
  record::Event e;
  const std::string hangul = "\xEA\xB8\xB0";  // three bytes
  for (int k = 0; k < 3000; ++k) e.message += hangul;
  e.file = std::string(5000, 'f');
  e.operator_name = "line operator";
  record::make_storable(e);
  EXPECT_LE(e.message.size(), 4096u);
  EXPECT_EQ(record::storable_text(e.message), e.message) << "still well-formed";
  EXPECT_TRUE(e.message.ends_with("\xE2\x80\xA6")) << "the cut shown";
  EXPECT_EQ((e.message.size() - 3) % 3, 0u) << "whole characters";
  EXPECT_EQ(e.file.size(), 4096u);
  EXPECT_EQ(e.operator_name, "line operator");
}

TEST(RecordTexts, TimesAreReadInOneForm) {
  const struct {
    const char* given;
    const char* read;  // null: refused
  } cases[] = {
      {"2026-12-16", "2026-12-16T00:00:00.000Z"},
      {"2026-12-16T08:05", "2026-12-16T08:05:00.000Z"},
      {"2026-12-16 08:05:09Z", "2026-12-16T08:05:09.000Z"},
      {"2026-12-16T08:05:09.123Z", "2026-12-16T08:05:09.123Z"},
      {"2028-02-29", "2028-02-29T00:00:00.000Z"},
      {"2026-13-01", nullptr},
      {"2026-02-30", nullptr},
      {"2026-02-29", nullptr},
      {"2026-04-31", nullptr},
      {"0000-01-01", nullptr},
      {"2026-12-16T24:00", nullptr},
      {"16.12.2026", nullptr},
      {"2026-12-16T08", nullptr},
      {"2026-12-16'; --", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::string read;
    EXPECT_EQ(record::normalise_time(c.given, read), c.read != nullptr);
    EXPECT_EQ(read, c.read ? c.read : "");
  }
  std::string now;
  EXPECT_TRUE(record::normalise_time(record::utc_now_text(), now));
  EXPECT_EQ(now, now.substr(0, 24));
}

}  // namespace
}  // namespace kavesh
