#include "protocol/discovery.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <memory>

#include "kavesh/clock.h"
#include "kavesh/error_codes.h"
#include "protocol/frame.h"
#include "protocol/intake.h"
#include "protocol/interfaces.h"
#include "protocol/library_state.h"

namespace kavesh::detail {
namespace {

constexpr std::uint32_t SECOND_ANSWER_LINGER_MS = 300;

// Ends a search after its sockets were opened: everything it holds is released.
void finish_search(ProtocolState& state, std::unique_ptr<ExchangeContext>& ctx) {
  close_interfaces(state.interfaces);
  ctx.reset();
  platform::stop_socket_library();
}

// Sends the request on every interface: primary, a short gap, secondary.
// An interface whose secondary send fails is skipped (an adapter that went
// down, loopback asked to reach another host); the search fails only when no
// interface could send, with the first system error.
bool send_on_every_interface(const InterfaceTable& table, const ExchangeContext& ctx, int& err_out) {
  const Bytes request = Bytes(ctx.send_buffer).first(ctx.send_length);
  int first_error = 0;
  bool sent = false;
  for (int i = 0; i < table.count; ++i) {
    const LocalInterface& entry = table.interfaces[i];
    platform::send_datagram(entry.primary_socket, request, entry.primary_destination);
    platform::sleep_ms(SEND_GAP_MS);
    if (platform::send_datagram(entry.secondary_socket, request, entry.secondary_destination) >= 0) {
      sent = true;
    } else if (first_error == 0) {
      first_error = platform::last_socket_error();
    }
  }
  if (!sent) err_out = first_error;
  return sent;
}

enum class Collected { window_over, stopped, failed };

// When a search sends its request again and when it may end before the
// protocol's window. With the default ending (all zero) only the protocol's
// timing counts: a silent wait of WAIT_SECONDS, or COLLECT_MS.
class Pace {
 public:
  Pace(const SearchEnding& ending, std::uint32_t start)
      : ending_(ending), repeats_left_(std::max(ending.repeat, 0)), last_heard_(start),
        next_repeat_(start + repeat_interval()) {}

  // Until the next thing due: a repeat, the settle time, or the end of the
  // protocol's silent wait (WAIT_SECONDS without a datagram).
  int wait_ms(std::uint32_t now) const {
    const std::int64_t quiet = static_cast<std::int64_t>(now - last_heard_);
    std::int64_t wait = WAIT_SECONDS * 1000 - quiet;
    if (repeats_left_ > 0) wait = std::min<std::int64_t>(wait, static_cast<std::int32_t>(next_repeat_ - now));
    else if (ending_.settle_ms > 0) wait = std::min<std::int64_t>(wait, ending_.settle_ms - quiet);
    return static_cast<int>(std::max<std::int64_t>(wait, 0));
  }
  bool silent(std::uint32_t now) const { return now - last_heard_ >= static_cast<std::uint32_t>(WAIT_SECONDS * 1000); }
  bool resend_due(std::uint32_t now) const {
    return repeats_left_ > 0 && static_cast<std::int32_t>(now - next_repeat_) >= 0;
  }
  void resent(std::uint32_t now) {
    --repeats_left_;
    next_repeat_ = now + repeat_interval();
    last_heard_ = now;
  }
  void heard(std::uint32_t now) { last_heard_ = now; }
  // Quiet for the settle time after the last datagram (or the last send),
  // with every repeat sent.
  bool settled(std::uint32_t now) const {
    return ending_.settle_ms > 0 && repeats_left_ == 0 && now - last_heard_ >= static_cast<std::uint32_t>(ending_.settle_ms);
  }
  bool expected_all(int answers) const { return ending_.expect > 0 && answers >= ending_.expect; }
  bool stop_asked() const { return ending_.stop && ending_.stop->load(); }
  // A search its caller may stop looks at the flag this often.
  int polled(int wait) const { return ending_.stop ? std::min(wait, STOP_POLL_MS) : wait; }

