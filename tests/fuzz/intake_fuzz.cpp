// Arbitrary datagram sequences through the intake, fragments included. The
// input is a run of datagrams, each behind a 2-byte little-endian length; the
// first byte picks the exchange (a search or a write to one device).
#include <cstdint>
#include <memory>

#include "protocol/device_table.h"
#include "protocol/intake.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavesh;
  if (size == 0) return 0;
  static LocalInterface local{};
  static auto ctx = new_exchange_context(process_state(), CMD_SEARCH_ALL);
  ctx->command = data[0] & 1 ? CMD_SET_ENVIRONMENT : CMD_SEARCH_ALL;
  ctx->reply_count = 0;
  ctx->turned_away.clear();
  ctx->request.header.mac = {2, 0, 0, 0, 0, 1};
  clear_all_device_lists(process_devices());
  reset_fragments(process_fragments());
  std::size_t offset = 1;
  while (offset + 2 <= size) {
    const std::size_t length = std::min<std::size_t>(data[offset] | (data[offset + 1] << 8), size - offset - 2);
    offset += 2;
    take_in_reply(*ctx, {{127, 0, 0, 10}, 50005}, {data + offset, length}, local);
    offset += length;
  }
  if (ctx->reply_count > REPLY_LIMIT || ctx->turned_away.size() > TURNED_AWAY_LIMIT) __builtin_trap();
  rebuild_device_table(process_devices());
  return 0;
}
