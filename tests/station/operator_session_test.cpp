// The operator session as both dialogs drive it, through a recording face:
// questions answered from a script, everything shown recorded, work posted
// to the "interface thread" (the test's own) and run when the test says.
// Each test on a floor of simulated devices in private namespaces; what the
// session reports is checked against what the devices hold.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "kavesh/clock.h"
#include "kavesh/env_writer.h"
#include "kavesh/model_defaults.h"
#include "station/messages.h"
#include "station/operator_session.h"
#include "tests/common/environment.h"
#include "tests/common/temp_dir.h"
#include "tests/common/scripted_answers.h"
#include "tests/net/private_network.h"

namespace kavesh {
namespace {

using station::AddressChoice;
using station::Notice;

// One object plays both the prompts and the view, so a test reads questions and display from the
// same place. The recorded members have no lock; prompts and view calls must therefore arrive on
// the test's own thread, either straight from a session call or from work that run_until runs.
// Only the posted queue is meant for other threads.
class RecordingFace : public station::OperatorPrompts, public station::OperatorView {
 public:
  // ---- the interface thread ----
  void post(std::function<void()> work) {
    // The worker may post while the test thread is taking work out, so the queue is changed under
    // the lock, and the notify wakes a run_until that is asleep on an empty queue.
    const std::lock_guard<std::mutex> hold(lock_);
    posted_.push_back(std::move(work));
    arrived_.notify_all();
  }
  // Runs posted work until `done` holds; false when `limit_ms` passed first.
  bool run_until(const std::function<bool()>& done, int limit_ms = 60000) {
    // The deadline is fixed once, so each wait gets what is left of it and not a fresh limit. It
    // matters only while the queue is empty: work already queued is still run after the time has
    // passed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done()) {
      // Work is moved out under the lock but run after it is released. Posted work may itself
      // post, and the mutex is not recursive, so running it inside the block could deadlock.
      std::function<void()> work;
      {
        std::unique_lock<std::mutex> hold(lock_);
        if (arrived_.wait_until(hold, end, [this] { return !posted_.empty(); })) {
          work = std::move(posted_.front());
          posted_.pop_front();
        }
      }
      // An empty function here means the wait ran out with nothing posted. The condition is asked
      // once more, since it may have become true during the wait without any post.
      if (!work) return done();
      work();
    }
    return true;
  }
  std::size_t waiting() {
    const std::lock_guard<std::mutex> hold(lock_);
    return posted_.size();
  }

  // ---- OperatorPrompts ----
  bool ask(const std::string& question) override { return script.answer(question); }
  void tell(const std::string& text, Notice notice) override { told.push_back({text, notice}); }
  std::string choose_file_to_open(const std::vector<station::FileFilter>& filters, const std::string&) override {
    open_filters = filters;
    return open_choice;
  }
  std::string choose_file_to_save(const std::vector<station::FileFilter>&, const std::string& proposed) override {
    proposed_save = proposed;
    return save_choice;
  }
  AddressChoice choose_addresses(const station::AddressQuestion& question) override {
    address_questions.push_back(question);
    // With the script used up, a default choice is returned, because front() on an empty deque is
    // undefined behaviour.
    if (address_choices.empty()) return {};
    const AddressChoice choice = address_choices.front();
    address_choices.pop_front();
    return choice;
  }
  void show_results(const station::Results& shown,
                    const std::function<void(const std::vector<MacAddress>&)>&) override {
    results = shown;
  }
  void show_details(const std::string& title, const std::string& text) override { details.push_back(title + "\n" + text); }

