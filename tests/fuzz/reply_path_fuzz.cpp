// Scripted datagrams through the device operations' reply path: the
// environment write, the record write, the password write and the data read
// against a device found at 10.0.0.5:50005, with a scripted network in place
// of the sockets. An operation may report success only for a result-0 answer
// to its own command, from the device's address and port, in its name; and
// it ends within its window whatever arrives.
//
// Input: one byte picks the operation (bits 0-1), the list kind (bit 2), the
// fragment capability (bit 3) and enciphered replies (bit 4); then datagrams,
// each behind a flags byte (bit 0: from the device, else from 10.0.0.66;
// bit 1: to the broadcast listener; bit 2: from port 50006) and a 2-byte
// little-endian length.
#include <cstdint>
#include <memory>

#include "kavesh/model_defaults.h"
#include "kavesh/device_library.h"
#include "operations/exchange.h"
#include "protocol/interfaces.h"
#include "tests/fuzz/scripted_network.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace {

using namespace kavesh;

constexpr MacAddress TARGET = {2, 0, 0, 0, 0, 1};
constexpr platform::Ipv4Octets DEVICE_ADDRESS = {10, 0, 0, 5};

std::vector<fuzz::ScriptedDatagram> script_of(const std::uint8_t* data, std::size_t size) {
  std::vector<fuzz::ScriptedDatagram> script;
  std::size_t offset = 0;
  while (offset + 3 <= size) {
    const std::uint8_t flags = data[offset];
    const std::size_t length = std::min<std::size_t>(data[offset + 1] | (data[offset + 2] << 8), size - offset - 3);
    offset += 3;
    const platform::Ipv4Octets from = (flags & 1) ? DEVICE_ADDRESS : platform::Ipv4Octets{10, 0, 0, 66};
    const std::uint16_t port = (flags & 4) ? 50006 : PRIMARY_PORT;
    script.push_back({{from, port}, (flags & 2) != 0, std::vector<std::uint8_t>(data + offset, data + offset + length)});
    offset += length;
  }
  return script;
}

void list_the_device(int list_kind, bool fragments, bool enciphered) {
  clear_all_device_lists(process_devices());
  auto entry = std::make_unique<DeviceEntry>();
  entry->mac = TARGET;
  apply_model_defaults(32, false, entry->env);
  entry->env.mac = TARGET;
  entry->env.reply_address = DEVICE_ADDRESS;
  entry->sender_port = PRIMARY_PORT;
  entry->enciphered = enciphered ? 1 : 0;
  entry->capability_flags[6] = fragments ? 1 : 0;
  const std::string local = platform::dotted(fuzz::LOCAL_ADDRESS);
  std::copy(local.begin(), local.end(), entry->local_interface.begin());
  insert_device(process_devices(), list_kind, *entry, 1);
  rebuild_device_table(process_devices());
}

// Whether the program was handed a success answer it may take.
bool success_answer_delivered(std::uint8_t command) {
  for (const fuzz::ScriptedDatagram& d : fuzz::delivered()) {
    if (d.bytes.size() < FRAME_HEADER_SIZE || d.bytes.size() > DATAGRAM_ROOM) continue;
    const FrameHeader h = decode_header(d.bytes);
    if (d.from.address == DEVICE_ADDRESS && d.from.port == PRIMARY_PORT && h.magic == FRAME_MAGIC &&
        (h.flags & FLAG_RESPONSE) && h.mac == TARGET && h.command == command && h.result == 0)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int operation = data[0] & 3;
  list_the_device((data[0] & 4) ? LIST_DIRECTED : LIST_BROADCAST, (data[0] & 8) != 0, (data[0] & 16) != 0);
  fuzz::set_script(script_of(data + 1, size - 1));
  const auto block = std::vector<std::uint8_t>(64, 0);
  int error = 0, result = 0;
  std::uint8_t command = CMD_SET_ENVIRONMENT;
  switch (operation) {
    case 0:
      result = SendEnvironmentData(find_device_row(process_devices(), TARGET)->list_kind, TARGET, 32, block.data(), 64,
                                   0, error);
      break;
    case 1: result = StoreDeviceRecord(TARGET, nullptr, 0, error); break;
    case 2:
      command = CMD_WRITE_PASSWORDS;
      result = WritePasswords(TARGET, "old-pw", "new-pw", 0, error);
      break;
    default:
      command = CMD_READ_DATA;
      result = ReadDeviceData(TARGET, 0, error);
      break;
  }
  if (result == 1 && !success_answer_delivered(command)) __builtin_trap();
  if (result == 1 && error != 0) __builtin_trap();
  // Two exchanges at most (the password write's confirmation), each bounded
  // by its window and one further wait, plus the pauses of its sends.
  if (fuzz::script_clock_ms() > 2 * (REPLY_WINDOW_MS + REPLY_WAIT_SECONDS * 1000 + 1000)) __builtin_trap();
  return 0;
}