 private:
  // Repeats come at the settle time, or spread over the window.
  std::uint32_t repeat_interval() const {
    if (ending_.settle_ms > 0) return static_cast<std::uint32_t>(ending_.settle_ms);
    return COLLECT_MS / static_cast<std::uint32_t>(std::max(ending_.repeat, 0) + 1);
  }

  SearchEnding ending_;
  int repeats_left_;
  std::uint32_t last_heard_;
  std::uint32_t next_repeat_;
};

// Reads datagrams from every interface into the intake until a wait passes
// silent, the window is over, the answers settle, the caller asks it to
// stop (as if the window were over), or `done` says the search
// has what it wants and `linger_ms` more have passed (so that a second host
// answering in the same device's name is heard too); sends the request
// again when the ending asks for it.
Collected collect(ProtocolState& state, ExchangeContext& ctx, int& err_out, const std::function<bool()>& done,
                  std::uint32_t linger_ms = 0) {
  const InterfaceTable& table = state.interfaces.table;
  const std::vector<platform::SocketHandle> sockets = receiving_sockets(table);
  std::vector<std::uint8_t> readable(sockets.size());
  std::array<std::uint8_t, DATAGRAM_ROOM> buffer;
  const std::uint32_t start = platform::tick_ms();
  const SearchEnding& ending = state.search.ending;
  Pace pace(ending, start);
  // The devices still awaited, when the ending names them.
  std::set<MacAddress> awaited(ending.expect_devices.begin(), ending.expect_devices.end());
  std::optional<std::uint32_t> done_at;
  auto lingered = [&] { return done_at && platform::tick_ms() - *done_at >= linger_ms; };
  for (;;) {
    if (pace.stop_asked()) return Collected::window_over;
    if (pace.resend_due(platform::tick_ms())) {
      int ignored = 0;
      send_on_every_interface(table, ctx, ignored);
      pace.resent(platform::tick_ms());
    }
    int wait = pace.wait_ms(platform::tick_ms());
    if (done_at) wait = std::min<int>(wait, static_cast<int>(linger_ms - std::min(linger_ms, platform::tick_ms() - *done_at)));
    const int ready = platform::wait_readable(sockets, readable, pace.polled(wait));
    if (ready < 0) {
      err_out = platform::last_socket_error();
      return Collected::failed;
    }
    if (ready == 0) {
      if (lingered()) return Collected::stopped;
      if (pace.resend_due(platform::tick_ms())) continue;
      if (pace.settled(platform::tick_ms()) || pace.silent(platform::tick_ms())) return Collected::window_over;
      continue;
    }
    // The first interface in table order with a readable socket, its primary first.
    std::size_t pick = 0;
    while (pick < sockets.size() && !readable[pick]) ++pick;
    platform::Arrival arrival;
    const long received = pick < sockets.size() ? platform::receive_datagram(sockets[pick], buffer, arrival) : -1;
    pace.heard(platform::tick_ms());
    const int position = receiving_position(table, pick, arrival);
    // A datagram longer than the room is not an answer: its tail is lost.
    if (received >= 0 && !arrival.cut && position >= 0) {
      const int stored = ctx.reply_count;
      take_in_reply(ctx, arrival.from, Bytes(buffer).first(static_cast<std::size_t>(received)),
                    table.interfaces[position]);
      const bool awaited_all = !awaited.empty() && ctx.reply_count > stored &&
                               awaited.erase((*ctx.reply_store)[static_cast<std::size_t>(stored)].mac) == 1 &&
                               awaited.empty();
      if (pace.expected_all(ctx.reply_count) || awaited_all) return Collected::stopped;
      if (!done_at && done()) done_at = platform::tick_ms();
      if (lingered()) return Collected::stopped;
    }
    if (platform::tick_ms() - start >= COLLECT_MS) return Collected::window_over;
  }
}

}  // namespace

int broadcast_search(ProtocolState& state, int mode, const platform::Ipv4Octets& target_address, int& found_out,
                     int& err_out, int port, const platform::Ipv4Octets& filter_address) {
  if (open_all_interfaces(state.interfaces, err_out, mode, target_address, port, filter_address) != 1) return -1;
  reset_fragments(state.fragments);
  auto ctx = new_exchange_context(state, CMD_SEARCH_ALL, device_table_capacity(state.devices));
  if (mode == 0) {
    clear_device_list(state.devices, LIST_BROADCAST);
  } else {
    clear_device_list(state.devices, LIST_DIRECTED);
    ctx->request_flags = FLAG_DIRECTED;
    ctx->command = CMD_SEARCH_ONE;
    ctx->request.env.reply_address = target_address;
  }
  build_search_all_request(*ctx);
  if (!send_on_every_interface(state.interfaces.table, *ctx, err_out) ||
      collect(state, *ctx, err_out, [] { return false; }) == Collected::failed) {
    finish_search(state, ctx);
    return -1;
  }
  found_out = ctx->reply_count;
  note_devices_turned_away(state.devices, static_cast<int>(ctx->turned_away.size()));
  finish_search(state, ctx);
  rebuild_device_table(state.devices);
  return 1;
}

int directed_search(ProtocolState& state, int mode, const DeviceId& device_id,
                    const platform::Ipv4Octets& target_address, EnvRecord& record_io, int& err_out, int port,
                    const platform::Ipv4Octets& filter_address) {
  if (open_all_interfaces(state.interfaces, err_out, mode, target_address, port, filter_address) != 1) return -1;
  reset_fragments(state.fragments);
  auto ctx = new_exchange_context(state, CMD_SEARCH_ONE);
  if (mode == 0) {
    record_io.mac = device_id;
  } else {
    ctx->request_flags = FLAG_DIRECTED;
    record_io.reply_address = target_address;
  }
  ctx->request.env = record_io;
  build_search_one_request(*ctx);
  if (!send_on_every_interface(state.interfaces.table, *ctx, err_out)) {
    finish_search(state, ctx);
    return -1;
  }
  int result = -1;
  auto wanted = [&] {
    for (int i = 0; i < ctx->reply_count; ++i) {
      const StoredReply& reply = (*ctx->reply_store)[i];
      if (mode == 0 ? reply.mac == device_id : reply.reply_address == target_address) {
        // The answer's record went to the device lists with the answer.
        for (const int kind : {LIST_DIRECTED, LIST_BROADCAST})
          if (const EnvRecord* env = find_device_env(state.devices, kind, reply.mac, nullptr))
            return record_io = *env, true;
        return true;
      }
    }
    return false;
  };
  // A search by hardware address listens a little past its device's answer:
  // another host answering with the same address must not go unnoticed.
  switch (collect(state, *ctx, err_out, wanted, mode == 0 ? SECOND_ANSWER_LINGER_MS : 0)) {
    case Collected::stopped: result = 1; break;
    case Collected::window_over: err_out = ERR_NO_RESPONSE; break;
    case Collected::failed:
      finish_search(state, ctx);
      return -1;
  }
  finish_search(state, ctx);
  rebuild_device_table(state.devices);
  return result;
}

int search_all_devices(ProtocolState& state, int port, int& err_out) {
  err_out = 0;
  note_devices_turned_away(state.devices, 0);
  clear_device_list(state.devices, LIST_DIRECTED);
  int found = 0;
  // The search rebuilds the device table itself.
  return broadcast_search(state, 0, {}, found, err_out, port, state.search.filter) == 1 ? 1 : -1;
}

int search_device_by_address(ProtocolState& state, int mode, const DeviceId& device_id, const std::string& host_text,
                             int port, int& err_out) {
  platform::Ipv4Octets target{};
  if (mode == 1 && !host_text.empty()) {
    if (const int error = platform::start_socket_library(); error != 0) {
      err_out = error;
      return -1;
    }
    const std::string service = std::to_string(port != 0 ? port : PRIMARY_PORT);
    const int error = platform::resolve_ipv4(host_text, service, true, target);
    platform::stop_socket_library();
    if (error != 0) {
      err_out = error;
      return -1;
    }
  }
  EnvRecord record{};
  return directed_search(state, mode, device_id, target, record, err_out, port, state.search.filter) == 1 ? 1 : -1;
}

}  // namespace kavesh::detail
