#include "operations/exchange.h"

#include <memory>

#include "kavesh/clock.h"
#include "protocol/discovery.h"
#include "kavesh/error_codes.h"
#include "protocol/intake.h"
#include "protocol/interfaces.h"

namespace kavesh::detail {
namespace {

// Everything an exchange holds once its sockets are open, released on every exit.
class OpenExchange {
 public:
  explicit OpenExchange(InterfaceState& interfaces) : interfaces_(interfaces) {}
  OpenExchange(const OpenExchange&) = delete;
  OpenExchange& operator=(const OpenExchange&) = delete;
  ~OpenExchange() {
    close_interfaces(interfaces_);
    platform::stop_socket_library();
  }

 private:
  InterfaceState& interfaces_;
};

bool send_request(const LocalInterface& local, bool secondary, Bytes request, bool fragmented, int& err_out) {
  const platform::SocketHandle socket = secondary ? local.secondary_socket : local.primary_socket;
  const platform::Ipv4Endpoint& to = secondary ? local.secondary_destination : local.primary_destination;
  if (!fragmented) {
    // Whole form: twice, the first send's outcome is not looked at.
    platform::send_datagram(socket, request, to);
    platform::sleep_ms(SEND_PAUSE_MS);
  }
  for (const auto& datagram : request_datagrams(request, fragmented)) {
    if (platform::send_datagram(socket, datagram, to) < 0) {
      err_out = platform::last_socket_error();
      return false;
    }
    platform::sleep_ms(SEND_PAUSE_MS);
  }
  return true;
}

// The socket the request goes out on, and the listener that hears answers
// the device sends by broadcast on the same port.
struct ReplySockets {
  std::array<platform::SocketHandle, 2> handles;
  std::size_t count;
};

ReplySockets reply_sockets(const InterfaceTable& t, const ExchangePlan& plan, const LocalInterface& local) {
  const platform::SocketHandle socket = plan.secondary_socket ? local.secondary_socket : local.primary_socket;
  const platform::SocketHandle listener = plan.secondary_socket ? t.listeners.secondary : t.listeners.primary;
  if (listener == platform::NO_SOCKET) return {{socket, platform::NO_SOCKET}, 1};
  return {{socket, listener}, 2};
}

// Reads until the target answers; 1, or -1 with the code in err_out.
int await_reply(const ExchangePlan& plan, ExchangeContext& ctx, const LocalInterface& local,
                const ReplySockets& sockets, DeviceEntry& entry, int& err_out) {
  const std::span<const platform::SocketHandle> watched(sockets.handles.data(), sockets.count);
  std::array<std::uint8_t, 2> readable{};
  std::array<std::uint8_t, DATAGRAM_ROOM> buffer;
  bool answered_from_elsewhere = false;
  auto no_answer = [&] { return err_out = answered_from_elsewhere ? ERR_ANSWER_FROM_ELSEWHERE : ERR_NO_RESPONSE, -1; };
  const std::uint32_t start = platform::tick_ms();
  for (;;) {
    const int ready = platform::wait_readable(watched, readable, plan.wait_seconds * 1000);
    if (ready == 0) return no_answer();
    if (ready < 0) return err_out = platform::last_socket_error(), -1;
    const std::size_t pick = readable[0] ? 0 : 1;
    platform::Arrival arrival;
    const long received = platform::receive_datagram(watched[pick], buffer, arrival);
    // The listener hears every interface; only this one's datagrams count.
    // A datagram longer than the room is not an answer: its tail is lost.
    const bool whole = received >= 0 && !arrival.cut && (pick == 0 || arrival.if_index == local.if_index);
    const Bytes datagram = Bytes(buffer).first(whole ? static_cast<std::size_t>(received) : 0);
    if (from_where_found(arrival.from, entry)) {
      take_in_reply(ctx, arrival.from, datagram, local);
      if (ctx.reply_count >= 1 && ctx.current.env.mac == ctx.request.env.mac) {
        const int handled = plan.on_reply ? plan.on_reply(entry, ctx) : 0;
        err_out = device_result_code(ctx.current.header.result);
        if (err_out == 0) err_out = handled;
        return err_out == 0 ? 1 : -1;
      }
    } else if (names_the_device(datagram, ctx.request.env.mac, static_cast<std::uint8_t>(ctx.command))) {
      answered_from_elsewhere = true;
    }
    if (platform::tick_ms() - start >= plan.window_ms) return no_answer();
  }
}

}  // namespace

// Whatever already waits on the sockets came before the request and cannot
// be its answer (a late answer to an earlier search, say).
void discard_waiting(std::span<const platform::SocketHandle> sockets) {
  std::vector<std::uint8_t> readable(sockets.size());
  std::array<std::uint8_t, FRAME_HEADER_SIZE> scrap;
  platform::Arrival arrival;
  while (platform::wait_readable(sockets, readable, 0) > 0)
    for (std::size_t i = 0; i < sockets.size(); ++i)
      if (readable[i]) platform::receive_datagram(sockets[i], scrap, arrival);
}

// The protocol has no authentication; what the tool can do is take the
// device's answer only from where the device was found: its address and the
// port it answered from.
bool from_where_found(const platform::Ipv4Endpoint& sender, const DeviceEntry& entry) {
  return sender.address == entry.env.reply_address && sender.port == entry.sender_port;
}

// An answer in the device's name to this request's command.
bool names_the_device(Bytes datagram, const MacAddress& mac, std::uint8_t command) {
  if (datagram.size() < FRAME_HEADER_SIZE) return false;
  const FrameHeader h = decode_header(datagram);
  return h.magic == FRAME_MAGIC && (h.flags & FLAG_RESPONSE) && h.mac == mac && h.command == command;
}

int device_result_code(std::uint8_t result) {
  switch (result) {
    case RESULT_DONE: return 0;
    case RESULT_1: return ERR_DEVICE_RESULT_1;
    case RESULT_PASSWORD_REFUSED: return ERR_PASSWORD_MISMATCH;
    case RESULT_OTHER_PRODUCT: return ERR_PRODUCT_MISMATCH;
    case RESULT_4: return ERR_DEVICE_RESULT_4;
    case RESULT_5: return ERR_DEVICE_RESULT_5;
    default: return ERR_UNKNOWN_RESPONSE;
  }
}

std::vector<std::vector<std::uint8_t>> request_datagrams(Bytes request, bool fragmented) {
  if (!fragmented || request.size() < FRAME_HEADER_SIZE) return {std::vector<std::uint8_t>(request.begin(), request.end())};
  const Bytes header = request.first(FRAME_HEADER_SIZE);
  const Bytes payload = request.subspan(FRAME_HEADER_SIZE);
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t offset = 0; offset < payload.size(); offset += FRAGMENT_PAYLOAD) {
    const std::size_t n = std::min(FRAGMENT_PAYLOAD, payload.size() - offset);
    std::vector<std::uint8_t> datagram(header.begin(), header.end());
    if (offset + n < payload.size()) datagram[5] |= FLAG_MORE_FRAGMENTS;
    else datagram[5] &= static_cast<std::uint8_t>(~FLAG_MORE_FRAGMENTS);
    store_le16(&datagram[22], static_cast<std::uint16_t>(offset));
    datagram.insert(datagram.end(), payload.begin() + static_cast<std::ptrdiff_t>(offset),
                    payload.begin() + static_cast<std::ptrdiff_t>(offset + n));
    out.push_back(std::move(datagram));
  }
  return out;
}

