/*
 * Runs one job at a time on the station's worker and reports its end to the dialog's thread.
 * start_job copies the record into the single slot, run_job_entry_point works on that copy and
 * writes result and error into it, and job_done passes the same slot to the receiver.
 */
#include "console/lib_wnd.h"

#include <QMetaObject>

#include "kavesh/device_library.h"

namespace kavesh {

// A kind not listed calls nothing and leaves result and error as they came in.
void run_job_entry_point(DeviceLibrary& library, JobRecord& r, std::atomic<bool>& stop) {
  const char* host = r.target.host.data();
  switch (r.kind) {
    case JOB_SEARCH_ALL: r.result = library.search_all(r.port, r.error); break;
    case JOB_SEARCH_BY_ADDRESS: r.result = library.search_by_address(r.list_kind, r.target.mac, host, r.port, r.error); break;
    case JOB_STORE_DEVICE_RECORD: r.result = library.store_record(r.target.mac, r.password.data(), r.port, r.error); break;
    case JOB_READ_DEVICE_DATA: r.result = library.read_data(r.target.mac, r.port, r.error); break;
    case JOB_WRITE_PASSWORDS:
      r.result = library.write_passwords(r.target.mac, r.password.data(), r.new_password.data(), r.port, r.error);
      break;
    case JOB_WRITE_FACTORY_DEFAULTS: r.result = library.write_factory_defaults(r.target.mac, r.param, r.port, r.error); break;
    case JOB_SEND_ENVIRONMENT_DATA:
      // Missing data or a length of 0 or less is passed as an empty block.
      r.result = library.send_environment(r.list_kind, r.target.mac, r.param,
                                          r.data && r.data_length > 0
                                              ? Bytes(r.data, static_cast<std::size_t>(r.data_length))
                                              : Bytes{},
                                          r.port, r.error);
      break;
    case JOB_TASK:
      if (r.task) r.task(stop);
      r.result = 1;
      break;
    default: break;
  }
}

CLibWnd::CLibWnd(station::Station& station, QObject* parent) : QObject(parent), station_(station) {
  setObjectName("Library_01");
}

int CLibWnd::start_job(const JobRecord& record) {
  // The dialog starts a job only once the last one reported.
  station_.wait();
  // The worker's callbacks refer to slot_ itself, so it may be overwritten only after the wait.
  slot_ = record;
  // Set before the start: a short job may end before start returns, and setting it afterwards
  // would leave it true for good.
  running_ = true;
  const int error = station_.start(
      [this](DeviceLibrary& library, std::atomic<bool>& stop) { run_job_entry_point(library, slot_, stop); },
      [this] { job_done(); });
  if (error != 0) running_ = false;
  return error;
}

void CLibWnd::job_done() {
  JobDoneReceiver* window = slot_.window;
  if (!window) {
    running_ = false;
    return;
  }
  // WM_JOB_DONE: the worker waits until the dialog's handler has returned.
  QMetaObject::invokeMethod(
      window->receiver_object(),
      [this, window] {
        // Cleared first, so the handler already finds job_running() false.
        running_ = false;
        window->on_job_done(&slot_);
      },
      Qt::BlockingQueuedConnection);
}

}  // namespace kavesh