  // ---- OperatorView ----
  void show_path(const std::string& shown) override { path = shown; }
  void show_product(const std::string& shown) override { product = shown; }
  void show_rows(const std::vector<station::DeviceRow>& shown) override { rows = shown; }
  void show_row(std::size_t index, const station::DeviceRow& row) override {
    // A gtest ASSERT returns from this function alone: an index past the table is recorded as a
    // failure and the write below is skipped, while the test itself goes on.
    ASSERT_LT(index, rows.size());
    rows[index] = row;
  }
  void add_log_line(const std::string& line) override { log.push_back(line); }
  void show_progress(const station::ProgressState& progress) override { progresses.push_back(progress); }
  void end_progress() override { ++progress_ends; }
  void set_busy(bool on) override { busy = on; }
  void select_devices(const std::vector<MacAddress>& macs) override { selected = macs; }
  void focus(station::Field field) override { focused = field; }
  void close_window() override { closed = true; }
  void show_line(const station::LineBoard& board) override { boards.push_back(board); }
  void end_line() override { ++line_ends; }
  void sound(station::Verdict verdict) override { sounds.push_back(verdict); }

  // The script.
  test::ScriptedAnswers script;
  std::deque<AddressChoice> address_choices;
  std::string open_choice;
  std::string save_choice;
  // What was asked and shown.
  std::vector<std::pair<std::string, Notice>> told;
  std::vector<station::FileFilter> open_filters;
  std::string proposed_save;
  std::vector<station::AddressQuestion> address_questions;
  // Optional so that a test can tell results never shown from results shown empty; tests that
  // write more than once reset it in between.
  std::optional<station::Results> results;
  std::vector<std::string> details;
  std::string path;
  std::string product;
  std::vector<station::DeviceRow> rows;
  std::vector<std::string> log;
  std::vector<station::ProgressState> progresses;
  int progress_ends = 0;
  bool busy = false;
  std::vector<MacAddress> selected;
  std::optional<station::Field> focused;
  bool closed = false;
  std::vector<station::LineBoard> boards;
  int line_ends = 0;
  std::vector<station::Verdict> sounds;

 private:
  // Guards posted_ and nothing else.
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> posted_;
};

// A model-32 environment as a bare .bin file, with a comment and the
// address it gives (none when empty).
std::string environment_file(const std::filesystem::path& folder, const std::string& name, const std::string& comment,
                             const std::string& address = "") {
  auto record = std::make_unique<EnvRecord>();
  apply_model_defaults(32, false, *record);
  // The defaults may leave text in the comment field, so it is zeroed first and a shorter comment
  // is not followed by old letters. The copy has no bound check: a comment must fit the field,
  // with room for a final zero, since held_by_devices reads it as a C string.
  std::fill(record->comment.begin(), record->comment.end(), '\0');
  std::copy(comment.begin(), comment.end(), record->comment.begin());
  platform::Ipv4Octets octets{};
  // Without an address the octets stay zero, so the record gives 0.0.0.0. The parse result is not
  // looked at, so callers must pass a well-formed dotted address.
  if (!address.empty()) platform::parse_dotted(address, octets);
  std::copy(octets.begin(), octets.end(), record->local_ip.begin());
  std::vector<std::uint8_t> block(env_writer_max_block());
  // The block starts at the largest size the writer may need and is then cut to the length the
  // encoder returns, so the file holds no trailing padding from the buffer.
  block.resize(encode_env_record(*record, {}, block));
  const std::string path = (folder / name).string();
  // The stream is a temporary, closed at the end of this statement, so the file is complete on
  // disk before its path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block.data()),
                                              static_cast<std::streamsize>(block.size()));
  return path;
}

// What a device holds, as a search of its own (not the session's) reads it.
struct Held {
  std::string comment;
  std::string address;  // the address its environment gives
};

// Reads through the process-wide library, which is a different object from the session's, so a
// mistake in the session's own rows cannot confirm itself. A search that fails gives an empty map,
// and a device whose details cannot be read is left out, so at() throws for it.
std::map<MacAddress, Held> held_by_devices() {
  DeviceLibrary& library = process_library();
  library.set_search_ending({.settle_ms = 500});
  int error = 0;
  std::map<MacAddress, Held> held;
  if (library.search_all(0, error) != 1) return held;
  // One buffer serves all rows; the strings in Held are copies, so the next read does not disturb
  // them.
  auto details = std::make_unique<DeviceDetails>();
  for (const DeviceSummary& row : library.rows())
    if (library.details(row, *details))
      held[row.mac] = {reinterpret_cast<const char*>(details->env.comment.data()),
                       platform::dotted(details->env.local_ip)};
  library.set_search_ending({});
  return held;
}

