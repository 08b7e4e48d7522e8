// The station's worker, its devices' history and its settings, without a network.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "kavesh/model_defaults.h"
#include "production/record_view.h"
#include "station/commands.h"
#include "station/messages.h"
#include "station/station.h"
#include "tests/common/defaults_block.h"
#include "tests/common/environment.h"
#include "tests/common/temp_dir.h"

namespace kavesh {
namespace {

// A gate a job waits at until the test opens it.
class Gate {
 public:
  void open() {
    const std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

TEST(Station, OneJobAtATimeOnTheWorkerWithItsLibraryAndStopFlag) {
  station::MemorySettings settings;
  station::Station station(settings);
  Gate gate;
  std::atomic<bool> saw_stop{false};
  std::atomic<int> done{0};
  DeviceLibrary* used = nullptr;
  ASSERT_EQ(station.start(
                [&](DeviceLibrary& library, std::atomic<bool>& stop) {
                  used = &library;
                  gate.pass();
                  saw_stop = stop.load();
                },
                [&] { ++done; }),
            0);
  EXPECT_TRUE(station.busy());
  EXPECT_EQ(station.start([](DeviceLibrary&, std::atomic<bool>&) {}, [&] { ++done; }), EBUSY)
      << "a second job while one runs is refused, not queued";
  station.request_stop();
  gate.open();
  station.wait();
  EXPECT_FALSE(station.busy());
  EXPECT_TRUE(saw_stop) << "the job sees the stop asked for";
  EXPECT_EQ(done, 1);
  EXPECT_EQ(used, &station.library()) << "the station's own library, not the process-wide one";
  EXPECT_NE(used, &process_library());

  // The next job starts with the stop flag down again.
  ASSERT_EQ(station.start([&](DeviceLibrary&, std::atomic<bool>& stop) { saw_stop = stop.load(); },
                          [&] { ++done; }),
            0);
  station.wait();
  EXPECT_FALSE(saw_stop);
  EXPECT_EQ(done, 2);
}

TEST(Station, HistoryKeepsEachDevicesLastOutcome) {
  station::MemorySettings settings;
  station::Station station(settings);
  const MacAddress a{0x02, 0, 0, 0, 0, 1}, b{0x02, 0, 0, 0, 0, 2};
  EXPECT_FALSE(station.history(a));
  station::Attempt refused;
  refused.result = -1;
  refused.error = ERR_PASSWORD_MISMATCH;
  station.note(a, refused);
  station::Attempt written;
  written.result = 1;
  written.verified = true;
  station.note(a, written);
  station.note(b, refused);
  const auto last_a = station.history(a);
  ASSERT_TRUE(last_a);
  EXPECT_EQ(last_a->result, 1);
  EXPECT_EQ(last_a->verified, true);
  EXPECT_GT(last_a->when, 0);
  const auto last_b = station.history(b);
  ASSERT_TRUE(last_b);
  EXPECT_EQ(last_b->error, ERR_PASSWORD_MISMATCH);
  EXPECT_FALSE(last_b->verified);
  EXPECT_EQ(last_b->message, "Writing has failed.[password mismatch]");
}

TEST(Station, SettingsGoThroughTheFacesStore) {
  station::MemorySettings settings;
  station::Station station(settings);
  EXPECT_EQ(station.settings().value("ENV/VERIFY", "true"), "true");
  station.settings().set_value("ENV/VERIFY", "false");
  EXPECT_EQ(settings.value("ENV/VERIFY", "true"), "false");
}

// A name the record does not take, from the setting or the environment,
// keeps the station's record closed: nothing is written unrecorded, nor
// recorded under a name that draws forged lines; the operator hears why.
TEST(Station, ANameTheRecordDoesNotTakeKeepsTheRecordClosed) {
  test::TempDir data;
  const test::ScopedVariable data_folder(test::DATA_FOLDER_VARIABLE, data.path(""));
  const std::string refused[] = {"line1\n2026-12-16T08:00:00.000Z  line2  root  write", "line1\x1b[2J",
                                 "line1\r", "line\xff", std::string(record::STATION_NAME_LIMIT + 1, 'x')};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    for (const bool from_setting : {true, false}) {
      station::MemorySettings settings;
      if (from_setting) settings.set_value(station::STATION_SETTING, name);
      else test::set_variable("KAVESH_STATION", name.c_str());
      station::Station station(settings);
      EXPECT_EQ(station.local_record(), nullptr);
      EXPECT_NE(station.record_problem().find("station's name"), std::string::npos) << station.record_problem();
      EXPECT_EQ(station.record_problem().find_first_of("\n\r\x1b"), std::string::npos) << "said printable";
      test::unset_variable("KAVESH_STATION");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(data.path("kavesh"))) << "no record was made";
  station::MemorySettings settings;
  settings.set_value(station::STATION_SETTING, std::string(record::STATION_NAME_LIMIT, 'x'));
  station::Station station(settings);
  EXPECT_NE(station.local_record(), nullptr) << station.record_problem();
}

#ifndef _WIN32
// A host without a name (and no name configured) does not record its
// events under station '': the record stays closed until the station is
// named. Seen in a child with a host name of its own (Windows always has
// a computer name).
TEST(Station, AHostWithoutANameMustNameItsStation) {
  test::TempDir data;
  const test::ScopedVariable data_folder(test::DATA_FOLDER_VARIABLE, data.path(""));
  test::unset_variable("KAVESH_STATION");
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWUTS) != 0 || sethostname("", 0) != 0) _exit(77);
    station::MemorySettings settings;
    station::Station nameless(settings);
    const bool refused = nameless.local_record() == nullptr &&
                         nameless.record_problem().find("no name") != std::string::npos &&
                         nameless.record_problem().find("--station") != std::string::npos;
    settings.set_value(station::STATION_SETTING, "line1");
    station::Station named(settings);
    _exit(refused && named.local_record() != nullptr ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no host name of its own here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

// A write that cannot go out sends nothing, and each device says why, in the
// operator's language, with the problem's own words: a record that cannot
// be used, or a device's values that cannot be planned (never "cancelled").
TEST(Station, AWriteThatCannotGoOutSendsNothingAndEachDeviceSaysWhy) {
  struct Case {
    const char* name;
    const char* station_name;
    const char* value;
  };
  for (const Case& c : {Case{"a record that cannot be used", "line1\r", nullptr},
                        Case{"an address past the last one", "line1", "ip=255.255.255.255+"}}) {
    SCOPED_TRACE(c.name);
    test::TempDir data;
    const test::ScopedVariable data_folder(test::DATA_FOLDER_VARIABLE, data.path(""));
    station::MemorySettings settings;
    settings.set_value(station::STATION_SETTING, c.station_name);
    station::Station station(settings);
    const auto block = test::defaults_block(32, "never sent");
    std::ofstream(data.path("line.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    ASSERT_EQ(station.open_file(data.path("line.bin")), ENV_FILE_OK);
    std::vector<DeviceSummary> devices(2);
    devices[1].mac = {0x02, 0, 0, 0, 0, 2};
    std::vector<production::ValueSetting> values(c.value ? 1 : 0);
    std::string error;
    if (c.value) {
      ASSERT_TRUE(production::parse_value_setting(c.value, values[0], error)) << error;
    }
    std::vector<std::string> said;
    std::size_t written = 0;
    std::atomic<bool> stop{false};
    station::WriteHooks hooks;
    hooks.record_said = [&](const std::string& why) { said.push_back(why); };
    hooks.device_written = [&](const DeviceSummary&, const station::Attempt&) { ++written; };
    const auto outcomes = station::write_file(station, station.library(), devices, values, {}, stop, hooks);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(written, 0u);
    ASSERT_EQ(outcomes.size(), devices.size());
    for (const station::Attempt& a : outcomes) {
      EXPECT_EQ(station::outcome_of(a), station::Outcome::not_sent);
      for (const Language language : {Language::english, Language::korean}) {
        const std::string problem = station::outcome_problem(a, language);
        EXPECT_NE(problem.find(said[0]), std::string::npos) << problem;
        EXPECT_NE(problem, station::outcome_word(a, language)) << "says why, not the word again";
        EXPECT_EQ(problem.find(string_text(StringId::not_sent_stopped, language)), std::string::npos) << problem;
      }
    }
  }
}

}  // namespace
}  // namespace kavesh

namespace kavesh {
namespace {

// A device's details in the operator's language, the values lined up in one
// column however wide the labels' letters are; the command line's English
// as it always was.
TEST(Station, TheDetailsWordsFollowTheLanguageAndLineUp) {
  DeviceSummary row{};
  auto details = std::make_unique<DeviceDetails>();
  apply_model_defaults(32, false, details->env);
  const std::string english = production::device_view_text(row, *details);
  const std::string korean = production::device_view_text(row, *details, station::view_words(Language::korean));
  EXPECT_EQ(english.rfind("Device:      ", 0), 0u) << english;
  EXPECT_NE(english.find("\nCapabilities: none\n"), std::string::npos) << english;
  EXPECT_NE(english.find("\nComment:     "), std::string::npos) << english;
  EXPECT_EQ(korean.rfind("제품:        ", 0), 0u) << korean;  // 5 columns, 8 spaces
  EXPECT_NE(korean.find("\n보낸 곳:     "), std::string::npos) << korean;  // 8 columns, 5 spaces
  EXPECT_NE(korean.find("\n서브넷 마스크: "), std::string::npos) << korean;  // wider than the column: one space
  for (const char* english_word : {"Device:", "Sender:", "Comment:", "baud", "Capabilities:"})
    EXPECT_EQ(korean.find(english_word), std::string::npos) << english_word << "\n" << korean;
}

}  // namespace
}  // namespace kavesh
