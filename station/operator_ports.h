#pragma once
// The two ports through which the operator session reaches a face: one for
// what the operator is asked or told (message boxes, file dialogs, the
// results and details windows), one for what the main window shows (the
// path and product, the table of devices, the log, the progress, which
// commands are open). Every call comes on the face's interface thread, and
// every text comes ready in the operator's language: a face only draws.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kavesh/device_library.h"
#include "station/line_job.h"
#include "station/line_write.h"

namespace kavesh::station {

enum class Notice { information, warning, error };

// A kind of file a file dialog offers: its label and its patterns
// ("*.kfg", "*.bin"); each face writes the patterns as its dialog wants them.
struct FileFilter {
  std::string label;
  std::vector<std::string> patterns;
};

// One device of a write to several, as the results window lists it.
struct ResultRow {
  MacAddress mac{};
  std::string device;   // the device's summary line
  std::string word;     // "Written and verified", "Failed", ...
  std::string problem;  // why it failed, its first paragraph; empty when it did not
  Outcome outcome = Outcome::failed;
  bool succeeded() const { return outcome == Outcome::verified || outcome == Outcome::written; }
};

struct Results {
  std::string title;
  std::string summary;  // "254 written and verified, 2 failed"
  std::vector<ResultRow> rows;
  // The face's own labels: the column titles (device, result, message), the
  // "failures only" box and the button that closes the window.
  std::vector<std::string> columns;
  std::string failures_only;
  std::string close;
};

// The question asked when the file gives one fixed address and several
// devices are written: each its own address, counted up from a first one in
// hardware-address order, or the same address into all of them knowingly.
struct AddressQuestion {
  std::string text;
  std::string first_label;  // the label of the box where the first address is typed
  std::string proposed_first;
  std::string counted;      // the buttons' texts
  std::string same;
  std::string cancel;
};

struct AddressChoice {
  enum class Kind { cancel, counted, same };
  Kind kind = Kind::cancel;
  std::string first;  // `counted`: the address typed for the first device
};

class OperatorPrompts {
 public:
  virtual ~OperatorPrompts() = default;
  // Yes (true) or No.
  virtual bool ask(const std::string& question) = 0;
  virtual void tell(const std::string& text, Notice notice) = 0;
  // The path chosen, or empty when the operator cancelled.
  virtual std::string choose_file_to_open(const std::vector<FileFilter>& filters, const std::string& initial) = 0;
  virtual std::string choose_file_to_save(const std::vector<FileFilter>& filters, const std::string& proposed) = 0;
  virtual AddressChoice choose_addresses(const AddressQuestion& question) = 0;
  // `select` selects the devices of the rows the operator selects in the
  // main window's table.
  virtual void show_results(const Results& results, const std::function<void(const std::vector<MacAddress>&)>& select) = 0;
  virtual void show_details(const std::string& title, const std::string& text) = 0;
};

// A row of the main window's table: its cells, ready to draw.
struct DeviceRow {
  DeviceSummary device{};
  std::string mac;
  std::string address;
  std::string model;
  std::string comment;
  std::string firmware;
  std::string adapter;
  std::string status;  // the last outcome since the search, with its time
  bool failed = false;
  // The address as a number, for sorting addresses as addresses (0 when none).
  std::uint32_t address_order = 0;
};

// What the progress window shows while a job runs.
struct ProgressState {
  std::string text;    // "Writing into 300 devices..."
  std::string detail;  // "120 of 300 done, 2 failed, 41.3 a second" or the time against the deadline
  int permille = 0;    // the bar, 0 to 1000
  bool can_cancel = false;
  bool cancelling = false;  // Cancel was pressed: the button shows it and waits
};

// One device of a hands-free line, as Line mode lists it (newest first).
struct LineRow {
  std::string mac;
  std::string address;
  std::string verdict;  // "PASS", "FAIL", "SKIPPED", in the operator's language
  std::string reason;
  std::string seconds;  // from its first answer to the verdict, "0.4"
  Verdict kind = Verdict::pass;
};

// What Line mode shows: the last device's verdict large (green for PASS,
// red for FAIL), its hardware address and new address, the counts and the
// rate, and this job's devices.
struct LineBoard {
  std::string title;    // "Line: each XKB-P72 plugged in gets line7.kfg"
  bool any = false;     // a verdict was given; before it `verdict` says the line waits
  Verdict kind = Verdict::pass;
  std::string verdict;  // "PASS", or "Waiting for the first device..."
  std::string reason;
  std::string device;   // "00:1a:2b:3c:4d:5e  192.168.7.100"
  std::string counts;   // "12 passed, 1 failed, 3 skipped, 240 per hour"
  std::vector<LineRow> rows;
  std::size_t given = 0;  // verdicts given so far: a list shown already takes the newest only
  bool stopping = false;
  // The face's labels: the commands and the list's columns.
  std::string stop;
  std::string retry_failed;
  std::vector<std::string> columns;
};

// The boxes a refusal of a typed search points at.
enum class Field { address, port };

class OperatorView {
 public:
  virtual ~OperatorView() = default;
  virtual void show_path(const std::string& path) = 0;
  virtual void show_product(const std::string& product) = 0;
  // The whole table anew, or one row of it.
  virtual void show_rows(const std::vector<DeviceRow>& rows) = 0;
  virtual void show_row(std::size_t index, const DeviceRow& row) = 0;
  virtual void add_log_line(const std::string& line) = 0;
  // Shown, or brought up to date; ended when the job is over.
  virtual void show_progress(const ProgressState& progress) = 0;
  virtual void end_progress() = 0;
  // While busy, every command but Cancel and closing is closed.
  virtual void set_busy(bool busy) = 0;
  virtual void select_devices(const std::vector<MacAddress>& macs) = 0;
  virtual void focus(Field field) = 0;
  // The window goes (the operator confirmed it, and no job runs any more).
  virtual void close_window() = 0;
  // Line mode: shown in place of the table, or brought up to date; ended
  // when the line's job is over.
  virtual void show_line(const LineBoard& board) = 0;
  virtual void end_line() = 0;
  // A sound for each verdict, a different one for PASS and FAIL.
  virtual void sound(Verdict verdict) = 0;
};

// Runs a piece of work on the face's interface thread, later; never waits.
using PostToInterface = std::function<void(std::function<void()>)>;

}  // namespace kavesh::station
