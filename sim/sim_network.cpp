/*
 * Puts simulated devices on real UDP sockets and plays their traffic in one loop. open() must run
 * first: it fills the socket list that run() copies once at its start. A datagram goes from run()
 * to handle(), which picks the devices that hear it, then to answer_from(), which lets a device
 * act and saves a changed environment, and to queue(), which applies the faults. Answers wait in
 * pending_ for send_due(), while the plug schedule decides through present_ who hears anything.
 */
#include "sim/sim_network.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "kavesh/bytes.h"
#include "kavesh/clock.h"
#include "kavesh/device_summary.h"
#include "kavesh/files.h"
#include "kavesh/system_error.h"
#include "protocol/frame.h"

namespace kavesh::sim {
namespace {

std::string mac_name(const MacAddress& mac) {
  char text[13];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

}  // namespace

// The members are built in their declared order, so devices_ is filled before its size is read and
// options_ before its seed. An empty present_at_start puts all devices on the cable; otherwise it
// needs one entry per device, because present_ is indexed by device number without a check.
SimNetwork::SimNetwork(std::vector<SimDevice> devices, NetworkOptions options, PlugSchedule schedule)
    : devices_(std::move(devices)),
      options_(std::move(options)),
      present_(schedule.present_at_start.empty() ? std::vector<bool>(devices_.size(), true)
                                                 : std::move(schedule.present_at_start)),
      steps_(std::move(schedule.steps)),
      random_(options_.seed) {}

SimNetwork::~SimNetwork() {
  for (const Listener& l : listeners_) platform::close_socket(l.socket);
  for (const platform::SocketHandle s : claims_) platform::close_socket(s);
}

// The datagram sockets share their ports under address reuse (with the
// wildcard socket, and with the tool on the same host), which would let a
// second simulator bind a device's address too, both answering. A stream
// socket bound without reuse to the same address and port is the device's
// claim: the system gives it to one process of the network namespace.
std::string SimNetwork::claim(const platform::Ipv4Endpoint& at) {
  const platform::SocketHandle s = platform::open_stream_socket();
  if (s == platform::NO_SOCKET)
    return "cannot open a socket: " + platform::format_system_error(platform::last_socket_error());
  // Listed before the bind, so that the destructor closes the socket whether or not the bind
  // succeeds.
  claims_.push_back(s);
  if (platform::bind_socket(s, at)) return {};
  const int error = platform::last_socket_error();
  return platform::dotted(at.address) + " port " + std::to_string(at.port) +
         (platform::is_address_in_use(error) ? " is taken (another simulator serves it): " : " cannot be served: ") +
         platform::format_system_error(error);
}

// Claims come before the datagram sockets, so an address already served elsewhere is refused
// before any port is listened on. After an error the sockets opened so far stay listed and are
// closed by the destructor.
std::string SimNetwork::open() {
  std::set<std::uint16_t> ports;
  for (const SimDevice& d : devices_)
    for (const std::uint16_t port : d.ports()) ports.insert(port);
  auto bind_one = [&](const platform::Ipv4Endpoint& at, int device) -> std::string {
    const platform::SocketHandle s = platform::open_udp_socket();
    if (s == platform::NO_SOCKET) return "cannot open a socket: " + platform::format_system_error(platform::last_socket_error());
    listeners_.push_back({s, at.port, device});
    if (!platform::enable_address_reuse(s) || !platform::enable_broadcast(s) || !platform::bind_socket(s, at))
      return "cannot listen on " + platform::dotted(at.address) + ":" + std::to_string(at.port) + ": " +
             platform::format_system_error(platform::last_socket_error());
    return {};
  };
  // Devices of one simulator may share an address (a conflict it is asked to play): claimed once.
  std::set<std::pair<platform::Ipv4Octets, std::uint16_t>> claimed;
  for (const SimDevice& d : devices_)
    for (const std::uint16_t port : d.ports())
      if (claimed.insert({d.config().address, port}).second)
        if (std::string error = claim({d.config().address, port}); !error.empty()) return error;
  for (const std::uint16_t port : ports)
    if (std::string error = bind_one({{0, 0, 0, 0}, port}, -1); !error.empty()) return error;
  for (int i = 0; i < static_cast<int>(devices_.size()); ++i)
    for (const std::uint16_t port : devices_[i].ports())
      if (std::string error = bind_one({devices_[i].config().address, port}, i); !error.empty()) return error;
  return {};
}

platform::SocketHandle SimNetwork::socket_of(int device, std::uint16_t port) const {
  for (const Listener& l : listeners_)
    if (l.device == device && l.port == port) return l.socket;
  return platform::NO_SOCKET;
}

void SimNetwork::handle(const Listener& listener, Bytes datagram, const platform::Ipv4Endpoint& from) {
  // Answers sent by broadcast (ours or another device's) come back to the wildcard socket.
  if (datagram.size() >= FRAME_HEADER_SIZE && (datagram[5] & FLAG_RESPONSE)) return;
  if (listener.device >= 0 && !present_[listener.device]) return;
  if (options_.log)
    std::fprintf(stderr, "kavesh-sim: %s:%u -> %s port %u: %s%s%s\n", platform::dotted(from.address).c_str(), from.port,
                 listener.device < 0 ? "broadcast" : platform::dotted(devices_[listener.device].config().address).c_str(),
                 listener.port, SimDevice::describe(datagram).c_str(), options_.log_bytes ? " bytes " : "",
                 options_.log_bytes ? hex_text(datagram).c_str() : "");
  if (listener.device >= 0) return answer_from(listener.device, listener.port, datagram, from, true);
  for (int i = 0; i < static_cast<int>(devices_.size()); ++i)
    if (present_[i]) answer_from(i, listener.port, datagram, from, false);
}

void SimNetwork::answer_from(int device, std::uint16_t port, Bytes datagram, const platform::Ipv4Endpoint& from,
                             bool directed) {
  const Bytes before = devices_[device].block();
  // A copy, because answer() may change the block that `before` refers to.
  const std::vector<std::uint8_t> old_block(before.begin(), before.end());
  Datagrams answer = devices_[device].answer(datagram, from, port, directed);
  // What the device acted on is kept whether or not its answer gets out.
  const Bytes after = devices_[device].block();
  // Contents are compared, so a write that stores the same bytes again touches no file.
  if (!std::equal(old_block.begin(), old_block.end(), after.begin(), after.end())) persist(device);
  if (!answer.empty()) queue(device, port, std::move(answer), from);
}

void SimNetwork::queue(int device, std::uint16_t port, Datagrams answer, const platform::Ipv4Endpoint& to) {
  const Faults& faults = devices_[device].config().faults;
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  const std::uint32_t due = platform::tick_ms() + faults.delay_ms;
  // Even for a broadcast request the answer leaves from the device's own socket, so it carries the
  // device's address and not the wildcard's.
  const platform::SocketHandle from = socket_of(device, port);
  const platform::Ipv4Endpoint destination =
      devices_[device].config().reply_broadcast ? platform::Ipv4Endpoint{{255, 255, 255, 255}, to.port} : to;
  for (auto& datagram : answer) {
    // Each datagram draws for itself: with drop = 0.25 a draw of 0.1 loses it, while 0.6 lets it
    // go on to a second draw for duplication. A share of 0 has no draw below it.
    if (chance(random_) < faults.drop) continue;
    // The copy must be queued before the next line moves the bytes away.
    if (chance(random_) < faults.duplicate) pending_.push_back({device, due, from, datagram, destination});
    pending_.push_back({device, due, from, std::move(datagram), destination});
  }
  send_due();
}

void SimNetwork::send_due() {
  const std::uint32_t now = platform::tick_ms();
  // The signed difference survives the tick counter's wrap: due 4294967291 and now 5 give 10,
  // which is due. This holds for delays below 2^31 ms.
  auto is_due = [&](const Pending& p) { return static_cast<std::int32_t>(now - p.due) >= 0; };
  for (const Pending& p : pending_)
    if (is_due(p)) platform::send_datagram(p.socket, p.datagram, p.to);
  // Tests against the same `now` as the sending pass, so an answer that comes due in between is
  // not erased unsent.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), is_due), pending_.end());
}

void SimNetwork::plug_due() {
  const auto now = std::chrono::steady_clock::now();
  // Stops at the first step still ahead, so the steps must be in time order. A late wake applies
  // all steps that came due meanwhile, one after another.
  for (; next_step_ < steps_.size() && started_ + steps_[next_step_].at <= now; ++next_step_) plug(steps_[next_step_]);
}

// A unit taken off the cable takes nothing with it but its answers still
// on the way; plugged in again, it holds what it was written.
void SimNetwork::plug(const PlugStep& step) {
  if (present_[step.device] == step.present) return;
  present_[step.device] = step.present;
  if (!step.present)
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [&](const Pending& p) { return p.device == step.device; }),
                   pending_.end());
  if (!options_.log) return;
  using std::chrono::milliseconds;
  const auto elapsed = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started_);
  std::fprintf(stderr, "kavesh-sim: %s %s at %lld ms\n", step.present ? "plugged in" : "unplugged",
               mac_text(devices_[step.device].config().mac).c_str(), static_cast<long long>(elapsed.count()));
}

