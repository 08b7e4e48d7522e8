// Arbitrary datagrams through a simulated device's request handling, as its
// wildcard socket would hand them over. The input is a run of datagrams,
// each behind a 2-byte little-endian length; the first byte picks the
// device's options (password, capabilities, enciphering).
#include <cstdint>
#include <optional>

#include "sim/sim_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavesh;
  if (size == 0) return 0;
  sim::DeviceConfig config;
  config.mac = {2, 0, 0, 0, 0, 1};
  config.address = {10, 0, 0, 5};
  config.enciphered = (data[0] & 1) != 0;
  if (data[0] & 2) config.password = "s3cret";
  if (data[0] & 4) config.capabilities = {};
  config.fragment_always = (data[0] & 8) != 0;
  config.fragment_size = 1 + data[0];
  std::string error;
  static std::optional<sim::SimDevice> device;
  device = sim::SimDevice::create(config, error);
  if (!device) __builtin_trap();
  std::size_t offset = 1;
  while (offset + 2 <= size) {
    const std::size_t length = std::min<std::size_t>(data[offset] | (data[offset + 1] << 8), size - offset - 2);
    offset += 2;
    const bool directed = (length & 1) != 0;
    for (const auto& datagram : device->answer({data + offset, length}, {{10, 0, 0, 1}, 50005}, 50005, directed))
      if (datagram.size() > 65535) __builtin_trap();
    offset += length;
  }
  return 0;
}
