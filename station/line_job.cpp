/*
 * Runs a hands-free line: search the cable over and over, pick out devices that newly appeared,
 * and pass, fail or skip each one. run drives the rounds: observe turns a search's rows into units
 * keyed by hardware address, new_devices picks those waiting, and judge gives a verdict at once or
 * plans a write for write_planned. Verdicts from both paths go through give, which sets the unit's
 * state, counts, records and tells the hooks. ready must succeed before run, since it sets the
 * pool's first address, the factory block and what the record knows of earlier runs.
 */
#include "station/line_job.h"

#include <algorithm>
#include <cstdio>

#include "kavesh/clock.h"
#include "kavesh/env_reader.h"
#include "kavesh/env_writer.h"
#include "kavesh/model_defaults.h"
#include "kavesh/net.h"
#include "kavesh/product_models.h"
#include "production/verify.h"
#include "station/checks.h"
#include "station/messages.h"
#include "station/session_rows.h"

namespace kavesh::station {

// One device of the cable, across its appearances in the job.
struct LineJob::Unit {
  // Waiting is the state new_devices hands out. The other three keep a device that stays on the
  // cable from being judged again, until it reappears or a failure is retried.
  enum class State { waiting, passed, failed, skipped };
  State state = State::waiting;
  // Searches in a row that did not hear it; one answer sets it back to 0.
  int misses = 0;
  // Set after LINE_MISSES_GONE misses; the next answer then opens a new appearance.
  bool gone = false;
  std::uint32_t first_answer = 0;  // the search of this appearance that first heard it
  std::size_t number = 0;          // its number in the job (#{n}), 0 before it has values
  std::optional<Ipv4> address;     // given from the pool, kept for its later appearances
  std::optional<std::size_t> row;  // the per-device row it took
  bool retried = false;            // written again after a failure in this appearance
};

namespace {

using production::address_from_number;
using production::address_number;

// The block `defaults --model` makes for the file's product.
std::vector<std::uint8_t> factory_block(std::uint8_t product_code) {
  auto record = std::make_unique<EnvRecord>();
  // An empty block tells ready that the defaults of this product are not known.
  if (apply_model_defaults(product_code, false, *record) == 0) return {};
  const bool compact = code_is(record->product_id, Product::wmt);
  std::vector<std::uint8_t> block(env_writer_max_block());
  // The encoder runs first, as the argument of resize, and so writes into a buffer of full size;
  // resize then cuts the block to the length it returned.
  block.resize(encode_env_record(*record, {.long_form = compact && record->has_wlan == 1, .compact = compact}, block));
  return block;
}

// A device whose answer carried no payload never counts as holding the block, since an empty
// payload proves nothing.
bool holds(Bytes block, const DeviceDetails& details) {
  return !details.payload.empty() && production::differing_items(block, details.payload).empty();
}

// The pointer leads into `settings`, so it lasts only as long as that vector stays unchanged. Only
// the first "ip" setting is looked at: if that one is fixed, the result is null.
const production::ValueSetting* counting_address(const std::vector<production::ValueSetting>& settings) {
  const auto ip = std::find_if(settings.begin(), settings.end(), [](const auto& s) { return s.name == "ip"; });
  return ip != settings.end() && ip->counting ? &*ip : nullptr;
}

// A verdict on a device as the search heard it.
LineVerdict said(const DeviceSummary& row, Verdict verdict, StringId why, std::vector<std::string> details = {}) {
  // With `why` none, the caller's first detail is itself the reason, as LineVerdict::reason falls
  // back to it.
  LineVerdict v;
  v.mac = row.mac;
  v.verdict = verdict;
  v.why = why;
  v.details = std::move(details);
  v.address = row.host.data();
  return v;
}

std::string product_text(std::uint16_t code) {
  return std::string(model_name(code)) + " (" + std::to_string(code) + ")";
}

}  // namespace

std::string verdict_text(Verdict verdict, Language language) {
  // Indexed by the verdict's numeric value, so the words must stand in the order of the enum:
  // pass, fail, skipped.
  constexpr StringId WORDS[] = {StringId::verdict_pass, StringId::verdict_fail, StringId::verdict_skipped};
  return std::string(string_text(WORDS[static_cast<int>(verdict)], language));
}

std::string LineVerdict::reason(Language language) const {
  // A text id wins, with `details` filling its places; then the attempt's own problem, cut to its
  // first paragraph; last the bare first detail, used for planning errors.
  if (why != StringId::none) return fill_text(string_text(why, language), details);
  if (attempt) return first_paragraph(outcome_problem(*attempt, language));
  return details.empty() ? std::string() : details.front();
}

// Words that do not change with the operator's language; record_verdict starts the recorded
// message with them.
const char* verdict_word(Verdict verdict) {
  switch (verdict) {
    case Verdict::pass: return "PASS";
    case Verdict::fail: return "FAIL";
    case Verdict::skipped: return "SKIPPED";
  }
  return "FAIL";
}

double LineCounts::per_hour() const {
  // No division by zero before any time has run. Skipped devices do not count: 45 passed and 5
  // failed in 1800 seconds make 50 * 3600 / 1800 = 100 an hour.
  if (running_seconds <= 0) return 0;
  return static_cast<double>(passed + failed) * 3600.0 / running_seconds;
}

// `local` may be null: prepare_pool then reads no history, and the job starts with no address
// given and no device written before.
LineJob::LineJob(DeviceLibrary& library, const EnvFile& file, std::string file_name, std::string file_sha256,
                 LineSettings settings, RunRecord& record, record::LocalRecord* local)
    : library_(library),
      file_(file),
      file_name_(std::move(file_name)),
      file_sha256_(std::move(file_sha256)),
      settings_(std::move(settings)),
      record_(record),
      local_(local) {}

// Defined here, where Unit is a complete type, because destroying the units needs its definition.
LineJob::~LineJob() = default;

// Refuses settings that cannot work on a line and prepares the state that run relies on. On false,
// `error` says why and the job must not be run.
bool LineJob::ready(bool same_address, std::string& error) {
  const production::ValueSetting* pool = counting_address(settings_.settings);
  const auto fixed = std::find_if(settings_.settings.begin(), settings_.settings.end(),
                                  [](const auto& s) { return s.name == "ip" && !s.counting; });
  // A fixed --set ip replaces the file's address in every write, so it is the one to test for
  // being shared.
  const std::string address =
      fixed != settings_.settings.end() ? platform::dotted(fixed->address) : address_given(file_.block());
  // Every device of a line would get the one address: a conflict on the
  // plant's network after the second.
  const auto& rows = settings_.manifest;
  // all_of is true for an empty list, hence the test for rows. A single row without an address
  // makes this false, as its device would fall back to the shared one.
  const bool rows_give_addresses =
      !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row.ip.has_value(); });
  if (!pool && !rows_give_addresses && !address.empty() && !same_address)
    return error = "every device written would get the address " + address +
                   ": give each its own with --set ip=FIRST+ (the next free address for each device), or write "
                   "the same address knowingly with --same-address",
           false;
  if (pool) next_address_ = pool->address;
  // An unknown product is an error only when devices must be factory-fresh; otherwise the block is
  // not consulted.
  defaults_block_ = factory_block(file_.product_code);
  if (defaults_block_.empty() && settings_.accept == LineAccept::factory_fresh)
    return error = "the factory defaults of " + product_text(file_.product_code) +
                   " are not known, so no device can be told factory-fresh: give --accept any-of-product",
           false;
  return prepare_pool(error);
}