// Member order matters. The data folder variable is built from folder_, so folder_ comes first,
// and the session is handed settings_ and face_, so it is declared last and goes first. TearDown
// also resets it explicitly while everything it uses is still alive.
class OperatorSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.set_value(station::VERIFY_SETTING, "true");
    // The face is passed twice, once as prompts and once as view. Work goes through post and is
    // not run on the spot, so nothing the worker reports is shown until a test calls run_until.
    session_ = std::make_unique<station::OperatorSession>(
        settings_, face_, face_, [this](std::function<void()> work) { face_.post(std::move(work)); },
        Language::english);
    session_->station().library().set_search_ending({.settle_ms = 500});
  }
  void TearDown() override { session_.reset(); }

  // Waits by running the posted work. Simply sleeping until busy() turns false would leave that
  // work unrun and the recorded results missing.
  bool job_over(int limit_ms = 60000) {
    return face_.run_until([this] { return !session_->busy(); }, limit_ms);
  }
  // The ASSERT leaves only this helper, so tests that depend on the search check the number of
  // rows themselves afterwards.
  void search_all() {
    session_->search({});
    ASSERT_TRUE(job_over());
  }
  // Indexes in table order: five rows give 0, 1, 2, 3, 4.
  std::vector<std::size_t> all_rows() const {
    std::vector<std::size_t> rows(session_->rows().size());
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k] = k;
    return rows;
  }
  std::string told_text() const {
    std::string text;
    for (const auto& [said, notice] : face_.told) text += said + "\n";
    return text;
  }

  test::TempDir folder_;
  test::ScopedVariable data_folder_{test::DATA_FOLDER_VARIABLE, (folder_.dir() / "data").string()};
  station::MemorySettings settings_;
  RecordingFace face_;
  std::unique_ptr<station::OperatorSession> session_;
};

// Open, search, write with verification, details: what the session shows
// is what the devices hold, and the progress counts as it goes.
TEST_F(OperatorSessionTest, AWriteOfSeveralIsCountedAsItGoesAndIsWhatTheDevicesHold) {
  test::Lab lab;
  // Three devices here and two on the next line make the five that the counts below expect.
  test::SimProcess& line1 = lab.add_devices(1, "198.18.1.10", 24, 3, {"--mac", "02:00:00:01:00:01", "--comment", "old"});
  test::SimProcess& line2 = lab.add_devices(2, "198.18.2.10", 24, 2, {"--mac", "02:00:00:02:00:01", "--comment", "old"});
  ASSERT_TRUE(line1.ready() && line2.ready());
  const std::string file = environment_file(folder_.dir(), "floor.bin", "floor 5");
  face_.open_choice = file;
  // An empty path makes the session ask for a file, and the face answers with open_choice; the
  // path shown must then be that file.
  session_->open("");
  EXPECT_EQ(face_.path, file);
  EXPECT_FALSE(face_.product.empty());
  search_all();
  ASSERT_EQ(face_.rows.size(), 5u);
  face_.script.answers = {true};
  session_->write(file, all_rows(), true);
  // No posted work has run yet, so the busy state must have been shown by the write call itself.
  EXPECT_TRUE(face_.busy);
  ASSERT_TRUE(job_over());
  EXPECT_FALSE(face_.busy);
  ASSERT_EQ(face_.script.asked.size(), 1u);
  EXPECT_TRUE(face_.address_questions.empty()) << "the file gives no address: nothing to choose";
  ASSERT_TRUE(face_.results);
  EXPECT_EQ(face_.results->summary, "5 written and verified");
  const std::map<MacAddress, Held> held = held_by_devices();
  // The size is asserted before the loop, because a missing device would make at() throw in place
  // of giving a readable failure.
  ASSERT_EQ(held.size(), 5u);
  for (const station::ResultRow& row : face_.results->rows) {
    EXPECT_EQ(row.outcome, station::Outcome::verified) << row.device;
    EXPECT_EQ(held.at(row.mac).comment, "floor 5") << "reported verified, and the device holds it";
  }
  for (const station::DeviceRow& row : face_.rows) EXPECT_NE(row.status.find("Written and verified"), std::string::npos);
  // Progress: the last count says every device, and the counts never went back.
  std::size_t shown_done = 0;
  for (const station::ProgressState& p : face_.progresses) {
    // Other steps report progress too, so entries without this text are passed over. For the rest,
    // stoul reads the leading digits and stops at the space: "3 of 5 written" gives 3.
    if (p.detail.find(" of 5 written") == std::string::npos) continue;
    const std::size_t done = std::stoul(p.detail);
    EXPECT_GE(done, shown_done) << p.detail;
    shown_done = done;
  }
  EXPECT_EQ(shown_done, 5u);
  EXPECT_EQ(face_.progresses.back().permille, 1000) << face_.progresses.back().detail;
  // Details work for every row the table lists, listed by the last search or not.
  for (std::size_t k = 0; k < face_.rows.size(); ++k) {
    // Each request is waited for before the next, since the station runs one job at a time and
    // refuses a second.
    session_->details({k});
    ASSERT_TRUE(job_over());
  }
  EXPECT_EQ(face_.details.size(), 5u) << told_text();
  for (const std::string& shown : face_.details) EXPECT_NE(shown.find("floor 5"), std::string::npos) << shown;
}

