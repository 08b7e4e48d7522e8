#include "console/lib_wnd.h"

#include <QMetaObject>
#include <system_error>

#include "operations/device_library.h"

namespace kavesh {

void run_job_entry_point(JobRecord& r) {
  const char* host = r.target.host.data();
  switch (r.kind) {
    case JOB_SEARCH_ALL: r.result = SearchAllDevices(r.port, r.error); break;
    case JOB_SEARCH_BY_ADDRESS: r.result = SearchDeviceByAddress(r.list_kind, r.target.mac, host, r.port, r.error); break;
    case JOB_STORE_DEVICE_RECORD: r.result = StoreDeviceRecord(r.target.mac, r.password.data(), r.port, r.error); break;
    case JOB_READ_DEVICE_DATA: r.result = ReadDeviceData(r.target.mac, r.port, r.error); break;
    case JOB_WRITE_PASSWORDS:
      r.result = WritePasswords(r.target.mac, r.password.data(), r.new_password.data(), r.port, r.error);
      break;
    case JOB_WRITE_FACTORY_DEFAULTS: r.result = WriteFactoryDefaults(r.target.mac, r.param, r.port, r.error); break;
    case JOB_SEND_ENVIRONMENT_DATA:
      r.result = SendEnvironmentData(r.list_kind, r.target.mac, r.param, r.data, r.data_length, r.port, r.error);
      break;
    case JOB_TASK:
      if (r.task) r.task();
      r.result = 1;
      break;
    default: break;
  }
}

CLibWnd::CLibWnd(QObject* parent) : QObject(parent) { setObjectName("Library_01"); }

CLibWnd::~CLibWnd() {
  // The dialog closes only after the job reported, so the worker is at its end.
  if (worker_.joinable()) worker_.join();
}

int CLibWnd::start_job(const JobRecord& record) {
  if (worker_.joinable()) worker_.join();
  slot_ = record;
  try {
    running_ = true;
    worker_ = std::thread(&CLibWnd::run_job, this);
  } catch (const std::system_error& e) {
    running_ = false;
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  return 0;
}

void CLibWnd::run_job() {
  run_job_entry_point(slot_);
  JobDoneReceiver* window = slot_.window;
  if (!window) {
    running_ = false;
    return;
  }
  // WM_JOB_DONE: the worker waits until the dialog's handler has returned.
  QMetaObject::invokeMethod(
      window->receiver_object(),
      [this, window] {
        running_ = false;
        window->on_job_done(&slot_);
      },
      Qt::BlockingQueuedConnection);
}

}  // namespace kavesh