// What the station's record says of earlier runs: the addresses given, and
// the devices written.
bool LineJob::prepare_pool(std::string& error) {
  if (!local_) return true;
  std::string why;
  const bool read = local_->history({}, [&](const record::Event& e) {
    // Verdict events are passed over. A device that passed because it already held the file has a
    // verdict with result 1 too, but that alone does not make it written before.
    const bool written = e.result == 1 && (e.operation == record::OPERATION_WRITE ||
                                            e.operation == record::OPERATION_VERIFY);
    MacAddress mac{};
    if (!written || !parse_mac(e.mac, mac)) return true;
    written_before_.insert(mac);
    // emplace keeps the first device read for an address; a later event with the same address does
    // not change the owner.
    if (platform::Ipv4Octets a{}; platform::parse_dotted(e.address_after, a))
      given_.emplace(address_number(a), mac);
    return true;
  }, why);
  if (!read) error = "the station's record cannot be read: " + why;
  return read;
}

std::string line_end_text(LineEnd end, const std::string& why, Language language) {
  const auto said = [&](StringId id) { return fill_text(string_text(id, language), {why}); };
  switch (end) {
    case LineEnd::stopped: return said(StringId::line_end_stopped);
    case LineEnd::count_reached: return said(StringId::line_end_count);
    case LineEnd::duration_over: return said(StringId::line_end_duration);
    case LineEnd::pool_exhausted: return said(StringId::line_end_pool);
    case LineEnd::manifest_exhausted: return said(StringId::line_end_manifest);
    case LineEnd::record_failed: return said(StringId::line_end_record);
    // The job never ran, so the reason stands alone with no text around it.
    case LineEnd::not_started: return why;
  }
  return why;
}