// One fixed address into several devices is not written after a plain Yes:
// the operator counts addresses up from a first one (in hardware-address
// order), or writes the same one knowingly, or nothing is sent.
TEST_F(OperatorSessionTest, OneFixedAddressIntoSeveralDevicesIsChosenKnowingly) {
  test::Lab lab;
  test::SimProcess& line1 = lab.add_devices(1, "198.18.1.10", 24, 3, {"--mac", "02:00:00:01:00:01", "--comment", "old"});
  ASSERT_TRUE(line1.ready());
  const std::string file = environment_file(folder_.dir(), "fixed.bin", "fixed", "198.18.1.77");
  search_all();
  ASSERT_EQ(face_.rows.size(), 3u);
  // Cancel; then a first address that cannot be, and cancel.
  face_.address_choices = {{AddressChoice::Kind::cancel, ""},
                           {AddressChoice::Kind::counted, "198.18.1.254"},
                           {AddressChoice::Kind::cancel, ""}};
  // Neither Yes may be used by the two cancelled writes; a write that went past its address choice
  // would leave its question in asked. They stay for the counted write below, which sets no
  // answers of its own.
  face_.script.answers = {true, true};
  session_->write(file, all_rows(), true);
  session_->write(file, all_rows(), true);
  EXPECT_FALSE(session_->busy());
  EXPECT_TRUE(face_.script.asked.empty()) << "no write question after a cancelled choice";
  ASSERT_EQ(face_.address_questions.size(), 3u);
  EXPECT_NE(face_.address_questions[0].text.find("198.18.1.77"), std::string::npos);
  EXPECT_EQ(face_.address_questions[0].proposed_first, "198.18.1.77");
  EXPECT_NE(told_text().find("198.18.1.254 cannot be the first of 3 addresses"), std::string::npos) << told_text();
  for (const auto& [mac, held] : held_by_devices()) EXPECT_EQ(held.comment, "old") << "nothing was sent";

  // Counted: each device its own, in hardware-address order.
  face_.address_choices = {{AddressChoice::Kind::counted, " 198.18.1.100 "}};
  // The rows are given as 2, 0, 1 on purpose, so addresses handed out in selection order would
  // come out shuffled. The spaces around the typed address must not matter either.
  session_->write(file, {2, 0, 1}, true);
  ASSERT_TRUE(job_over());
  ASSERT_TRUE(face_.results) << told_text();
  EXPECT_EQ(face_.results->summary, "3 written and verified");
  const std::map<MacAddress, Held> held = held_by_devices();
  std::vector<std::string> addresses;
  // The map is ordered by hardware address, so this list comes out in that order and can be
  // compared directly with .100, .101, .102.
  for (const auto& [mac, device] : held) addresses.push_back(device.address);
  EXPECT_EQ(addresses, (std::vector<std::string>{"198.18.1.100", "198.18.1.101", "198.18.1.102"}));

  // The same address, knowingly.
  search_all();
  face_.address_choices = {{AddressChoice::Kind::same, ""}};
  face_.script.answers = {true};
  // Cleared so that the assertion after the job cannot be met by the results of the counted write.
  face_.results.reset();
  session_->write(file, all_rows(), true);
  ASSERT_TRUE(job_over());
  ASSERT_TRUE(face_.results);
  for (const auto& [mac, device] : held_by_devices()) EXPECT_EQ(device.address, "198.18.1.77");
}