int SimNetwork::next_wait_ms() const {
  // At most 200 ms, so that run() looks at its stop flag again even when nothing arrives. With an
  // answer due in 40 ms and a plug step in 12.3 ms the result is 13.
  std::int32_t wait = 200;
  const std::uint32_t now = platform::tick_ms();
  for (const Pending& p : pending_) wait = std::min(wait, static_cast<std::int32_t>(p.due - now));
  if (next_step_ < steps_.size()) {
    // Rounded up: a wake a fraction of a millisecond early would only spin.
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(started_ + steps_[next_step_].at -
                                                                    std::chrono::steady_clock::now());
    // The smaller value is taken in 64 bits: a step 30 days ahead is 2592000000 ms, more than a
    // signed 32-bit number can hold.
    wait = static_cast<std::int32_t>(std::min<std::int64_t>(wait, until.count()));
  }
  return std::max(wait, 0);
}

// A written environment survives a restart: it is kept as <mac>.bin.
void SimNetwork::persist(int device) const {
  if (options_.persist_dir.empty()) return;
  const std::string path = options_.persist_dir + "/" + mac_name(devices_[device].config().mac) + ".bin";
  if (const int error = platform::write_file_replacing(path, devices_[device].block()); error != 0)
    std::fprintf(stderr, "kavesh-sim: cannot keep %s: %s\n", path.c_str(), platform::format_system_error(error).c_str());
}

