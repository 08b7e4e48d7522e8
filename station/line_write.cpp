#include "station/line_write.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <span>

#include "kavesh/env_reader.h"
#include "kavesh/clock.h"
#include "kavesh/net.h"
#include "production/sha256.h"
#include "station/messages.h"
#include "strings/string_table.h"

namespace kavesh::station {
namespace {

constexpr const char* PLANNED_MESSAGE =
    "About to be written: the write event of this attempt follows unless the station stopped first.";

// Whether a write is searched for again when verifying: one that was
// answered, and one whose answer may have been lost on the way back.
bool to_verify(const Attempt& a) { return a.result == 1 || (a.result == -1 && a.error == ERR_NO_RESPONSE); }

// Takes a verification into the attempt. A device that held back its answer
// but holds what was sent took the write, unless it held it before: then it
// holds the file, which is what was asked, and nothing says the write
// reached it. One that holds something else after an unanswered write may
// never have had it, and an answer that may be another host's confirms
// nothing: that write stays failed.
void take_verification(const production::Verification& v, bool held_before, Attempt& attempt) {
  // A stop came first: the write stands as it went.
  if (v.stopped) return;
  attempt.verification_searched = true;
  if (attempt.result != 1) {
    if (v.foreign) attempt.not_confirmed = true, attempt.differences = v.differences;
    if (!v.holds()) return;
    attempt.result = 1;
    attempt.error = 0;
    (held_before ? attempt.already_held : attempt.answer_lost) = true;
  }
  attempt.verified = v.holds();
  attempt.verification_answered = v.answered;
  attempt.differences = v.answered ? v.differences
                                   : std::vector<production::ItemDifference>{
                                         {0, 0, "the device did not answer the verifying search"}};
}

void verify_written(const WriteRun& run, const std::vector<PlannedWrite>& plans,
                    const std::vector<std::size_t>& written, std::vector<Attempt*>& attempts) {
  std::vector<production::WrittenDevice> devices;
  for (std::size_t k = 0; k < written.size(); ++k) {
    const PlannedWrite& p = plans[written[k]];
    devices.push_back({p.row, p.block, attempts[k]->result == 1 || p.address_after_free});
  }
  const auto verifications = production::verify_devices(run.library, devices, run.options.port);
  for (std::size_t k = 0; k < written.size(); ++k)
    take_verification(verifications[k], plans[written[k]].held_before, *attempts[k]);
}

std::string values_text(const std::vector<production::ValueChange>& changes) {
  std::string text;
  for (const auto& c : changes) text += (text.empty() ? "" : "; ") + c.name + "=" + c.after;
  return text;
}

// What every event of one attempt of `plan`'s device says of it.
record::Event attempt_event(const WriteRun& run, const PlannedWrite& plan, const std::string& attempt_id, int number,
                            const char* operation) {
  record::Event e;
  e.attempt_id = attempt_id;
  e.operation = operation;
  e.file = run.file_name;
  e.file_sha256 = run.file_sha256;
  e.mac = mac_text(plan.row.mac);
  e.address_before = plan.row.host.data();
  e.address_after = plan.address_after;
  e.product = run.file.product_code;
  e.values = values_text(plan.changes);
  e.attempt = number;
  return e;
}

// An event that cannot be kept stops the run (the devices in flight
// finish), said once.
void stop_unrecorded(const WriteRun& run, bool had_failed) {
  run.stop = true;
  if (!had_failed && run.record_failed) run.record_failed(run.record.error());
}

// One event of the record: how the attempt went. Its planned event is on
// the disk already, so a power cut before the system writes this one out
// leaves the attempt's outcome unknown, never unrecorded: the program's end
// is durability enough, and a line of devices is not slowed by a disk sync
// per device.
void record(const WriteRun& run, const PlannedWrite& plan, const Attempt& a, int number, const char* operation) {
  if (!run.record.active()) return;
  const bool had_failed = !run.record.error().empty();
  record::Event e = attempt_event(run, plan, a.attempt_id, number, operation);
  e.result = a.succeeded() ? 1 : -1;
  e.error = a.error;
  e.message = a.message();
  e.verified = a.verified;
  e.duration_ms = a.duration_ms;
  if (!run.record.add(std::move(e), record::Durability::program_end)) stop_unrecorded(run, had_failed);
}

// Events that only the station's record keeps (the report has a line per
// answer), all kept at once.
void record_at_once(const WriteRun& run, std::vector<record::Event> events) {
  if (events.empty()) return;
  const bool had_failed = !run.record.error().empty();
  if (!run.record.add_planned(std::move(events))) stop_unrecorded(run, had_failed);
}

// Before a round's first request goes out, one event per device of it that
// says it is about to be written: a station killed while its requests are
// out leaves, for every device that may have taken a write, an event that
// says so (its outcome unknown).
void record_planned(const WriteRun& run, const std::vector<PlannedWrite>& plans,
                    const std::vector<std::size_t>& pending, const std::vector<std::string>& attempt_ids, int number) {
  if (!run.record.active()) return;
  std::vector<record::Event> events;
  for (std::size_t k = 0; k < pending.size(); ++k) {
    record::Event& e =
        events.emplace_back(attempt_event(run, plans[pending[k]], attempt_ids[k], number, record::OPERATION_PLANNED));
    e.message = PLANNED_MESSAGE;
  }
  record_at_once(run, std::move(events));
}

// Each device of the round that a stop came before closes its planned
// event: the record then tells a write never sent from one sent whose
// outcome is unknown (what a killed station leaves).
void record_not_sent(const WriteRun& run, const std::vector<PlannedWrite>& plans,
                     const std::vector<std::vector<Attempt>>& attempts, const std::vector<std::size_t>& pending) {
  if (!run.record.active()) return;
  std::vector<record::Event> events;
  for (const std::size_t i : pending) {
    const Attempt& a = attempts[i].back();
    if (a.result != 0) continue;
    record::Event& e = events.emplace_back(
        attempt_event(run, plans[i], a.attempt_id, static_cast<int>(attempts[i].size()), record::OPERATION_NOT_SENT));
    e.result = -1;
    e.message = a.message();
  }
  record_at_once(run, std::move(events));
}

// Lists again, in one search that ends once they all answered (or the run
// stops), the devices of `pending` found by broadcast that the table no
// longer lists: a verifying search may have replaced the lists since they
// were found. That search drops the devices found by address, which are
// searched for again at the address they were listed at.
void relist_missing(const WriteRun& run, const std::vector<PlannedWrite>& plans,
                    const std::vector<std::size_t>& pending) {
  DeviceLibrary& library = run.library;
  std::vector<MacAddress> missing;
  std::vector<DeviceSummary> by_address;
  for (const std::size_t i : pending) {
    const DeviceSummary* now = library.find_row(plans[i].row.mac);
    if (now && now->list_kind == LIST_DIRECTED) by_address.push_back(*now);
    else if (!now && plans[i].row.list_kind != LIST_DIRECTED) missing.push_back(plans[i].row.mac);
  }
  if (missing.empty() || run.stop) return;
  production::search_expecting(library, missing, run.options.port);
  for (const DeviceSummary& row : by_address) {
    int error = 0;
    if (!run.stop && !library.find_row(row.mac))
      library.search_by_address(1, {}, row.host.data(), run.options.port, error);
  }
}

// The round's writes, to each device where the table now lists it. One
// that is no longer listed, not even after the search for it, is not
// among the devices found (ERR_NO_DEVICE): nothing is sent to it, and it
// fails rather than being of unknown outcome.
std::vector<BatchTarget> targets_now(const WriteRun& run, const std::vector<PlannedWrite>& plans,
                                     const std::vector<std::size_t>& pending) {
  relist_missing(run, plans, pending);
  std::vector<BatchTarget> batch;
  for (const std::size_t i : pending) {
    const DeviceSummary* now = run.library.find_row(plans[i].row.mac);
    const DeviceSummary& row = now ? *now : plans[i].row;
    batch.push_back({row.list_kind, row.mac, row.sender_port, Bytes(plans[i].block)});
  }
  return batch;
}

// A stop before a round's writes: its devices are heard as they stand, a
// device never tried as not sent, one tried before with its last attempt
// (as a stop during a round ends the retries).
void end_unstarted(const WriteRun& run, const std::vector<PlannedWrite>& plans,
                   std::vector<std::vector<Attempt>>& attempts, const std::vector<std::size_t>& pending) {
  for (const std::size_t i : pending) {
    if (attempts[i].empty()) attempts[i].emplace_back().result = 0;
    if (run.device_done) run.device_done(plans[i].row, attempts[i].back(), attempts[i].size());
  }
}

// The library's searches end as soon as the run is stopped, for as long
// as it runs.
class SearchesStopWith {
 public:
  SearchesStopWith(DeviceLibrary& library, const std::atomic<bool>& stop)
      : library_(library), usual_(library.search_ending()) {
    SearchEnding stoppable = usual_;
    stoppable.stop = &stop;
    library_.set_search_ending(stoppable);
  }
  ~SearchesStopWith() { library_.set_search_ending(usual_); }
  SearchesStopWith(const SearchesStopWith&) = delete;
  SearchesStopWith& operator=(const SearchesStopWith&) = delete;

