#pragma once
// Where the events of one run go (a command's writes, or a dialog's): the
// station's own record, unless it is turned off, and the report file when
// one is asked. Each event is stamped here with what every event of the
// run shares.

#include <cstdint>
#include <string>
#include <vector>

#include "record/event.h"
#include "record/local_record.h"
#include "record/outbox.h"
#include "station/write_report.h"

namespace kavesh::station {

class RunRecord {
 public:
  // `report` and `local` may be null (not asked, turned off); `station` is
  // the station's configured name, empty for the host's.
  RunRecord(WriteReport* report, record::LocalRecord* local, const std::string& station);

  bool active() const { return (report_ && report_->active()) || local_; }
  // Stamps the event (id, run, time, station, operator, program version)
  // and keeps it everywhere; false when a place could not take it whole
  // (error() says why): the run must then start no further device. The
  // station's record keeps it as `durability` says.
  bool add(record::Event event, record::Durability durability = record::Durability::power_cut);
  // Events that only the station's record keeps (the report has a line per
  // answer): the planned writes, and those a stop came before. All in one
  // transaction, on the disk when this returns.
  bool add_planned(std::vector<record::Event> events);
  const std::string& error() const { return error_; }

 private:
  WriteReport* report_;
  record::LocalRecord* local_;
  std::string station_;
  std::string operator_;
  std::string run_id_;
  std::string error_;

  void stamp(record::Event& event) const;
};

// The station's own record, opened where it is kept (the user's data
// folder); false with the reason.
bool open_station_record(record::LocalRecord& local, std::string& error);

// What a push after a run comes to, in a sentence for the operator: empty
// when nothing waits; otherwise how many events wait and why.
std::string waiting_sentence(const record::PushOutcome& outcome);

}  // namespace kavesh::station