int run_exchange(ProtocolState& state, const ExchangePlan& plan, int& err_out) {
  DeviceEntry* entry = plan.entry;
  if (!entry) return err_out = ERR_NO_DEVICE, -1;
  reset_fragments(state.fragments);
  if (plan.checks)
    if (const int code = plan.checks(*entry); code != 0) return err_out = code, -1;

  auto ctx = new_exchange_context(state, plan.command);
  platform::Ipv4Octets target{};
  plan.prepare(*entry, *ctx, target);
  int index = 0;
  if (open_device_interface(state.interfaces, err_out, plan.list_kind, target, plan.port, *entry, index,
                            state.search.filter) != 1)
    return -1;
  const OpenExchange open(state.interfaces);
  ctx->request_flags = plan.list_kind == LIST_DIRECTED ? FLAG_DIRECTED : 0;
  if (plan.command != CMD_READ_DATA && entry->enciphered == 1) ctx->request_flags |= FLAG_ENCIPHERED;
  if (!plan.build(*entry, *ctx)) return err_out = ERR_DATA_TOO_LONG, -1;

  LocalInterface& local = state.interfaces.table.interfaces[index];
  if (plan.list_kind == LIST_BROADCAST) {
    const platform::Ipv4Octets to = device_destination(local, entry->env.reply_address);
    local.primary_destination.address = local.secondary_destination.address = to;
  }
  const bool fragmented = plan.command == CMD_SET_ENVIRONMENT && entry->capability_flags[CAP_FRAGMENTS] == 1;
  const Bytes request = Bytes(ctx->send_buffer).first(static_cast<std::size_t>(ctx->send_length));
  const ReplySockets sockets = reply_sockets(state.interfaces.table, plan, local);
  discard_waiting(std::span<const platform::SocketHandle>(sockets.handles.data(), sockets.count));
  if (!send_request(local, plan.secondary_socket, request, fragmented, err_out)) return -1;
  // The intake may add entries meanwhile; list nodes are held by pointer and stay put.
  return await_reply(plan, *ctx, local, sockets, *entry, err_out);
}

}  // namespace kavesh::detail
