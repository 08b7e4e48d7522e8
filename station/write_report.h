#pragma once
// The record of every write for a production line's traceability, appended
// to a file: JSON Lines, or CSV when the file's name ends in .csv. Never a
// password or a key.
//
// An attempt is recorded as soon as the device answered its write (step
// "write"); with --verify, its verification follows as a line of its own
// (step "verify") carrying the same write_id, whose result and verified
// fields are the attempt's outcome. Each line reaches the disk whole before
// the next device is started, so a run that dies leaves a line for every
// device it wrote (but those still in flight).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavesh/files.h"
#include "record/event.h"

namespace kavesh::station {

// Whether two paths name one file: the same file, or (for one not made yet,
// such as a record's log that comes and goes) the same place.
bool names_same_file(const std::string& a, const std::string& b);

class WriteReport {
 public:
  // Opens `path` for appending; false with the reason. Found before anything
  // is sent, so that no write goes unrecorded. A report that is one of the
  // command's `inputs` (it would be damaged), or not a regular file (a FIFO
  // would hang, /dev/null would keep nothing) is refused.
  bool open(const std::string& path, const std::vector<std::string>& inputs, std::string& error);
  // Keeps the lines (JSON Lines) in memory instead, for a face that saves
  // them when the operator asks.
  void keep_in_memory() { in_memory_ = true; }
  bool active() const { return file_.is_open() || in_memory_; }
  // Adds the event's line (its attempt id is the line's write_id, its
  // operation the step) with the time (UTC, ISO 8601), this host's name and
  // the operator's login name; false when it could not be written whole (the
  // file then ends on the line before, and error() says why).
  bool add(const record::Event& event);
  // Why the last add failed; empty while every line was written.
  const std::string& error() const { return error_; }
  // The lines kept in memory, each ending in a line feed.
  const std::vector<std::string>& kept_lines() const { return kept_; }

 private:
  platform::AppendFile file_;
  std::string path_;
  bool csv_ = false;
  std::string error_;
  bool in_memory_ = false;
  std::vector<std::string> kept_;
};

// A text's CSV cell, as the report and the record's history write it:
// quoted when it holds a separator, a quote or a line end, and led by a '
// when it starts as a spreadsheet's formula would (=, +, -, @, TAB, CR), so
// that a station, an operator or a file named "=HYPERLINK(...)" is shown and
// never run (quoting does not stop that). Numbers the tool writes itself
// (an error code of -200) are not texts: they go into their cells as they
// are, and stay numbers.
std::string csv_cell(const std::string& text);

// A text as a JSON string, quoted and escaped as JSON wants; a byte that is
// not UTF-8 becomes U+FFFD.
void append_json_text(std::string& out, std::string_view text);
// An event's field as a JSON value: a number as it is, a flag as true,
// false or null, a text as a string.
void append_json_value(std::string& out, const record::EventField& field, const record::Event& event);

}  // namespace kavesh::station
