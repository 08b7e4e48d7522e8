#pragma once
// The job holder: the single job slot, run on the station's worker, whose end
// is handed back to the dialog's thread.

#include <QObject>
#include <atomic>

#include "console/job_record.h"
#include "station/station.h"

namespace kavesh {

class CLibWnd : public QObject {
 public:
  explicit CLibWnd(station::Station& station, QObject* parent = nullptr);

  // Copies the record into the slot and starts the station's worker on it.
  // Returns 0, or the system's error number when no job could be started.
  int start_job(const JobRecord& record);
  bool job_running() const { return running_; }
  const JobRecord& slot() const { return slot_; }
  // The station's device library, which every job uses. The dialog reads it
  // only while no job runs.
  DeviceLibrary& library() { return station_.library(); }

 private:
  void job_done();

  station::Station& station_;
  JobRecord slot_{};
  std::atomic<bool> running_{false};
};

}  // namespace kavesh