void SimNetwork::run(const std::atomic<bool>& stop) {
  // Same order as listeners_, so index i names a socket, its readable flag and its listener.
  std::vector<platform::SocketHandle> sockets;
  for (const Listener& l : listeners_) sockets.push_back(l.socket);
  std::vector<std::uint8_t> readable(sockets.size());
  std::vector<std::uint8_t> buffer(65536);
  // Set before the first plug_due(), which measures the steps from it; steps at time 0 thus apply
  // before anything is read.
  started_ = std::chrono::steady_clock::now();
  plug_due();
  while (!stop) {
    const int ready = platform::wait_readable(sockets, readable, next_wait_ms());
    // Unplugging goes before sending, so a unit taken off the cable loses an answer due at the
    // same moment.
    plug_due();
    send_due();
    if (ready <= 0) continue;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (!readable[i]) continue;
      platform::Arrival arrival;
      const long n = platform::receive_datagram(sockets[i], buffer, arrival);
      // A datagram cut short is dropped whole. One of zero bytes is passed on, which is why
      // handle() checks the length before it reads the flags.
      if (n >= 0 && !arrival.cut) handle(listeners_[i], Bytes(buffer).first(static_cast<std::size_t>(n)), arrival.from);
    }
  }
}

}  // namespace kavesh::sim
