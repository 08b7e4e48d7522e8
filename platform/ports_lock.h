#pragma once
// Exclusive use of the devices' UDP ports among the processes of one network
// namespace. Two processes that both bind 50005 and 50007 steal each other's
// answers; one holds the lock while its sockets are open, the other waits.
//
// The lock is an abstract local socket name: it belongs to the network
// namespace (processes in different namespaces, which cannot steal each
// other's answers, never wait for each other), needs no file or privilege,
// and goes with the process however it ends.

#include <cstdint>
#include <functional>

namespace kavesh::platform {

class PortsLock {
 public:
  PortsLock() = default;
  PortsLock(const PortsLock&) = delete;
  PortsLock& operator=(const PortsLock&) = delete;
  ~PortsLock() { release(); }

  // Takes the lock, waiting up to `wait_ms` for another holder; `on_wait`
  // runs once when it has to wait. 0, ETIMEDOUT, or the system's error.
  int acquire(int wait_ms, const std::function<void()>& on_wait);
  void release();
  bool held() const { return handle_ != -1; }

 private:
  // One attempt: 0 with the lock taken, EBUSY while another process holds
  // it, or the system's error.
  int try_take();

  std::intptr_t handle_ = -1;  // the system's handle of what is held
};

}  // namespace kavesh::platform