std::string line_counts_text(const LineCounts& counts, Language language) {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.0f", counts.per_hour());
  return fill_text(string_text(StringId::line_counts, language), {std::to_string(counts.passed),
                   std::to_string(counts.failed), std::to_string(counts.skipped), rate});
}

LineCounts LineJob::counts() const {
  // The time is the last one stored by give or run, so it stands still between those updates.
  return {passed_, failed_, skipped_, static_cast<double>(running_ms_.load()) / 1000.0};
}

// Updates the units from one search, where `now` is the tick at which the round began. A device
// missing for fewer than LINE_MISSES_GONE searches keeps its state, so a lost answer does not get
// it judged twice.
void LineJob::observe(const std::vector<DeviceSummary>& rows, std::uint32_t now) {
  std::set<MacAddress> heard;
  for (const DeviceSummary& row : rows) {
    heard.insert(row.mac);
    auto& unit = units_[row.mac];
    // Only the state of the appearance is reset. Number, pool address and manifest row stay, so a
    // device plugged in again gets the same values and uses up no second set.
    if (!unit || unit->gone) {
      // A new device, or one plugged in again: a new appearance.
      if (!unit) unit = std::make_unique<Unit>();
      unit->state = Unit::State::waiting;
      unit->gone = false;
      unit->retried = false;
      unit->first_answer = now;
    }
    unit->misses = 0;
  }
  // The order of the tests matters: misses are counted only for a unit that was not heard and is
  // not yet gone. A search that lists nothing is a miss for each unit still present.
  for (auto& [mac, unit] : units_)
    if (!heard.contains(mac) && !unit->gone && ++unit->misses >= LINE_MISSES_GONE) unit->gone = true;
}

std::vector<MacAddress> LineJob::new_devices() {
  // Reading the request also clears it, so one request serves one round, and a failed device not
  // heard in that round is not covered by it.
  const bool retry = retry_failed_.exchange(false);
  std::vector<MacAddress> found;
  for (auto& [mac, unit] : units_) {
    // Only devices heard in the latest search are handed out, as judge needs their row.
    if (unit->gone || unit->misses > 0) continue;
    const bool retry_once = settings_.retry_failed && !unit->retried;
    if ((retry || retry_once) && unit->state == Unit::State::failed) {
      unit->state = Unit::State::waiting;
      unit->retried = retry_once;
    }
    if (unit->state == Unit::State::waiting) found.push_back(mac);
  }
  return found;
}

// The tests run in order and the first that applies gives the reason; none means that judge goes
// on.
std::optional<LineVerdict> LineJob::skipped(const DeviceSummary& row, const DeviceDetails& details) const {
  if (is_ambiguous(row))
    return said(row, Verdict::skipped, StringId::line_two_hosts, {row.host.data(), row.second_sender.data()});
  if (details.env.product_id != file_.product_code)
    return said(row, Verdict::skipped, StringId::line_other_product,
                {std::string(model_name(details.env.product_id)), std::string(model_name(file_.product_code))});
  if (written_before_.contains(row.mac)) return said(row, Verdict::skipped, StringId::line_written_before);
  return std::nullopt;
}

