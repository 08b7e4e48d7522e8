#pragma once
// Networked tests run only inside network namespaces of their own: the test
// process enters a fresh one before any test opens a socket, and simulated
// hosts live in further namespaces behind veth pairs with addresses from
// 198.18.0.0/15. Nothing here touches the machine's real interfaces.

#include <sys/types.h>

#include <string>
#include <vector>

namespace kavesh::test {

// Moves this process into a new network namespace with only loopback up.
// Aborts the process when that is not possible, so that no test ever runs
// on the real network.
void enter_private_network();

// Runs a command (no shell), failing the test when it does not succeed.
void run_command(const std::vector<std::string>& argv);

// kavesh-sim running as a separate host: its own namespace, joined to this
// one by a veth pair 198.18.<subnet>.1 (here) / 198.18.<subnet>.2.. (there),
// or on loopback here when `subnet` is 0. Stopped when the object goes.
class SimHost {
 public:
  // `sim_args` are kavesh-sim's flags; --address is added. `first` shifts the
  // devices' addresses, so that several simulators share one network.
  SimHost(int subnet, int device_count, const std::vector<std::string>& sim_args, int first = 0);
  ~SimHost();
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  bool ready() const { return ready_; }
  // The address of device i (from 0).
  std::string device_address(int i) const;
  std::string local_address() const;  // this side of the veth pair
  void stop();

 private:
  int subnet_;
  int first_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Another local interface on this side, with no simulated host behind it.
void add_dummy_interface(const std::string& name, const std::string& address_with_prefix);

}  // namespace kavesh::test