// Every refusal before a write sends nothing and says why.
TEST_F(OperatorSessionTest, ChecksBeforeAWriteSendNothingAndSayWhy) {
  test::SimHost sim(1, 2, {"--mac", "02:00:00:05:00:01", "--comment", "old"});
  ASSERT_TRUE(sim.ready());
  const std::string file = environment_file(folder_.dir(), "good.bin", "new");
  const std::string other = (folder_.dir() / "other.bin").string();
  {
    // environment_file writes model 32 only, so the block for a different model is built here by
    // hand.
    auto record = std::make_unique<EnvRecord>();
    apply_model_defaults(33, false, *record);
    std::vector<std::uint8_t> block(env_writer_max_block());
    block.resize(encode_env_record(*record, {}, block));
    std::ofstream(other, std::ios::binary).write(reinterpret_cast<const char*>(block.data()),
                                                 static_cast<std::streamsize>(block.size()));
  }
  search_all();
  ASSERT_EQ(face_.rows.size(), 2u);
  // An empty said means no fixed wording is checked: it is enough that the operator was told
  // something or asked something.
  const struct {
    const char* name;
    std::string path;
    std::vector<std::size_t> rows;
    const char* said;
  } cases[] = {
      {"no file", "", {0}, "Open environment variable file."},
      {"no device", file, {}, ""},
      {"a file that is not there", (folder_.dir() / "missing.bin").string(), {0}, "No such file"},
      {"another product", other, {0, 1}, "is for XKB-R72: nothing was written"},
      {"the question answered No", file, {0, 1}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    face_.told.clear();
    face_.script.asked.clear();
    face_.script.answers = {false};
    session_->write(c.path, c.rows, true);
    // A refused write starts no job, so this holds straight after the call, without running posted
    // work.
    EXPECT_FALSE(session_->busy());
    if (*c.said) {
      EXPECT_NE(told_text().find(c.said), std::string::npos) << told_text();
    } else {
      EXPECT_TRUE(!face_.told.empty() || !face_.script.asked.empty());
    }
  }
  for (const auto& [mac, held] : held_by_devices()) EXPECT_EQ(held.comment, "old") << "nothing was sent";
}

// A device that refuses for its password: the operator hears what to do.
TEST_F(OperatorSessionTest, APasswordTheDialogDoesNotSendIsExplained) {
  test::SimHost sim(1, 1, {"--mac", "02:00:00:06:00:01", "--comment", "old", "--password", "s3cret"});
  ASSERT_TRUE(sim.ready());
  const std::string file = environment_file(folder_.dir(), "good.bin", "new");
  search_all();
  face_.script.answers = {true};
  session_->write(file, {0}, false);
  ASSERT_TRUE(job_over());
  // Asserted first because back() on an empty vector is undefined.
  ASSERT_FALSE(face_.told.empty());
  EXPECT_EQ(face_.told.back().second, Notice::error);
  EXPECT_NE(face_.told.back().first.find("--password-file"), std::string::npos) << face_.told.back().first;
}

// Cancel, and closing the window, stop a write of many within a second;
// the rows and the results say what became of each device.
TEST_F(OperatorSessionTest, CancelAndClosingStopAWriteOfManySoon) {
  // The many devices and the delay keep the write going long enough for a stop to find some still
  // unsent, which the count below 60 checks.
  test::SimHost sim(1, 60, {"--mac", "02:00:00:07:00:01", "--comment", "old", "--delay-ms", "300"});
  ASSERT_TRUE(sim.ready());
  const std::string file = environment_file(folder_.dir(), "many.bin", "new");
  search_all();
  ASSERT_EQ(face_.rows.size(), 60u);
  // Cancel goes first because its checks expect unsent devices to hold "old"; a stopped write
  // leaves some holding "new", so the order cannot be turned round. The closing pass looks at no
  // device.
  for (const bool by_closing : {false, true}) {
    SCOPED_TRACE(by_closing ? "closing" : "cancel");
    face_.results.reset();
    // Closing during a job asks a question of its own, so that pass needs a second Yes after the
    // one for the write.
    face_.script.answers = by_closing ? std::deque<bool>{true, true} : std::deque<bool>{true};
    session_->write(file, all_rows(), false);
    ASSERT_TRUE(face_.run_until([this] {
      // rfind with position 0 tests for a prefix, so "10 of 60" is not taken for "0 of 60".
      return !face_.progresses.empty() && face_.progresses.back().detail.rfind("0 of", 0) != 0;
    }));
    const auto asked = std::chrono::steady_clock::now();
    if (by_closing) EXPECT_TRUE(session_->close());
    else session_->cancel();
    // Checked before more posted work runs, so the call itself must have shown the cancelling
    // state.
    EXPECT_TRUE(face_.progresses.back().cancelling);
    // The wait is longer than the 3000 ms allowed below, so a slow stop fails with its measured
    // time and not just as a timeout.
    ASSERT_TRUE(job_over(10000));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    std::printf("stopped %lld ms after it was asked\n", static_cast<long long>(took.count()));
    EXPECT_LT(took.count(), 3000);
    if (by_closing) {
      EXPECT_TRUE(face_.closed) << "the window goes once the job has ended";
      EXPECT_FALSE(face_.results) << "nothing more is shown to an operator who left";
      continue;
    }
    ASSERT_TRUE(face_.results);
    std::size_t sent = 0;
    const std::map<MacAddress, Held> held = held_by_devices();
    for (const station::ResultRow& row : face_.results->rows) {
      // The comparison adds 1 for any outcome but not_sent. Outcomes other than written and
      // not_sent are counted, but nothing is claimed about what those devices hold.
      sent += row.outcome != station::Outcome::not_sent;
      if (row.outcome == station::Outcome::written) {
        EXPECT_EQ(held.at(row.mac).comment, "new");
      }
      if (row.outcome == station::Outcome::not_sent) {
        EXPECT_EQ(held.at(row.mac).comment, "old") << "not sent, and the device holds what it held";
        EXPECT_FALSE(row.problem.empty());
      }
    }
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, 60u) << "the cancel stopped the write";
  }
}