// The next address of the pool that no other device was given, in the
// station's record or in this job, and that no host answers from.
bool LineJob::take_address(const MacAddress& mac, Ipv4& address, std::string& why) {
  std::set<std::uint32_t> answering;
  // The device's own present address does not block a candidate; only answers from other hardware
  // addresses do.
  for (const DeviceSummary& row : library_.rows())
    if (platform::Ipv4Octets a{}; row.mac != mac && platform::parse_dotted(row.host.data(), a))
      answering.insert(address_number(a));
  while (next_address_) {
    const std::uint32_t candidate = address_number(*next_address_);
    // The pool moves on before the candidate is tested, so a refused address is not tried again.
    // With .10 given to another device and .11 answering, this device gets .12 and the next starts
    // at .13. After the highest address the pool becomes empty instead of wrapping to zero.
    next_address_ =
        candidate == 0xFFFFFFFFu ? std::nullopt : std::optional<Ipv4>(address_from_number(candidate + 1));
    const auto given = given_.find(candidate);
    if ((given != given_.end() && given->second != mac) || answering.contains(candidate)) continue;
    // Held from here on even if the write fails, so no other device of this job gets the address.
    given_[candidate] = mac;
    address = address_from_number(candidate);
    return true;
  }
  why = "no address is left after the last one given";
  return false;
}

// The manifest's row of a device: the one that names it, else the next
// that names none.
std::optional<std::size_t> LineJob::row_for(const MacAddress& mac) {
  row_used_.resize(settings_.manifest.size());
  std::optional<std::size_t> next;
  for (std::size_t i = 0; i < settings_.manifest.size(); ++i) {
    const production::ManifestRow& row = settings_.manifest[i];
    // A row bound to this device wins over a free row before it: with row 0 free and row 1 naming
    // the device, the result is 1. If its own row is used, it gets none and takes no free one.
    if (row.bound && row.mac == mac) return row_used_[i] ? std::nullopt : std::optional<std::size_t>(i);
    if (!row.bound && !row_used_[i] && !next) next = i;
  }
  return next;
}

bool LineJob::every_row_used() const {
  // row_used_ gets its size in row_for, so before any device has asked for a row the sizes differ
  // and the answer is false.
  return !settings_.manifest.empty() && row_used_.size() == settings_.manifest.size() &&
         std::all_of(row_used_.begin(), row_used_.end(), [](bool used) { return used; });
}

// Builds a device's values in layers, later ones replacing earlier: the fixed settings, the pool's
// address, the manifest row, then the password. Number, row and address are taken once and reused
// on later calls.
bool LineJob::values_of(Unit& unit, const MacAddress& mac, production::DeviceValues& values, std::string& why) {
  if (unit.number == 0) {
    if (!settings_.manifest.empty()) {
      unit.row = row_for(mac);
      // The number stays 0 here, which is how judge tells a device without a row from one whose
      // values failed.
      if (!unit.row) return false;
      row_used_[*unit.row] = true;
    }
    unit.number = ++devices_numbered_;
  }
  std::vector<production::ValueSetting> settings = settings_.settings;
  // Counting settings are left out, because the pool hands out the next free address and does not
  // follow the device's number.
  std::erase_if(settings, [](const auto& s) { return s.counting; });
  // The index counts from 0: the device numbered 1 gets the values of index 0.
  if (!production::values_for(settings, unit.number - 1, mac, values, why)) return false;
  if (counting_address(settings_.settings) && !unit.address) {
    Ipv4 address{};
    if (!take_address(mac, address, why)) return pool_ran_out_ = true, false;
    unit.address = address;
  }
  if (unit.address) values.ip = unit.address;
  if (unit.row) {
    const production::ManifestRow& row = settings_.manifest[*unit.row];
    if (row.ip) values.ip = row.ip;
    if (row.mask) values.mask = row.mask;
    if (row.comment) values.comment = row.comment;
  }
  values.password = settings_.password;
  return true;
}