 private:
  DeviceLibrary& library_;
  const SearchEnding usual_;
};

// Whether a device other than `row`'s answered from `address` in the search
// that listed `rows` (as its first or its second sender).
bool answered_by_another(std::span<const DeviceSummary> rows, const DeviceSummary& row, const std::string& address) {
  return std::any_of(rows.begin(), rows.end(), [&](const DeviceSummary& other) {
    const std::string second = other.second_sender.data();
    const bool from_second = !second.empty() && address == second.substr(0, second.find(':'));
    return other.mac != row.mac && (address == other.host.data() || from_second);
  });
}

// What the search before the write heard of the device and of the address
// its block gives, compared as the verification will compare.
void note_search_before(const SearchBefore& before, PlannedWrite& plan) {
  plan.held_before = production::compare_reported(before.library, {plan.row, plan.block}).holds();
  plan.address_after_free =
      before.everyone && !answered_by_another(before.library.rows(), plan.row, plan.address_after);
}

}  // namespace

bool plan_write(const SearchBefore& before, const DeviceSummary& row, Bytes file_block,
                const production::DeviceValues& values, PlannedWrite& plan, std::string& error) {
  plan = PlannedWrite{row, {}, {}, {}};
  if (!production::lay_values(file_block, values, plan.block, plan.changes, error)) return false;
  plan.address_after = address_given(plan.block);
  note_search_before(before, plan);
  if (!values.ip && !values.mask) return true;
  auto scratch = std::make_unique<ScratchEnvTarget>();
  parse_env_block(plan.block, scratch->target());
  if (local_address_acceptable(scratch->record)) return true;
  error = "the address " + platform::dotted(scratch->record.local_ip) + " with mask " +
          platform::dotted(scratch->record.subnet_mask) + " is a network, broadcast, loopback or multicast address";
  return false;
}

PlannedWrite plan_as_is(const SearchBefore& before, const DeviceSummary& row, Bytes file_block) {
  PlannedWrite plan{row, {file_block.begin(), file_block.end()}, {}, address_given(file_block)};
  note_search_before(before, plan);
  return plan;
}

std::string address_given(Bytes block) {
  auto scratch = std::make_unique<ScratchEnvTarget>();
  parse_env_block(block, scratch->target());
  return scratch->record.local_ip != Ipv4{} ? platform::dotted(scratch->record.local_ip) : std::string();
}

void wipe(std::vector<PlannedWrite>& plans) {
  for (PlannedWrite& p : plans) std::fill(p.block.begin(), p.block.end(), std::uint8_t{0});
}

Outcome outcome_of(const Attempt& a) {
  if (a.result == 0) return Outcome::not_sent;
  if (a.result == -1 && a.error == ERR_NO_RESPONSE && !a.verification_searched) return Outcome::unknown;
  if (!a.succeeded()) return Outcome::failed;
  return a.verified ? Outcome::verified : Outcome::written;
}

bool Attempt::succeeded() const { return result == 1 && verified != false; }

bool Attempt::worth_retrying() const { return (result != 1 && error == ERR_NO_RESPONSE) || verified == false; }

std::string Attempt::message() const {
  if (result == 0 && !record_problem.empty()) return "Not written: the record cannot be used: " + record_problem;
  if (result == 0) return "Not written: the command stopped before this device.";
  if (not_confirmed) return text_of(StringId::result_not_confirmed);
  if (result != 1) return error_message(error);
  if (verified == false) return "the device reports other values than were written";
  if (already_held) return text_of(StringId::result_already_held);
  if (answer_lost) return text_of(StringId::result_answer_lost);
  return text_of(StringId::write_done);
}

std::string file_sha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return production::sha256_hex(bytes);
}