// The session goes while a job runs (the window destroyed mid-write): the
// worker is stopped and joined first, and work it posted does nothing.
TEST_F(OperatorSessionTest, ASessionDestroyedMidJobLeavesNothingBehind) {
  test::SimHost sim(1, 30, {"--mac", "02:00:00:08:00:01", "--comment", "old", "--delay-ms", "200"});
  ASSERT_TRUE(sim.ready());
  const std::string file = environment_file(folder_.dir(), "many.bin", "new");
  search_all();
  face_.script.answers = {true};
  session_->write(file, all_rows(), true);
  // run_until asks its condition before taking work, so it returns with at least one item still
  // queued. The session is then destroyed with work of its own waiting, which is the case under
  // test.
  ASSERT_TRUE(face_.run_until([this] { return face_.waiting() > 0; }, 10000));
  session_.reset();
  const std::size_t rows_before = face_.rows.size();
  const std::size_t log_before = face_.log.size();
  // The condition is never true, so this runs whatever was left and then waits out the 500 ms; its
  // false result is expected and not checked.
  face_.run_until([] { return false; }, 500);
  EXPECT_EQ(face_.waiting(), 0u);
  EXPECT_EQ(face_.log.size(), log_before) << "posted work of a session that is gone does nothing";
  EXPECT_EQ(face_.rows.size(), rows_before);
}

