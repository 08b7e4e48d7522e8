/*
 * Writes an environment block to a list of devices and returns one outcome per target, at the
 * target's own index. With a parallel count of 1 or less the targets go one after another through
 * the single exchange. Otherwise the interfaces are opened once for the whole batch, and one loop
 * admits targets up to that count, sends what is due, drops what is done or late, and sleeps until
 * a datagram comes or the next send or deadline falls due. The stop flag keeps further targets
 * from starting; those already out run to their end.
 */
#include "operations/batch_write.h"

#include <algorithm>
#include <deque>

#include "operations/device_operations.h"
#include "operations/listed_device.h"
#include "operations/exchange.h"
#include "kavesh/clock.h"
#include "protocol/discovery.h"
#include "protocol/interfaces.h"

namespace kavesh::detail {
namespace {

// Result 0 sets a target that was not tried because of a stop apart from 1 for success and -1 for
// failure.
constexpr BatchOutcome NOT_SENT = {0, 0};

// One device of the batch while its request is out.
struct Pending {
  std::size_t target = 0;  // its place in the targets and outcomes
  // Read again whenever a datagram arrives, so the device list must not change while the batch
  // runs, not even from the on_done callback.
  const DeviceEntry* entry = nullptr;
  int position = -1;  // its interface in the table
  platform::SocketHandle socket = platform::NO_SOCKET;
  platform::Ipv4Endpoint to;
  std::vector<std::vector<std::uint8_t>> datagrams;
  std::size_t sent = 0;
  std::uint32_t started = 0;
  std::uint32_t next_send = 0;
  // Holds 0 until then, which is why expire and next_wait look at sent before they read it.
  std::uint32_t deadline = 0;  // once its last datagram is out
  // Also set when a send fails, so that no answer is awaited any more.
  bool answered = false;
  bool answered_elsewhere = false;
};

// The request of one target, as the single exchange would send it; 0, or
// the library code that ends this device's part.
int prepare(ProtocolState& state, const BatchTarget& target, int product_code, Bytes block, Pending& p) {
  p.entry = find_device_entry(state.devices, target.list_kind, target.mac);
  if (!p.entry) return ERR_NO_DEVICE;
  if (p.entry->second_sender) return ERR_AMBIGUOUS_DEVICE;
  if (block.size() > PAYLOAD_ROOM) return ERR_DATA_TOO_LONG;
  p.position = interface_position_of(state.interfaces.table, *p.entry);
  if (p.position < 0) return ERR_NO_INTERFACE;
  auto ctx = new_exchange_context(state, CMD_SET_ENVIRONMENT, 1);
  ctx->request_flags = (target.list_kind == LIST_DIRECTED ? FLAG_DIRECTED : 0) |
                       (p.entry->enciphered == 1 ? FLAG_ENCIPHERED : 0);
  ctx->request.env.mac = target.mac;
  fill_request_header(*ctx);
  if (!complete_request_with_payload(*ctx, block)) return ERR_DATA_TOO_LONG;
  const bool secondary = environment_write_uses_secondary(*p.entry, product_code);
  const LocalInterface& local = state.interfaces.table.interfaces[p.position];
  p.socket = secondary ? local.secondary_socket : local.primary_socket;
  // A target port of 0 means the protocol's own port, primary or secondary to match the socket
  // chosen above.
  const std::uint16_t port = target.port != 0 ? static_cast<std::uint16_t>(target.port)
                                              : (secondary ? SECONDARY_PORT : PRIMARY_PORT);
  const platform::Ipv4Octets& device = p.entry->env.reply_address;
  p.to = {target.list_kind == LIST_BROADCAST ? device_destination(local, device) : device, port};
  const bool fragmented = p.entry->capability_flags[CAP_FRAGMENTS] == 1;
  const Bytes request = Bytes(ctx->send_buffer).first(static_cast<std::size_t>(ctx->send_length));
  p.datagrams = request_datagrams(request, fragmented);
  // The whole form goes out twice.
  if (!fragmented) p.datagrams.push_back(p.datagrams.front());
  return 0;
}

// A target waits in queue_, then moves to active_ while its request is out, and leaves both once
// it is settled. Everything runs on the caller's thread, so nothing is locked, but the targets,
// the callback and the outcomes are held by reference and must outlive run.
class Batch {
 public:
  Batch(ProtocolState& state, const std::vector<BatchTarget>& targets, int product_code, Bytes block, int parallel,
        const std::atomic<bool>* stop, const BatchDone& on_done, std::vector<BatchOutcome>& outcomes)
      : state_(state), targets_(targets), product_code_(product_code), block_(block),
        parallel_(static_cast<std::size_t>(parallel)), stop_(stop), on_done_(on_done), outcomes_(outcomes) {
    for (std::size_t i = 0; i < targets.size(); ++i) queue_.push_back(i);
  }

