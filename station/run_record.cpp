/*
 * Gives the events of a run their shared fields and hands them to the report file and the
 * station's record, either of which may be missing. The constructor takes the operator's name and
 * draws one run id, and both add methods pass through stamp() before anything is kept. A failed
 * add leaves its reason in error_, which a later success does not clear. The two free functions
 * open that record and word the result of a push.
 */
#include "station/run_record.h"

#include <filesystem>

#include "kavesh/files.h"
#include "kavesh/process.h"
#include "kavesh/system_error.h"
#include "strings/program_version.h"

namespace kavesh::station {

RunRecord::RunRecord(WriteReport* report, record::LocalRecord* local, const std::string& station)
    : report_(report),
      local_(local),
      station_(station),
      operator_(platform::user_name()),
      run_id_(record::new_id()) {}

// The event gets a fresh id of its own, while run_id_ is the same for the whole run and ties its
// events together.
void RunRecord::stamp(record::Event& event) const {
  event.id = record::new_id();
  event.run_id = run_id_;
  event.time = record::utc_now_text();
  event.station = station_;
  event.operator_name = operator_;
  event.program_version = kavesh::program_version();
}

bool RunRecord::add_planned(std::vector<record::Event> events) {
  if (!local_) return true;
  // The events came by value, so stamping and make_storable change this copy and not the caller's.
  for (record::Event& e : events) stamp(e), record::make_storable(e);
  if (std::string why; !local_->add_all(events, why)) return error_ = why, false;
  return true;
}

bool RunRecord::add(record::Event event, record::Durability durability) {
  stamp(event);
  bool kept = true;
  // The report gets the event before make_storable has touched it. A failure here does not skip
  // the record below; if both fail, error_ holds the record's reason.
  if (report_ && report_->active() && !report_->add(event)) kept = false, error_ = report_->error();
  if (local_) {
    record::make_storable(event);
    if (std::string why; !local_->add(event, why, durability)) kept = false, error_ = why;
  }
  return kept;
}

bool open_station_record(record::LocalRecord& local, std::string& error) {
  const std::string where = record::default_record_path();
  if (where.empty())
    return error = "the station's record has no place: neither XDG_DATA_HOME nor HOME (LOCALAPPDATA on Windows) "
                   "names an absolute folder",
           false;
  // Its folder is the station's alone, as the record in it.
  const std::filesystem::path folder = std::filesystem::path(where).parent_path();
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return error = "cannot make the folder of the record " + where + ": " + made.message(), false;
  // The folder is made private before the record is opened in it, so a failure here leaves nothing
  // opened.
  if (const int code = platform::make_private(folder.string(), true); code != 0)
    return error = "cannot make the folder " + folder.string() + " its owner's alone: " +
                   platform::system_error_text(code),
           false;
  return local.open(where, error);
}

std::string waiting_sentence(const record::PushOutcome& outcome) {
  // With 3 waiting, the error "no route" and 2 refused, this gives "3 event(s) wait for the
  // plant's record: no route; 2 event(s) ..." and so on. With none waiting the error stands alone.
  std::string said = outcome.waiting > 0 ? std::to_string(outcome.waiting) + " event(s) wait for the plant's record" +
                                               (outcome.error.empty() ? "" : ": " + outcome.error)
                                         : outcome.error;
  if (outcome.refused > 0)
    said += (said.empty() ? "" : "; ") + std::to_string(outcome.refused) +
            " event(s) the plant's record refused are set aside (kavesh-cli record status says why)";
  return said;
}

}  // namespace kavesh::station