// A dropped file is opened as the open command opens it; the search boxes
// say what to type; a device missing among those that answer is named so.
TEST_F(OperatorSessionTest, DropsAndTypedSearchesSayWhatIsWrong) {
  test::SimHost sim(1, 2, {"--mac", "02:00:00:09:00:01"});
  ASSERT_TRUE(sim.ready());
  const std::string file = environment_file(folder_.dir(), "drop.bin", "dropped");
  // Neither this file nor gone.kfg is created. The first must be refused for its kind, while the
  // second has an accepted ending and gets as far as being looked for.
  session_->drop({(folder_.dir() / "notes.txt").string()});
  EXPECT_NE(told_text().find("Only an environment file"), std::string::npos);
  session_->drop({(folder_.dir() / "gone.kfg").string()});
  EXPECT_NE(told_text().find("No such file"), std::string::npos) << told_text();
  session_->drop({file});
  EXPECT_EQ(face_.path, file);
  EXPECT_FALSE(face_.product.empty()) << "the dropped file is opened, not only shown";

  face_.told.clear();
  // The port is typed with the letter O in place of zeros, so it is not a number. The next search
  // has an unfinished address and an empty port, and the focus moves to the address, so an empty
  // port is no error.
  session_->search({.by_address = true, .host = "198.18.1.2", .port = "5OOO5", .interface_address = ""});
  EXPECT_EQ(face_.focused, station::Field::port);
  session_->search({.by_address = true, .host = "198.18.1.", .port = "", .interface_address = ""});
  EXPECT_EQ(face_.focused, station::Field::address);
  EXPECT_EQ(face_.told.size(), 2u);
  EXPECT_FALSE(session_->busy()) << "nothing searched for a typing error";
  session_->search({.by_address = true, .host = "198.18.1.200", .port = "", .interface_address = ""});
  ASSERT_TRUE(job_over());
  EXPECT_NE(told_text().find("No device at 198.18.1.200 among the 2 that answered"), std::string::npos)
      << told_text();
  // The two devices that did answer are not listed in place of the one asked for.
  EXPECT_TRUE(face_.rows.empty());
}

// The log is saved whole or the operator hears why; every text the session
// shows is in the operator's language, and every mark of a text is filled.
TEST_F(OperatorSessionTest, SavingTheLogAndTextsInTheOperatorsLanguage) {
  face_.save_choice = folder_.dir().string();  // a folder
  session_->save_log();
  // Exactly one message for the failed save, and it must name the path that could not be written.
  ASSERT_EQ(face_.told.size(), 1u);
  EXPECT_EQ(face_.told.back().second, Notice::error);
  EXPECT_NE(face_.told.back().first.find(face_.save_choice), std::string::npos) << face_.told.back().first;
  face_.save_choice = (folder_.dir() / "log.jsonl").string();
  session_->save_log();
  EXPECT_TRUE(std::filesystem::exists(face_.save_choice));
  EXPECT_EQ(face_.told.back().second, Notice::information);

  RecordingFace korean;
  station::MemorySettings settings;
  station::OperatorSession session(settings, korean, korean, [&](std::function<void()> w) { korean.post(std::move(w)); },
                                   Language::korean);
  // Both calls are refused at once, the write for its empty path, so the messages are there
  // without running posted work.
  session.write("", {0}, true);
  session.convert("x.kfg");
  ASSERT_EQ(korean.told.size(), 2u);
  for (const auto& [said, notice] : korean.told)
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << said;
  // %1 is filled both times. The "%1" that arrives inside the second value is left alone, so
  // inserted text is not filled again. In "%2%%3" the lone percent sign stays and %3 becomes c,
  // giving "b%1%c".
  EXPECT_EQ(station::fill_text("%1 and %1, %2%%3", {"a", "b%1", "c"}), "a and a, b%1%c");
}

