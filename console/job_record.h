#pragma once
// One job from the dialog to the worker and back.

#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "kavesh/device_library.h"

namespace kavesh {

enum JobKind : std::int32_t {
  JOB_SEARCH_ALL = 1,
  JOB_SEARCH_BY_ADDRESS = 2,
  JOB_STORE_DEVICE_RECORD = 3,
  JOB_READ_DEVICE_DATA = 4,
  JOB_WRITE_PASSWORDS = 5,
  JOB_WRITE_FACTORY_DEFAULTS = 6,
  JOB_SEND_ENVIRONMENT_DATA = 7,
  JOB_TASK = 8,  // the dialog's own work (a station command): `task`, with the station's stop flag
};

// The private message that hands a finished job back to the dialog.
inline constexpr int WM_JOB_DONE = 10029;

struct JobTarget {
  MacAddress mac;
  std::array<char, 1025> host;  // NUL-terminated host name or dotted address
};

class JobDoneReceiver;

struct JobRecord {
  JobDoneReceiver* window;
  std::int32_t kind;
  std::int32_t result;
  std::int32_t error;
  std::int32_t list_kind;
  std::int32_t port;
  std::int32_t param;
  JobTarget target;
  std::array<char, 10> password;
  std::array<char, 10> new_password;
  const std::uint8_t* data;
  std::int32_t data_length;
  std::function<void(std::atomic<bool>& stop)> task;
};

// The dialog side of WM_JOB_DONE; runs on the dialog's thread.
class JobDoneReceiver {
 public:
  virtual ~JobDoneReceiver() = default;
  virtual int on_job_done(JobRecord* record) = 0;
  virtual QObject* receiver_object() = 0;
};

// Calls `library`'s one operation of the record's kind (or its task, with
// the station's stop flag) and stores its result and code.
void run_job_entry_point(DeviceLibrary& library, JobRecord& record, std::atomic<bool>& stop);

}  // namespace kavesh
