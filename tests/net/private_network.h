#pragma once
// Networked tests run only inside network namespaces of their own: the test
// process enters a fresh one before any test opens a socket, and simulated
// hosts live in further namespaces behind veth pairs with addresses from
// 198.18.0.0/15 (or a device's factory default 10.1.0.1/8, which exists only
// behind those pairs). Nothing here touches the machine's real interfaces.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavesh::test {

// Moves this process into a new network namespace with only loopback up.
// Aborts the process when that is not possible, so that no test ever runs
// on the real network.
void enter_private_network();

// Runs a command (no shell), failing the test when it does not succeed.
void run_command(const std::vector<std::string>& argv);

// A network namespace of its own, held open by a child process that only
// waits; loopback is up. It goes when the object goes.
class Namespace {
 public:
  Namespace();
  ~Namespace();
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;

  pid_t pid() const { return pid_; }
  // Runs a command inside, failing the test when it does not succeed.
  void run(const std::vector<std::string>& argv) const;
  // Runs `body` in a child process inside; join() waits for it. A host of
  // the test's own making on that network (a forger, a flood of junk).
  pid_t spawn(const std::function<void()>& body) const;
  static void join(pid_t child);

 private:
  pid_t pid_ = -1;
};

// A kavesh-sim process, here or inside a namespace, with its log (one line
// per request) kept in a file when a path is given. Stopped when the object goes.
class SimProcess {
 public:
  SimProcess(const std::vector<std::string>& sim_args, const Namespace* inside, std::string log_path = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool ready() const { return ready_; }
  std::string log() const;
  const std::string& log_path() const { return log_path_; }
  void stop();

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string log_path_;
};

// kavesh-sim running as a separate host: its own namespace, joined to this
// one by a veth pair 198.18.<subnet>.1/24 (here) / 198.18.<subnet>.2.. (there),
// or on loopback here when `subnet` is 0. Stopped when the object goes.
class SimHost {
 public:
  // `sim_args` are kavesh-sim's flags; --address is added. `first` shifts the
  // devices' addresses, so that several simulators share one network.
  SimHost(int subnet, int device_count, const std::vector<std::string>& sim_args, int first = 0);

  bool ready() const { return sim_ && sim_->ready(); }
  // The address of device i (from 0).
  std::string device_address(int i) const;
  std::string local_address() const;  // this side of the veth pair
  void stop() { sim_.reset(); }

 private:
  int subnet_;
  int first_;
  std::unique_ptr<Namespace> host_;
  std::unique_ptr<SimProcess> sim_;
};

// A small plant floor. This namespace is the operator's PC with two adapters,
// eth1 198.18.1.1/24 and eth2 198.18.2.1/24 (and loopback); behind each
// adapter is a cable: a namespace of its own, where simulated devices run at
// addresses of that subnet or of a foreign one.
class Lab {
 public:
  Lab();
  ~Lab();
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  static std::string adapter_name(int adapter) { return "eth" + std::to_string(adapter); }
  static std::string adapter_address(int adapter) { return "198.18." + std::to_string(adapter) + ".1"; }

  // Starts `count` devices behind `adapter` at `first_address` and up (each
  // address added with `prefix` on the cable's side); `sim_args` are further
  // kavesh-sim flags. The simulator logs to a file that log_of reads.
  SimProcess& add_devices(int adapter, const std::string& first_address, int prefix, int count,
                          const std::vector<std::string>& sim_args);
  void take_down(int adapter);
  const Namespace& cable(int adapter) const { return *cables_.at(static_cast<std::size_t>(adapter - 1)); }

 private:
  std::vector<std::unique_ptr<Namespace>> cables_;
  std::vector<std::unique_ptr<SimProcess>> sims_;
  std::string log_dir_;
};

// Another local interface on this side, with no simulated host behind it.
void add_dummy_interface(const std::string& name, const std::string& address_with_prefix);

// "198.18.1.2" plus `step`: the address `step` places further.
std::string address_plus(const std::string& dotted, int step);

}  // namespace kavesh::test