// Line mode: the devices plugged in are written each with its own address,
// each verdict shown large with a sound, and Stop ends the line.
TEST_F(OperatorSessionTest, LineModeWritesEachDevicePluggedInAndSaysEachVerdict) {
  test::Lab lab;
  const std::string script = (folder_.dir() / "plugs").string();
  // The two devices appear one after the other, at 300 and at 1500, so the line has to notice a
  // newcomer while it is already running.
  std::ofstream(script) << "300 appear 02:00:00:01:00:01\n1500 appear 02:00:00:01:00:02\n";
  test::SimProcess& fresh = lab.add_devices(1, "198.18.1.10", 24, 2, {"--mac", "02:00:00:01:00:01", "--plug-script", script});
  test::SimProcess& other = lab.add_devices(1, "198.18.1.20", 24, 1, {"--mac", "02:00:00:01:00:20", "--comment", "other"});
  ASSERT_TRUE(fresh.ready() && other.ready());
  const std::string file = environment_file(folder_.dir(), "line.bin", "line 9", "198.18.1.5");
  face_.address_choices = {{AddressChoice::Kind::counted, "not an address"},
                           {AddressChoice::Kind::counted, "198.18.1.100"}};
  session_->start_line(file);
  // The address question is settled inside start_line, before the job: the unusable text brings it
  // up again, and the second answer is taken.
  ASSERT_EQ(face_.address_questions.size(), 2u) << "asked again after an address that is none";
  EXPECT_NE(face_.address_questions[0].text.find("198.18.1.5"), std::string::npos);
  ASSERT_TRUE(face_.busy);
  // A line does not end by itself, so the test waits for three sounds, one for each device's
  // verdict, and not for the job to be over.
  ASSERT_TRUE(face_.run_until([this] { return face_.sounds.size() >= 3; }));
  // A copy, because boards may grow and move its elements while later work runs.
  const station::LineBoard board = face_.boards.back();
  ASSERT_EQ(board.rows.size(), 3u);
  EXPECT_TRUE(board.any);
  EXPECT_EQ(board.rows.front().verdict, board.verdict) << "the newest first";
  std::map<std::string, std::string> verdicts;
  for (const station::LineRow& row : board.rows) verdicts[row.mac] = row.verdict + " " + row.address;
  // Indexing a label that is not there gives an empty string, so a missing device fails the
  // comparison and does not throw.
  EXPECT_EQ(verdicts[station::mac_label({2, 0, 0, 1, 0, 1})], "PASS 198.18.1.100");
  EXPECT_EQ(verdicts[station::mac_label({2, 0, 0, 1, 0, 2})], "PASS 198.18.1.101");
  // Only the start is compared, as the address follows the word.
  EXPECT_EQ(verdicts[station::mac_label({2, 0, 0, 1, 0, 0x20})].rfind("SKIPPED", 0), 0u);
  EXPECT_EQ(std::count(face_.sounds.begin(), face_.sounds.end(), station::Verdict::pass), 2);
  EXPECT_NE(board.counts.find("2 passed, 0 failed, 1 skipped"), std::string::npos) << board.counts;
  session_->cancel();
  ASSERT_TRUE(job_over(20000)) << "Stop ends the line";
  EXPECT_EQ(face_.line_ends, 1);
  // This test makes no search beforehand, so any entry here would come from the line itself.
  EXPECT_TRUE(face_.progresses.empty()) << "Line mode shows no progress window";
  const auto held = held_by_devices();
  EXPECT_EQ(held.at({2, 0, 0, 1, 0, 1}).address, "198.18.1.100");
  EXPECT_EQ(held.at({2, 0, 0, 1, 0, 2}).comment, "line 9");
  EXPECT_EQ(held.at({2, 0, 0, 1, 0, 0x20}).comment, "other") << "never written";
}

}  // namespace
}  // namespace kavesh