// What becomes of one device heard anew: a verdict now (skipped, or holding
// the file already), or a planned write.
void LineJob::judge(const MacAddress& mac, std::vector<PlannedWrite>& plans, LineEnd& end, std::string& why) {
  const DeviceSummary* row = library_.find_row(mac);
  auto details = std::make_unique<DeviceDetails>();
  // No verdict is given, so the unit stays waiting and is tried again in the next round that hears
  // it.
  if (!row || !library_.details(*row, *details)) return;
  Unit& unit = *units_[mac];
  if (auto verdict = skipped(*row, *details)) return give(mac, std::move(*verdict), record::new_id());
  const bool has_values = unit.number != 0;
  // Asked only before the device has values: once this job has written it, it no longer matches
  // the factory block, and a retry would be refused.
  if (!has_values && settings_.accept == LineAccept::factory_fresh && !holds(defaults_block_, *details))
    return give(mac, said(*row, Verdict::skipped, StringId::line_not_fresh), record::new_id());
  production::DeviceValues values;
  std::string error;
  if (!values_of(unit, mac, values, error)) {
    // The device gets no verdict when the pool is empty; the line ends instead.
    if (pool_ran_out_) {
      why = error;
      end = LineEnd::pool_exhausted;
      return;
    }
    // Without a row of its own it is not the manifest's device.
    if (unit.number == 0) return give(mac, said(*row, Verdict::skipped, StringId::line_no_row), record::new_id());
    return give(mac, said(*row, Verdict::fail, StringId::none, {error}), record::new_id());
  }
  PlannedWrite plan;
  if (!plan_write({library_, true}, *row, file_.block(), values, plan, error)) {
    // The pool counted up to an address no device can have: its network's
    // broadcast address, past the last host.
    if (unit.address && !unit.row) {
      why = error;
      end = LineEnd::pool_exhausted;
      return;
    }
    return give(mac, said(*row, Verdict::fail, StringId::none, {error}), record::new_id());
  }
  // Compared with the planned block, this device's own values included, not with the bare file. A
  // match counts as passed although nothing is sent.
  if (holds(plan.block, *details)) {
    LineVerdict unchanged = said(*row, Verdict::pass, StringId::line_holds_file);
    unchanged.unchanged = true;
    return give(mac, std::move(unchanged), record::new_id());
  }
  plans.push_back(std::move(plan));
}

namespace {

// The verdict on a written device, from its last attempt.
LineVerdict verdict_of(const PlannedWrite& plan, const Attempt& last) {
  // Starts as a failure and becomes a pass only when the outcome is verified; a write accepted but
  // not confirmed stays a failure.
  LineVerdict v = said(plan.row, Verdict::fail, StringId::none);
  if (!plan.address_after.empty()) v.address = plan.address_after;
  if (outcome_of(last) == Outcome::verified) v.verdict = Verdict::pass, v.why = StringId::line_written_verified;
  else if (last.result == 1 && last.verification_searched && !last.verification_answered)
    v.why = StringId::line_gone_before_verified;
  // Unanswered, and then not even listed for the write sent again.
  else if (last.result != 1 && (last.error == ERR_NO_RESPONSE || last.error == ERR_NO_DEVICE) &&
           !last.verification_answered)
    v.why = StringId::line_gone_during_write;
  else v.attempt = last;
  return v;
}

}  // namespace

void LineJob::write_planned(std::vector<PlannedWrite>& plans, std::atomic<bool>& stop, LineEnd& end,
                            std::string& why) {
  // The job's own record callback notes the failure and its reason; the line's end is set after
  // the verdicts below, so devices already written still get theirs.
  WriteRun run{library_,
               {.verify = true, .retries = 1, .parallel = settings_.parallel, .port = settings_.port},
               file_,
               file_name_,
               file_sha256_,
               record_,
               {},
               stop,
               [&](const std::string& problem) {
                 record_failed_ = true;
                 why = problem;
               }};
  run.verify_after_stop = true;
  // The result runs parallel to `plans`, and back() needs at least one attempt for each plan.
  const auto attempts = write_with_retries(run, plans);
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const Attempt& last = attempts[i].back();
    // A device a stop came before keeps waiting: it is not judged.
    if (last.result == 0) continue;
    give(plans[i].row.mac, verdict_of(plans[i], last), last.attempt_id);
  }
  if (record_failed_) end = LineEnd::record_failed;
}

// Closes a unit's turn. The counts are of verdicts, not devices: one that fails and passes on its
// retry adds one to each.
void LineJob::give(const MacAddress& mac, LineVerdict verdict, const std::string& attempt_id) {
  Unit& unit = *units_[mac];
  // Counted from the first answer of this appearance, so a retry's time includes the failed try
  // before it: 2500 ms gives 2.5.
  verdict.seconds = static_cast<double>(platform::tick_ms() - unit.first_answer) / 1000.0;
  switch (verdict.verdict) {
    case Verdict::pass: unit.state = Unit::State::passed, ++passed_; break;
    case Verdict::fail: unit.state = Unit::State::failed, ++failed_; break;
    case Verdict::skipped: unit.state = Unit::State::skipped, ++skipped_; break;
  }
  record_verdict(verdict, attempt_id);
  // The counts go first: a face that shows them beside the verdict has them.
  running_ms_ = platform::tick_ms() - started_ms_;
  if (on_tick) on_tick(counts());
  if (on_verdict) on_verdict(verdict);
}

