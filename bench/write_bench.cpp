// Environment writes to simulated devices inside a private network namespace:
// one 4 KB write against the round trip of one datagram on the same path, and
// the same file written into 100 devices one after the other.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/private_sim.h"
#include "kavesh/env_item.h"
#include "operations/batch_write.h"
#include "kavesh/device_library.h"
#include "operations/exchange.h"
#include "kavesh/clock.h"
#include "protocol/frame.h"
#include "protocol/interfaces.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace {

using namespace kavesh;

// The median round trip of a bare search request to one device and its answer.
double datagram_round_trip_ms(const platform::Ipv4Octets& device) {
  // Port 0 lets the system choose a free local port, to which the device's answer returns.
  const platform::SocketHandle s = platform::open_udp_socket();
  platform::enable_address_reuse(s);
  platform::bind_socket(s, {{127, 0, 0, 1}, 0});
  // The request is built once, outside the timed part, and the same bytes are sent for every
  // sample.
  auto ctx = new_exchange_context(process_state(), CMD_SEARCH_ALL);
  build_search_all_request(*ctx);
  std::vector<double> samples;
  std::array<std::uint8_t, DATAGRAM_ROOM> buffer;
  for (int i = 0; i < 21; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // Only the first send_length bytes of the buffer belong to the request.
    platform::send_datagram(s, Bytes(ctx->send_buffer).first(ctx->send_length), {device, PRIMARY_PORT});
    const platform::SocketHandle watched[] = {s};
    std::uint8_t readable[1];
    platform::Arrival arrival;
    // The wait is limited to 1000 ms. A missing answer is not dropped but leaves a sample of about
    // a second, which the median tolerates as long as most of the 21 samples are good.
    if (platform::wait_readable(watched, readable, 1000) == 1) platform::receive_datagram(s, buffer, arrival);
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  platform::close_socket(s);
  // This puts the eleventh smallest of the 21 samples at index 10, with ten no larger before it
  // and ten no smaller after it, without a full sort.
  std::nth_element(samples.begin(), samples.begin() + 10, samples.end());
  return samples[10];
}

// The product item of the simulated devices and one long item: a block of
// `size` bytes, as far as the wire is concerned an environment file's block.
std::vector<std::uint8_t> block_of(std::size_t size) {
  // The 16 spare bytes are working room for the encoder; the block is cut back to the bytes really
  // used at the end.
  std::vector<std::uint8_t> block(size + 16);
  const std::uint8_t product[2] = {32, 0};
  std::size_t used = encode_item(block, ItemType::product, 1, product);
  // `size` must be at least used + 8: the subtraction is unsigned and would wrap to a huge length
  // below that.
  const std::vector<std::uint8_t> filler(size - used - 8, 0x41);
  // The second item starts directly behind the first, at offset `used`, so the block has no gap.
  used += encode_item(MutableBytes(block).subspan(used), ItemType::block_46, 1, filler);
  block.resize(used);
  return block;
}

// The steady clock is used because a change of the system's time cannot move it.
double elapsed_ms(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  if (!bench::enter_private_network()) {
    std::fprintf(stderr, "write_bench needs a network namespace of its own: run it as root or under unshare -rn\n");
    return 2;
  }
  bench::Simulator sim({"--count", "100", "--address", "127.0.0.10", "--capabilities", "2", "--result", "0"});
  if (!sim.ready()) return std::fprintf(stderr, "kavesh-sim did not start\n"), 2;
  int error = 0;
  // The search has to come first, since every write below takes its target from the table it
  // fills. Fewer than 100 rows would spoil the figures, which are computed for exactly 100
  // devices.
  if (SearchAllDevices(0, error) != 1 || device_row_count(process_devices()) != 100)
    return std::fprintf(stderr, "the search found %d of 100 devices\n", device_row_count(process_devices())), 1;

  const auto block = block_of(4096);
  DeviceSummary row;
  copy_device_row(process_devices(), 0, row);
  // The round trip is measured at the simulator's first address, and serves as the network's share
  // in the bound below.
  const double round_trip = datagram_round_trip_ms({127, 0, 0, 10});
  std::vector<double> writes;
  for (int i = 0; i < 9; ++i) {
    const auto start = std::chrono::steady_clock::now();
    SendEnvironmentData(row.list_kind, row.mac, 0, block.data(), static_cast<int>(block.size()), 0, error);
    writes.push_back(elapsed_ms(start));
  }
  // Index 4 of nine sorted values is the median, so a few slow writes do not decide the result.
  std::nth_element(writes.begin(), writes.begin() + 4, writes.end());
  // A write is expected to cost two fixed pauses and one round trip, and may take twice that. With
  // a pause of 10 ms and a trip of 0.5 ms, for example, the bound would be 2 * (20 + 0.5) = 41 ms.
  const double bound = 2 * (2 * SEND_PAUSE_MS + round_trip);
  std::printf("one 4 KB environment write, whole form (median of 9)\n");
  std::printf("  elapsed:                %.1f ms (result error %d)\n", writes[4], error);
  std::printf("  round trip of one datagram: %.2f ms; bound 2 x (2 x %u ms + round trip) = %.1f ms\n", round_trip,
              SEND_PAUSE_MS, bound);
  std::printf("  elapsed / bound:        %.2f (goal <= 1.0)\n", writes[4] / bound);

  int succeeded = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < device_row_count(process_devices()); ++i) {
    copy_device_row(process_devices(), i, row);
    int write_error = 0;
    // The comparison adds 1 for a result of exactly 1 and 0 for any other, so failures do not
    // distort the sum.
    succeeded += SendEnvironmentData(row.list_kind, row.mac, 0, block.data(), static_cast<int>(block.size()),
                                     row.sender_port, write_error) == 1;
  }
  const double total = elapsed_ms(start);
  std::printf("the same block written into 100 devices one after the other\n");
  std::printf("  succeeded:              %d / 100\n", succeeded);
  // The total is in milliseconds: 100 writes in 5000 ms would be 20 devices per second.
  std::printf("  devices per second:     %.1f\n", 100 * 1000.0 / total);
  std::printf("  share of fixed pauses:  %.0f %% (2 x %u ms per write)\n", 100.0 * 100 * 2 * SEND_PAUSE_MS / total,
              SEND_PAUSE_MS);

  // The same fleet as a batch, one request at a time and sixteen at once.
  std::vector<BatchTarget> targets;
  // The batch takes a list of its own, so the rows are copied out before either timed run.
  for (int i = 0; i < device_row_count(process_devices()); ++i) {
    copy_device_row(process_devices(), i, row);
    targets.push_back({row.list_kind, row.mac, row.sender_port});
  }
  double per_second[2] = {0, 0};
  int batch_succeeded[2] = {0, 0};
  const int parallel[2] = {1, 16};
  // Both rounds use the same targets and block, so the number of requests outstanding is the only
  // setting that changes.
  for (int k = 0; k < 2; ++k) {
    const auto batch_start = std::chrono::steady_clock::now();
    for (const BatchOutcome& o : write_environment_batch(process_state(), targets, 0, block, parallel[k]))
      batch_succeeded[k] += o.result == 1;
    per_second[k] = 100 * 1000.0 / elapsed_ms(batch_start);
  }
  std::printf("the same block into 100 devices as a batch\n");
  std::printf("  --parallel 1:           %.1f devices/s (%d / 100)\n", per_second[0], batch_succeeded[0]);
  std::printf("  --parallel 16:          %.1f devices/s (%d / 100)\n", per_second[1], batch_succeeded[1]);
  std::printf("  ratio 16 / 1:           %.1f (goal >= 10)\n", per_second[1] / per_second[0]);
  // Success means that all 300 writes of the three rounds over the fleet were accepted. The speed
  // goals are printed but do not change the status.
  return succeeded == 100 && batch_succeeded[0] == 100 && batch_succeeded[1] == 100 ? 0 : 1;
}
