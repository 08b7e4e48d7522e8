#pragma once
// The operator session's job in flight, as the interface thread keeps it:
// what the progress window says, the counts of a write to many as they
// happen, and what follows once the worker is done.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kavesh/device_library.h"
#include "production/device_values.h"
#include "station/commands.h"
#include "station/line_write.h"
#include "station/operator_ports.h"
#include "strings/string_table.h"

namespace kavesh::station {

struct SessionJob {
  std::string text;
  int seconds = 0;  // the bar fills in this time when the job counts no devices
  bool can_cancel = true;
  bool cancelling = false;
  std::uint32_t started_ms = 0;
  std::function<void()> done;
  // The devices selected when it started, selected again once it is done.
  std::vector<MacAddress> selection;
  // A write: how many devices, how many written, verified, failed and
  // finished so far, and whether the verification has started.
  std::size_t total = 0;
  std::size_t written = 0;
  std::size_t verified = 0;
  std::size_t failed = 0;
  std::size_t finished = 0;
  bool verify = false;
  bool verifying = false;
  // A hands-free line: Line mode shows it, not the progress window.
  bool line = false;

  void count_written() { ++written; }
  void count_done(const Attempt& last);
  ProgressState progress(std::uint32_t now_ms, Language language) const;
};

// What a write of the dialogs hands from the interface thread to the worker
// and back: the devices, the values laid in, and each device's last attempt.
struct WriteBatch {
  std::vector<DeviceSummary> devices;
  std::vector<production::ValueSetting> values;
  LineWriteOptions options;
  std::vector<Attempt> outcomes;
};

// A search's outcome, and when one device was asked for and did not answer,
// how many devices answer a search of every device (0 when none did, or
// the search was stopped).
struct SearchFound {
  CallOutcome outcome;
  std::size_t answered = 0;
};
SearchFound search_and_count(DeviceLibrary& library, const SearchRequest& request, const std::atomic<bool>& stop);

}  // namespace kavesh::station
