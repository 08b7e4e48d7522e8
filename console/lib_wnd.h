#pragma once
// The job holder: the single job slot and the worker thread that runs it.

#include <QObject>
#include <atomic>
#include <thread>

#include "console/job_record.h"

namespace kavesh {

class CLibWnd : public QObject {
 public:
  explicit CLibWnd(QObject* parent = nullptr);
  ~CLibWnd() override;

  // Copies the record into the slot and starts the worker on it. Returns 0,
  // or the system's error number when no thread could be started.
  int start_job(const JobRecord& record);
  bool job_running() const { return running_; }
  const JobRecord& slot() const { return slot_; }

 private:
  void run_job();

  JobRecord slot_{};
  std::thread worker_;
  std::atomic<bool> running_{false};
};

}  // namespace kavesh
