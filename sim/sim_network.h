#pragma once
// The simulator's sockets and loop: a wildcard socket per served port hears
// broadcasts, a socket per device and port hears requests to the device's
// own address and sends its answers from there.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/net.h"
#include "sim/plug_schedule.h"
#include "sim/sim_device.h"

namespace kavesh::sim {

struct NetworkOptions {
  std::string persist_dir;  // where written environments are kept, or empty
  bool log = true;          // one line per request on standard error
  bool log_bytes = false;   // with each request's bytes in hex, to compare what two builds send
  unsigned seed = 1;        // of the fault injection
};

class SimNetwork {
 public:
  // The schedule says which devices are on the cable when, from the start of run().
  SimNetwork(std::vector<SimDevice> devices, NetworkOptions options, PlugSchedule schedule = {});
  ~SimNetwork();
  SimNetwork(const SimNetwork&) = delete;
  SimNetwork& operator=(const SimNetwork&) = delete;

  // Opens every socket; an error text when one cannot be opened or bound,
  // or when another process serves a device's address and port already.
  std::string open();
  // Serves until `stop` becomes true.
  void run(const std::atomic<bool>& stop);

 private:
  struct Listener {
    platform::SocketHandle socket;
    std::uint16_t port;
    int device;  // -1: the wildcard socket of the port
  };
  struct Pending {
    int device;
    std::uint32_t due;
    platform::SocketHandle socket;
    std::vector<std::uint8_t> datagram;
    platform::Ipv4Endpoint to;
  };

  std::string claim(const platform::Ipv4Endpoint& at);
  void handle(const Listener& listener, Bytes datagram, const platform::Ipv4Endpoint& from);
  void answer_from(int device, std::uint16_t port, Bytes datagram, const platform::Ipv4Endpoint& from,
                   bool directed);
  void queue(int device, std::uint16_t port, Datagrams answer, const platform::Ipv4Endpoint& to);
  void send_due();
  void plug_due();
  void plug(const PlugStep& step);
  int next_wait_ms() const;
  void persist(int device) const;
  platform::SocketHandle socket_of(int device, std::uint16_t port) const;

  std::vector<SimDevice> devices_;
  NetworkOptions options_;
  std::vector<Listener> listeners_;
  std::vector<platform::SocketHandle> claims_;  // one per device and port: see claim()
  std::vector<Pending> pending_;
  std::vector<bool> present_;  // on the cable: an absent device hears and sends nothing
  std::vector<PlugStep> steps_;
  std::size_t next_step_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::mt19937 random_;
};

}  // namespace kavesh::sim
