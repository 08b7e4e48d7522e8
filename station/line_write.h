#pragma once
// A line of devices written with one file, as every face does it: each
// device's block planned and checked before anything is sent, the writes,
// their verification and retries, and the record of every attempt. No
// output of its own: the face hears each finished device and says it its way.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kavesh/env_file.h"
#include "kavesh/device_library.h"
#include "production/device_values.h"
#include "production/verify.h"
#include "station/run_record.h"

namespace kavesh::station {

// One device's block: the file's, with the device's values laid in.
struct PlannedWrite {
  DeviceSummary row;
  std::vector<std::uint8_t> block;
  std::vector<production::ValueChange> changes;
  std::string address_after;  // the address the block gives the device; empty when it gives none
  // What the search before the write heard, for reading a verification after
  // a write the device did not answer: it held the block already (holding
  // it then says nothing of the write), and no other device answered from
  // the address the block gives (an answer from there may be the device's).
  bool held_before = false;
  bool address_after_free = false;
};

// The search before a write: `library`'s table, every device that answered
// when `everyone` (a search of all devices), else only the devices asked for
// (by hardware address, or at an address), which says nothing of the others.
struct SearchBefore {
  const DeviceLibrary& library;
  bool everyone = false;
};

// The device's block with `values` laid in; false, with the reason, when a
// value cannot be laid in or gives the device an address it cannot have.
bool plan_write(const SearchBefore& before, const DeviceSummary& row, Bytes file_block,
                const production::DeviceValues& values, PlannedWrite& plan, std::string& error);

// The device's block when the file is written as it is, with no values.
PlannedWrite plan_as_is(const SearchBefore& before, const DeviceSummary& row, Bytes file_block);

// The address `block` gives a device, empty when it gives none.
std::string address_given(Bytes block);

// The blocks carry the devices' passwords; they go with the command.
void wipe(std::vector<PlannedWrite>& plans);

// One write of one device, and what its verification found.
struct Attempt {
  std::string attempt_id;  // shared by the attempt's events
  int result = -1;       // 1 written, -1 failed, 0 not sent (the run stopped first)
  int error = 0;
  // Not sent (result 0) because the station's record could not be used:
  // the record's problem; or because a device's block could not be
  // planned: why. Both empty when a stop came before the device.
  std::string record_problem;
  std::string plan_problem;
  std::optional<bool> verified;  // none: not asked, or the write failed
  std::vector<production::ItemDifference> differences;
  bool verification_searched = false;  // a verifying search was made (not left out, nor cut short by a stop)
  bool verification_answered = false;  // the device answered the verifying search
  // The write went unanswered, but the verifying search found the device
  // holding what was sent: it is written (result 1), and verified.
  bool answer_lost = false;
  // As answer_lost, but the device held what was sent before the write too:
  // it holds the file (result 1, verified), whether or not the write reached it.
  bool already_held = false;
  // The write went unanswered and the verifying answer may be another
  // host's: nothing says the device took it (result -1, the reason in
  // `differences`).
  bool not_confirmed = false;
  long long duration_ms = 0;  // the device's own write (with --verify, and its verification)

  bool succeeded() const;
  // Only a write that went unanswered, or whose device holds something else,
  // is tried again; a device's refusal is its answer.
  bool worth_retrying() const;
  std::string message() const;
};

// What a device's write came to, as the faces count and show it. A write
// that went unanswered and was not verified is unknown: the device may
// have taken it and lost its answer, or never had it.
enum class Outcome { verified, written, failed, not_sent, unknown };
Outcome outcome_of(const Attempt& attempt);

struct LineWriteOptions {
  bool verify = false;  // search each device again and compare
  int retries = 0;      // attempts after the first for unanswered or unverified writes
  int parallel = 16;    // requests outstanding at once
  int port = 0;         // destination port, 0 for the defaults
};

// What every attempt of the writes of one file shares.
struct WriteRun {
  DeviceLibrary& library;
  LineWriteOptions options;
  const EnvFile& file;
  std::string file_name;
  std::string file_sha256;
  RunRecord& record;
  // Hears each device once its last attempt is over.
  std::function<void(const DeviceSummary& row, const Attempt& last, std::size_t attempts)> device_done;
  // Set by an interrupt, and by an event that could not be kept: no further
  // device is started.
  std::atomic<bool>& stop;
  // Hears, once, why an event could not be kept (the run then stops).
  std::function<void(const std::string& why)> record_failed;
  // Hears that the writes of a round are out and their verification starts.
  std::function<void()> verifying = {};
  // Hears each attempt's write as soon as its outcome is known (answered,
  // refused or unanswered), before its verification; a device not sent is
  // not heard here.
  std::function<void(const DeviceSummary& row, const Attempt& attempt)> written = {};
  // A stop ends the searches too, within STOP_POLL_MS, and no verification
  // follows it: a dialog's Cancel. With verify_after_stop the devices
  // written before it are still verified, by searches that run their
  // course: a command line's interrupt, whose report says what they hold.
  bool verify_after_stop = false;
};

std::string file_sha256(const std::string& path);

// Every device written, verified when asked, and written again (up to
// `retries` times) when its write went unanswered or its device holds
// something else; each attempt recorded as soon as it is known. Each
// device's attempts, in order. After a stop no device is planned or
// started (each is then not sent), the writes in flight finish, and
// (unless verify_after_stop) the library's searches end within
// STOP_POLL_MS of it.
std::vector<std::vector<Attempt>> write_with_retries(const WriteRun& run, const std::vector<PlannedWrite>& plans);

}  // namespace kavesh::station