  void run() {
    const std::vector<platform::SocketHandle> sockets = receiving_sockets(state_.interfaces.table);
    std::vector<std::uint8_t> readable(sockets.size());
    // Answers left over from earlier traffic are dropped before the first send, or they could be
    // taken for answers to this batch.
    discard_waiting(sockets);
    while (!queue_.empty() || !active_.empty()) {
      admit();
      send_due();
      expire();
      // The last active devices may just have expired while targets still queue; skipping the wait
      // lets admit start the next ones at once.
      if (active_.empty()) continue;
      const int ready = platform::wait_readable(sockets, readable, next_wait());
      if (ready < 0) return fail_all(platform::last_socket_error());
      for (std::size_t i = 0; i < sockets.size(); ++i)
        if (readable[i]) take(sockets, i);
    }
  }

 private:
  void finish(const Pending& p, int code) {
    // A target that failed in prepare has no start time and reports 0 ms. The unsigned subtraction
    // stays right when the tick counter wraps: started at 4294967290 and now at 10 gives 16 ms.
    const std::uint32_t took = p.started == 0 ? 0 : platform::tick_ms() - p.started;
    settle(p.target, {code == 0 ? 1 : -1, code, took});
  }

  void settle(std::size_t target, const BatchOutcome& outcome) {
    outcomes_[target] = outcome;
    if (on_done_) on_done_(target, outcome);
  }

  void admit() {
    if (stop_ && stop_->load()) {
      // Targets that were not started get their outcome without a call of on_done.
      for (const std::size_t target : queue_) outcomes_[target] = NOT_SENT;
      queue_.clear();
    }
    while (active_.size() < parallel_ && !queue_.empty()) {
      Pending p;
      p.target = queue_.front();
      queue_.pop_front();
      const BatchTarget& target = targets_[p.target];
      // An empty block of the target's own means the block common to the batch. A target that
      // fails here takes up no parallel slot, so the loop goes straight on to the next one.
      if (const int code = prepare(state_, target, product_code_, target.block.empty() ? block_ : target.block, p);
          code != 0) {
        finish(p, code);
        continue;
      }
      // With next_send set to the present, the first datagram leaves in the send_due of the same
      // pass.
      p.started = p.next_send = platform::tick_ms();
      active_.push_back(std::move(p));
    }
  }

  // Each device's datagrams go out with the protocol's pause between them.
  void send_due() {
    const std::uint32_t now = platform::tick_ms();
    for (Pending& p : active_) {
      // The signed difference keeps the comparison right across a wrap of the counter. At most one
      // datagram per device leaves in a pass, so one device's pause does not hold up the others.
      if (p.sent == p.datagrams.size() || static_cast<std::int32_t>(now - p.next_send) < 0) continue;
      // A failed send after the device has answered, such as that of the repeated request, does
      // not change its outcome.
      if (platform::send_datagram(p.socket, p.datagrams[p.sent], p.to) < 0 && !p.answered) {
        finish(p, platform::last_socket_error());
        p.answered = true;
      }
      p.next_send = now + SEND_PAUSE_MS;
      if (++p.sent == p.datagrams.size()) p.deadline = now + SEND_PAUSE_MS + REPLY_WINDOW_MS;
    }
  }

  // A device is done once it answered (or failed) and its datagrams are out,
  // or when its deadline passed without an answer.
  void expire() {
    const std::uint32_t now = platform::tick_ms();
    // Settling inside the predicate relies on erase_if calling it exactly once for each element.
    std::erase_if(active_, [&](const Pending& p) {
      if (p.sent < p.datagrams.size()) return false;
      if (p.answered) return true;
      if (static_cast<std::int32_t>(now - p.deadline) < 0) return false;
      finish(p, p.answered_elsewhere ? ERR_ANSWER_FROM_ELSEWHERE : ERR_NO_RESPONSE);
      return true;
    });
  }