void LineJob::record_verdict(const LineVerdict& verdict, const std::string& attempt_id) {
  if (!record_.active()) return;
  record::Event e;
  e.attempt_id = attempt_id;
  e.operation = record::OPERATION_VERDICT;
  e.file = file_name_;
  e.file_sha256 = file_sha256_;
  e.mac = mac_text(verdict.mac);
  e.address_after = verdict.address;
  e.product = file_.product_code;
  // 1 for pass, -1 for fail, 0 for skipped.
  e.result = verdict.verdict == Verdict::pass ? 1 : verdict.verdict == Verdict::fail ? -1 : 0;
  e.message = std::string(verdict_word(verdict.verdict)) + ": " + verdict.reason();
  e.duration_ms = static_cast<long long>(verdict.seconds * 1000);
  // Only the flag is set here; the hooks still hear this verdict, and run then ends the line.
  if (!record_.add(std::move(e), record::Durability::program_end)) record_failed_ = true;
}

LineEnd LineJob::run(std::atomic<bool>& stop, std::string& why) {
  // Kept so that the library's own way of ending a search can be put back after each round's
  // search.
  const SearchEnding before = library_.search_ending();
  started_ms_ = platform::tick_ms();
  const std::uint32_t started = started_ms_;
  // Also means "nothing has ended it yet" in the tests below; a line still at this value when the
  // loop ends was stopped from outside.
  LineEnd end = LineEnd::stopped;
  bool ended = false;
  while (!ended && !stop) {
    const std::uint32_t round = platform::tick_ms();
    library_.set_search_ending({.settle_ms = LINE_SETTLE_MS, .stop = &stop});
    int error = 0;
    library_.search_all(settings_.port, error);
    // Put back at once, so that the line's short settling time and the pointer to `stop` apply to
    // this search alone.
    library_.set_search_ending(before);
    // A search cut short may lack devices that are present, and observe would count them as
    // missed.
    if (stop) break;
    const std::vector<DeviceSummary> rows(library_.rows().begin(), library_.rows().end());
    observe(rows, round);
    std::vector<PlannedWrite> plans;
    for (const MacAddress& mac : new_devices()) {
      judge(mac, plans, end, why);
      // Judging ends here, but devices already planned in this round are still written below.
      if (end != LineEnd::stopped || record_failed_) break;
    }
    if (!plans.empty()) write_planned(plans, stop, end, why);
    // The plans were built from values that include the password, so they are wiped once the
    // writes are done.
    wipe(plans);
    // Catches a record failure from a verdict given in judge, when there may be no plan and
    // write_planned did not run.
    if (record_failed_) end = LineEnd::record_failed;
    // Tested after the writes, so the device that took the last row has had its turn.
    if (end == LineEnd::stopped && every_row_used()) {
      end = LineEnd::manifest_exhausted;
    }
    running_ms_ = platform::tick_ms() - started;
    // Tested once a round, so the total can pass the goal: with 10 wanted and 9 passed, a round
    // that passes 3 ends at 12.
    if (settings_.count > 0 && passed_ >= settings_.count) end = LineEnd::count_reached;
    if (settings_.duration.count() > 0 && running_ms_ >= settings_.duration.count()) end = LineEnd::duration_over;
    ended = end != LineEnd::stopped;
    if (on_tick) on_tick(counts());
    // The interval runs from the start of the round: at 2000 ms, a round that took 1500 waits 500
    // more, and a longer one is followed at once. Short sleeps let `stop` be noticed soon.
    while (!ended && !stop && platform::tick_ms() - round < static_cast<std::uint32_t>(settings_.interval_ms))
      platform::sleep_ms(STOP_POLL_MS);
  }
  // Taken again because a stop during the search leaves the loop before the time is updated.
  running_ms_ = platform::tick_ms() - started;
  return end;
}

}  // namespace kavesh::station