std::vector<std::vector<Attempt>> write_with_retries(const WriteRun& run, const std::vector<PlannedWrite>& plans) {
  const LineWriteOptions& o = run.options;
  std::vector<std::vector<Attempt>> attempts(plans.size());
  std::vector<std::size_t> pending(plans.size());
  std::iota(pending.begin(), pending.end(), 0);
  std::optional<SearchesStopWith> searches_stop;
  if (!run.verify_after_stop) searches_stop.emplace(run.library, run.stop);
  for (int round = 0; round <= o.retries && !pending.empty(); ++round) {
    const std::vector<BatchTarget> batch = targets_now(run, plans, pending);
    // Nothing is planned after a stop: the record would say that devices
    // may have been written that never were.
    if (run.stop) {
      end_unstarted(run, plans, attempts, pending);
      break;
    }
    std::vector<std::string> attempt_ids(pending.size());
    for (std::string& id : attempt_ids) id = record::new_id();
    record_planned(run, plans, pending, attempt_ids, round + 1);
    std::vector<std::size_t> again;
    std::vector<bool> concluded(pending.size(), false);
    // A device's attempt is over: shown, or kept for another round.
    auto conclude = [&](std::size_t k) {
      const std::size_t i = pending[k];
      const Attempt& a = attempts[i].back();
      concluded[k] = true;
      if (a.worth_retrying() && round < o.retries && !run.stop) again.push_back(i);
      else if (run.device_done) run.device_done(plans[i].row, a, attempts[i].size());
    };
    // Each answered write is on record before the batch starts another
    // device; its verification, when asked, follows as a line of its own.
    auto take = [&](std::size_t k, const BatchOutcome& outcome) {
      const std::size_t i = pending[k];
      Attempt& a = attempts[i].emplace_back();
      a.attempt_id = attempt_ids[k];
      a.result = outcome.result;
      a.error = outcome.error;
      a.duration_ms = outcome.duration_ms;
      if (a.result == 0) return;
      record(run, plans[i], a, static_cast<int>(attempts[i].size()), record::OPERATION_WRITE);
      if (run.written) run.written(plans[i].row, a);
    };
    const BatchDone on_done = [&](std::size_t k, const BatchOutcome& outcome) {
      take(k, outcome);
      if (!o.verify) conclude(k);
    };
    const std::vector<BatchOutcome> outcomes =
        run.library.write_batch(batch, run.file.product_code, run.file.block(), o.parallel, &run.stop, on_done);
    std::vector<std::size_t> written;
    std::vector<Attempt*> verifying;
    for (std::size_t k = 0; k < pending.size(); ++k) {
      if (attempts[pending[k]].size() < static_cast<std::size_t>(round + 1)) take(k, outcomes[k]);
      Attempt& a = attempts[pending[k]].back();
      if (o.verify && to_verify(a)) written.push_back(pending[k]), verifying.push_back(&a);
    }
    record_not_sent(run, plans, attempts, pending);
    const std::uint32_t verify_start = platform::tick_ms();
    if (!written.empty() && (!run.stop || run.verify_after_stop)) {
      if (run.verifying) run.verifying();
      verify_written(run, plans, written, verifying);
    }
    const long long verify_ms = platform::tick_ms() - verify_start;
    for (std::size_t k = 0; k < pending.size(); ++k) {
      if (concluded[k]) continue;
      Attempt& a = attempts[pending[k]].back();
      if (a.verified) {
        a.duration_ms += verify_ms;
        record(run, plans[pending[k]], a, static_cast<int>(attempts[pending[k]].size()), record::OPERATION_VERIFY);
      }
      conclude(k);
    }
    // A stop that came during the round ends the retries too.
    if (run.stop) {
      for (const std::size_t i : again)
        if (run.device_done) run.device_done(plans[i].row, attempts[i].back(), attempts[i].size());
      again.clear();
    }
    pending = std::move(again);
  }
  return attempts;
}

}  // namespace kavesh::station