  int next_wait() const {
    const std::uint32_t now = platform::tick_ms();
    std::int32_t wait = REPLY_WAIT_SECONDS * 1000;
    for (const Pending& p : active_) {
      const std::uint32_t due = p.sent < p.datagrams.size() ? p.next_send : p.deadline;
      wait = std::min(wait, static_cast<std::int32_t>(due - now));
    }
    // Something already overdue gives a negative wait, for example due at 1000 and now 1007 gives
    // -7, which becomes a poll without sleeping.
    return std::max(wait, 0);
  }

  // One datagram: the answer of the device it names, if it came from where
  // that device was found, on its interface.
  void take(const std::vector<platform::SocketHandle>& sockets, std::size_t index) {
    platform::Arrival arrival;
    const long received = platform::receive_datagram(sockets[index], buffer_, arrival);
    // The length is compared as a signed number so that a negative result of a failed receive is
    // dropped too, and decode_header gets at least a full header.
    if (received < static_cast<long>(FRAME_HEADER_SIZE) || arrival.cut) return;
    const Bytes datagram = Bytes(buffer_).first(static_cast<std::size_t>(received));
    const FrameHeader h = decode_header(datagram);
    const int position = receiving_position(state_.interfaces.table, index, arrival);
    for (Pending& p : active_) {
      if (p.answered || p.position != position || !names_the_device(datagram, p.entry->mac, CMD_SET_ENVIRONMENT))
        continue;
      if (!from_where_found(arrival.from, *p.entry)) {
        // Only noted, because the real device may still answer before its deadline; the note
        // merely changes the error code that expire reports.
        p.answered_elsewhere = true;
        continue;
      }
      // The loop goes on after a match, so a device listed twice and active twice has both targets
      // settled by one answer.
      finish(p, device_result_code(h.result));
      p.answered = true;
    }
  }

  void fail_all(int code) {
    for (Pending& p : active_) finish(p, code);
    for (const std::size_t i : queue_) settle(i, {-1, code});
    active_.clear();
    queue_.clear();
  }

  ProtocolState& state_;
  const std::vector<BatchTarget>& targets_;
  int product_code_;
  Bytes block_;
  std::size_t parallel_;
  const std::atomic<bool>* stop_;
  const BatchDone& on_done_;
  std::vector<BatchOutcome>& outcomes_;
  std::deque<std::size_t> queue_;
  std::vector<Pending> active_;
  std::array<std::uint8_t, DATAGRAM_ROOM> buffer_{};
};

}  // namespace

std::vector<BatchOutcome> write_environment_batch(ProtocolState& state, const std::vector<BatchTarget>& targets,
                                                  int product_code, Bytes block, int parallel,
                                                  const std::atomic<bool>* stop, const BatchDone& on_done) {
  std::vector<BatchOutcome> outcomes(targets.size(), {-1, ERR_NO_RESPONSE});
  if (parallel <= 1) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (stop && stop->load()) {
        // With five targets and a stop seen before index 2, outcomes 0 and 1 stay and 2 to 4
        // become not sent.
        std::fill(outcomes.begin() + static_cast<std::ptrdiff_t>(i), outcomes.end(), NOT_SENT);
        break;
      }
      const BatchTarget& t = targets[i];
      int error = 0;
      const std::uint32_t started = platform::tick_ms();
      const int result = send_environment_data(state, t.list_kind, t.mac, product_code,
                                               t.block.empty() ? block : t.block, t.port, error);
      outcomes[i] = {result, error, platform::tick_ms() - started};
      if (on_done) on_done(i, outcomes[i]);
    }
    return outcomes;
  }
  int error = 0;
  // When the interfaces cannot be opened, every target gets the same error, and the caller learns
  // it from the returned outcomes alone, as on_done is not called.
  if (open_all_interfaces(state.interfaces, error, 0, {}, 0, state.search.filter) != 1) {
    std::fill(outcomes.begin(), outcomes.end(), BatchOutcome{-1, error});
    return outcomes;
  }
  Batch(state, targets, product_code, block, parallel, stop, on_done, outcomes).run();
  // The sockets are closed while the socket library is still running, so this must come before the
  // stop.
  close_interfaces(state.interfaces);
  platform::stop_socket_library();
  return outcomes;
}

}  // namespace kavesh::detail
