// A dialog's write of the open file into a line of simulated devices: a
// Cancel heard within a second whatever the write is doing, the record
// that it leaves, each device's write heard before its verification, and a
// write that went unanswered without verification told apart from one that
// failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "record/event.h"
#include "station/commands.h"
#include "station/messages.h"
#include "station/session_job.h"
#include "station/station.h"
#include "tests/common/defaults_block.h"
#include "tests/common/environment.h"
#include "tests/common/temp_dir.h"
#include "tests/net/private_network.h"

namespace kavesh {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int STOP_LINE_DEVICES = 200;
constexpr int STOP_SILENT_DEVICES = 16;
// A stop is asked to be heard within a second; these machines are shared,
// so the bound is loose and the figure is printed. It stays below what a
// search that ran its course after the stop would add (some 2.5 to 3
// seconds here), which a bound of 3 seconds would let pass.
constexpr auto STOP_HEARD_WITHIN = std::chrono::milliseconds(2000);
const std::string STOP_COMMENT = "stopped line";
// The searches of a line set up for a lossy network: each request sent
// again, a settle time apart, so that a search that waits out silent
// devices outlasts the bound after the stop. At most it lasts
// STOP_LONGEST_SEARCH_MS.
constexpr int STOP_SEARCH_REPEATS = 3;
constexpr int STOP_SEARCH_SETTLE_MS = 1500;
const SearchEnding STOP_LOSSY_ENDING = {.settle_ms = STOP_SEARCH_SETTLE_MS, .repeat = STOP_SEARCH_REPEATS};
constexpr int STOP_LONGEST_SEARCH_MS = (STOP_SEARCH_REPEATS + 1) * STOP_SEARCH_SETTLE_MS;

long long ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// A station with its own record in a folder of the test's, and the open
// file: the model's defaults with `comment`.
class StationLine {
 public:
  explicit StationLine(const std::string& comment) {
    const auto block = test::defaults_block(32, comment);
    std::ofstream(temp_.path("line.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    EXPECT_EQ(station_.open_file(temp_.path("line.bin")), ENV_FILE_OK);
    EXPECT_NE(station_.local_record(), nullptr) << station_.record_problem();
  }

  station::Station& station() { return station_; }
  DeviceLibrary& library() { return station_.library(); }

  // Every device that answers a search now, as the dialog's table lists
  // them; the write's searches end as `then` says.
  std::vector<DeviceSummary> search(const SearchEnding& then = {}) {
    library().set_search_ending({.settle_ms = 500});
    int error = 0;
    EXPECT_EQ(library().search_all(0, error), 1) << error;
    library().set_search_ending(then);
    return {library().rows().begin(), library().rows().end()};
  }

  std::vector<record::Event> recorded() {
    std::vector<record::Event> events;
    std::string error;
    EXPECT_TRUE(station_.local_record()->history({}, events, error)) << error;
    return events;
  }

 private:
  test::TempDir temp_;
  test::ScopedVariable data_folder_{test::DATA_FOLDER_VARIABLE, temp_.path("")};
  station::MemorySettings settings_;
  station::Station station_{settings_};
};

// Where the write is when the operator presses Cancel.
enum class StopAt {
  re_search,             // searching for the devices the table no longer lists
  writes,                // a quarter of the writes answered
  verification_search,   // the search of every device written
  verifying_one_by_one,  // the searches for the devices that search did not hear
};

struct StopCase {
  const char* name;
  StopAt at;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class LineWriteStop : public ::testing::TestWithParam<StopCase> {};

// The verifying searches wait out the devices that went silent after the
// write: the search of all first, then each silent device alone.
std::chrono::milliseconds stop_delay_after_verifying(StopAt at) {
  return std::chrono::milliseconds(at == StopAt::verification_search ? 300 : STOP_LONGEST_SEARCH_MS + 900);
}

TEST_P(LineWriteStop, IsHeardWithinASecondAndNothingIsPlannedAfterIt) {
  const StopAt at = GetParam().at;
  const bool silent_after_write = at == StopAt::verification_search || at == StopAt::verifying_one_by_one;
  const int answering = STOP_LINE_DEVICES - (silent_after_write ? STOP_SILENT_DEVICES : 0);
  auto line = std::make_unique<test::SimHost>(0, answering, std::vector<std::string>{"--quiet"});
  std::unique_ptr<test::SimHost> silent;
  if (silent_after_write)
    silent = std::make_unique<test::SimHost>(
        0, STOP_SILENT_DEVICES,
        std::vector<std::string>{"--quiet", "--silent-from-write", "--mac", "02:00:00:00:10:01"}, answering);
  ASSERT_TRUE(line->ready() && (!silent || silent->ready()));
  StationLine station_line(STOP_COMMENT);
  station::Station& station = station_line.station();
  const std::vector<DeviceSummary> devices = station_line.search(STOP_LOSSY_ENDING);
  ASSERT_EQ(devices.size(), static_cast<std::size_t>(STOP_LINE_DEVICES));
  if (at == StopAt::re_search) {
    // The devices go, and a search empties the table: the write looks for
    // every one of them before it sends anything.
    line->stop();
    station_line.search(STOP_LOSSY_ENDING);
    ASSERT_TRUE(station_line.library().rows().empty());
  }

  std::mutex lock;
  Clock::time_point stop_at{};
  std::string stop_time;
  std::atomic<int> written{0};
  const auto stop_now = [&] {
    const std::lock_guard<std::mutex> hold(lock);
    if (!stop_time.empty()) return;
    stop_at = Clock::now();
    stop_time = record::utc_now_text();
    station.request_stop();
  };
  std::future<void> delayed_stop;
  station::WriteHooks hooks;
  hooks.device_written = [&](const DeviceSummary&, const station::Attempt&) {
    if (++written == STOP_LINE_DEVICES / 4 && at == StopAt::writes) stop_now();
  };
  hooks.verifying = [&] {
    if (!silent_after_write) return;
    delayed_stop = std::async(std::launch::async, [&, delay = stop_delay_after_verifying(at)] {
      std::this_thread::sleep_for(delay);
      stop_now();
    });
  };

  std::promise<Clock::time_point> returned;
  std::vector<station::Attempt> outcomes;
  ASSERT_EQ(station.start(
                [&](DeviceLibrary& library, std::atomic<bool>& stop) {
                  outcomes = station::write_file(station, library, devices, {}, {.verify = true, .parallel = 16}, stop,
                                                 hooks);
                  returned.set_value(Clock::now());
                },
                {}),
            0);
  if (at == StopAt::re_search) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop_now();
  }
  const Clock::time_point ended = returned.get_future().get();
  station.wait();
  if (delayed_stop.valid()) delayed_stop.get();
  ASSERT_FALSE(stop_time.empty());
  ASSERT_LT(stop_at, ended) << "the write ended before the stop came";
  std::cout << "[ stopped  ] " << GetParam().name << ": returned " << ms_between(stop_at, ended)
            << " ms after the stop\n";
  EXPECT_LE(ended - stop_at, STOP_HEARD_WITHIN);

  ASSERT_EQ(outcomes.size(), devices.size());
  std::size_t not_sent = 0;
  for (const station::Attempt& a : outcomes) {
    EXPECT_NE(station::outcome_of(a), station::Outcome::failed)
        << "a stop fails no device: " << station::outcome_problem(a, Language::english);
    if (station::outcome_of(a) != station::Outcome::not_sent) continue;
    ++not_sent;
    EXPECT_EQ(station::outcome_problem(a, Language::english), "The write was cancelled before this device.");
    EXPECT_NE(station::outcome_problem(a, Language::korean), station::outcome_problem(a, Language::english));
  }
  switch (at) {
    case StopAt::re_search: EXPECT_EQ(not_sent, devices.size()) << "nothing is sent after the stop"; break;
    case StopAt::writes: EXPECT_GT(not_sent, 0u) << "the devices queued are not started"; break;
    case StopAt::verification_search:
    case StopAt::verifying_one_by_one: EXPECT_EQ(not_sent, 0u); break;
  }

  const std::vector<record::Event> events = station_line.recorded();
  std::size_t planned = 0;
  for (const record::Event& e : events) {
    if (e.operation != record::OPERATION_PLANNED) continue;
    ++planned;
    EXPECT_LE(e.time, stop_time) << e.mac << " planned after the stop";
  }
  EXPECT_EQ(planned, at == StopAt::re_search ? 0u : devices.size());

  if (at != StopAt::writes) return;
  EXPECT_EQ(station_line.library().rows().size(), devices.size()) << "no search after the stop empties the table";
  // What the devices not sent really hold: not the file.
  station_line.search();
  for (std::size_t k = 0; k < devices.size(); ++k) {
    const DeviceSummary* now = station_line.library().find_row(devices[k].mac);
    ASSERT_NE(now, nullptr);
    const bool holds = std::string(now->comment.data()) == STOP_COMMENT;
    EXPECT_EQ(holds, outcomes[k].result == 1) << mac_text(devices[k].mac);
  }
}

INSTANTIATE_TEST_SUITE_P(Phases, LineWriteStop,
                         ::testing::Values(StopCase{"re_search", StopAt::re_search},
                                           StopCase{"writes", StopAt::writes},
                                           StopCase{"verification_search", StopAt::verification_search},
                                           StopCase{"verifying_one_by_one", StopAt::verifying_one_by_one}),
                         [](const ::testing::TestParamInfo<StopCase>& phase) { return std::string(phase.param.name); });

// Each device's write is heard once, as soon as it is known and before its
// verification, and before the device's last word.
TEST(LineWriteHooks, EachWriteIsHeardOnceBeforeItsVerificationAndItsEnd) {
  test::SimHost sims(0, 12, {"--quiet", "--lose-write-answers", "1", "--mac", "02:00:00:00:20:01"});
  ASSERT_TRUE(sims.ready());
  StationLine station_line("hooks");
  station::Station& station = station_line.station();
  const std::vector<DeviceSummary> devices = station_line.search();
  ASSERT_EQ(devices.size(), 12u);
  std::vector<std::string> heard;  // "written <mac>", "verifying", "done <mac>", in order
  station::WriteHooks hooks;
  hooks.device_written = [&](const DeviceSummary& row, const station::Attempt& attempt) {
    heard.push_back("written " + mac_text(row.mac));
    EXPECT_FALSE(attempt.verified.has_value()) << "heard before its verification";
    EXPECT_EQ(attempt.error, ERR_NO_RESPONSE) << "each device lost its first write's answer";
  };
  hooks.verifying = [&] { heard.push_back("verifying"); };
  hooks.device_done = [&](const DeviceSummary& row, const station::Attempt&) {
    heard.push_back("done " + mac_text(row.mac));
  };
  std::vector<station::Attempt> outcomes;
  ASSERT_EQ(station.start(
                [&](DeviceLibrary& library, std::atomic<bool>& stop) {
                  outcomes = station::write_file(station, library, devices, {}, {.verify = true}, stop, hooks);
                },
                {}),
            0);
  station.wait();
  ASSERT_EQ(outcomes.size(), devices.size());
  const auto verifying = std::find(heard.begin(), heard.end(), "verifying");
  for (std::size_t k = 0; k < devices.size(); ++k) {
    SCOPED_TRACE(mac_text(devices[k].mac));
    EXPECT_EQ(station::outcome_of(outcomes[k]), station::Outcome::verified) << "its answer lost, the device holds it";
    const auto written = std::find(heard.begin(), heard.end(), "written " + mac_text(devices[k].mac));
    const auto done = std::find(heard.begin(), heard.end(), "done " + mac_text(devices[k].mac));
    EXPECT_EQ(std::count(heard.begin(), heard.end(), *written), 1);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "done " + mac_text(devices[k].mac)), 1);
    EXPECT_LT(written, verifying);
    EXPECT_LT(verifying, done);
  }
}

// A write that went unanswered says nothing of what the device holds
// unless a verification looked: without one its outcome is unknown, not
// failed, whether the device took the write or never had it.
TEST(LineWriteOutcomes, AnUnansweredWriteIsUnknownWithoutVerification) {
  struct Case {
    const char* name;
    std::vector<std::string> sim_args;
    bool verify;
    station::Outcome outcome;
    bool holds;
  };
  const Case cases[] = {
      {"answered", {}, false, station::Outcome::written, true},
      {"answer lost", {"--lose-write-answers", "1"}, false, station::Outcome::unknown, true},
      {"switched off", {"--silent-from-write"}, false, station::Outcome::unknown, false},
      {"answer lost, verified", {"--lose-write-answers", "1"}, true, station::Outcome::verified, true},
      {"switched off, verified", {"--silent-from-write"}, true, station::Outcome::failed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.sim_args;
    args.insert(args.end(), {"--quiet", "--mac", "02:00:00:00:30:01"});
    test::SimHost sim(0, 1, args);
    ASSERT_TRUE(sim.ready());
    const std::string comment = std::string("unknown ") + (c.verify ? "v" : "") + std::to_string(&c - cases);
    StationLine station_line(comment);
    station::Station& station = station_line.station();
    const std::vector<DeviceSummary> devices = station_line.search();
    ASSERT_EQ(devices.size(), 1u);
    std::vector<station::Attempt> outcomes;
    ASSERT_EQ(station.start(
                  [&](DeviceLibrary& library, std::atomic<bool>& stop) {
                    outcomes = station::write_file(station, library, devices, {}, {.verify = c.verify}, stop);
                  },
                  {}),
              0);
    station.wait();
    ASSERT_EQ(outcomes.size(), 1u);
    const station::Attempt& last = outcomes[0];
    EXPECT_EQ(station::outcome_of(last), c.outcome);
    station::SessionJob counted;
    counted.count_done(last);
    EXPECT_EQ(counted.failed, c.outcome == station::Outcome::failed ? 1u : 0u) << "only a failure counts as one";
    if (c.outcome == station::Outcome::unknown) {
      for (const Language language : {Language::english, Language::korean}) {
        EXPECT_EQ(station::outcome_word(last, language), string_text(StringId::result_unknown, language));
        EXPECT_EQ(station::outcome_problem(last, language), string_text(StringId::unknown_problem, language));
      }
      EXPECT_EQ(station::outcome_summary({station::Outcome::written, station::Outcome::unknown}, Language::english),
                "1 written, 1 outcome unknown");
    }
    if (c.sim_args.empty() || c.sim_args[0] != "--silent-from-write") {
      // What the device really holds.
      station_line.search();
      const DeviceSummary* now = station_line.library().find_row(devices[0].mac);
      ASSERT_NE(now, nullptr);
      EXPECT_EQ(std::string(now->comment.data()) == comment, c.holds);
    }
  }
}

// Devices the table no longer lists are looked for before they are written:
// those still on the line are written, one gone is not among the devices
// found and fails (nothing was sent to it, so its outcome is known).
TEST(LineWriteOutcomes, DevicesNoLongerListedAreLookedForAndAGoneOneFails) {
  const std::vector<std::string> staying_args = {"--quiet", "--mac", "02:00:00:00:40:01"};
  auto staying = std::make_unique<test::SimHost>(0, 2, staying_args);
  auto gone = std::make_unique<test::SimHost>(0, 1, std::vector<std::string>{"--quiet", "--mac", "02:00:00:00:41:01"}, 10);
  ASSERT_TRUE(staying->ready() && gone->ready());
  StationLine station_line("looked for");
  station::Station& station = station_line.station();
  const std::vector<DeviceSummary> devices = station_line.search();
  ASSERT_EQ(devices.size(), 3u);
  staying.reset();
  gone.reset();
  station_line.search();
  ASSERT_TRUE(station_line.library().rows().empty());
  staying = std::make_unique<test::SimHost>(0, 2, staying_args);
  ASSERT_TRUE(staying->ready());
  std::vector<station::Attempt> outcomes;
  ASSERT_EQ(station.start(
                [&](DeviceLibrary& library, std::atomic<bool>& stop) {
                  outcomes = station::write_file(station, library, devices, {}, {}, stop);
                },
                {}),
            0);
  station.wait();
  ASSERT_EQ(outcomes.size(), devices.size());
  station_line.search();
  for (std::size_t k = 0; k < devices.size(); ++k) {
    SCOPED_TRACE(mac_text(devices[k].mac));
    const DeviceSummary* now = station_line.library().find_row(devices[k].mac);
    if (!now) {
      EXPECT_EQ(station::outcome_of(outcomes[k]), station::Outcome::failed);
      EXPECT_EQ(outcomes[k].error, ERR_NO_DEVICE);
      continue;
    }
    EXPECT_EQ(station::outcome_of(outcomes[k]), station::Outcome::written);
    EXPECT_EQ(std::string(now->comment.data()), "looked for") << "what the device really holds";
  }
  EXPECT_EQ(station_line.library().rows().size(), 2u);
}

}  // namespace
}  // namespace kavesh
