#pragma once
// One environment block into many devices at once: up to `parallel` requests
// outstanding on the interfaces' sockets, each device's datagrams sent with
// the protocol's pauses (per device, not per batch), each answer matched to
// its request by hardware address, command and the address the device was
// found at, and each device given the single exchange's deadline.

#include <atomic>
#include <vector>

#include "kavesh/bytes.h"
#include "kavesh/device_library.h"
#include "protocol/library_state.h"

namespace kavesh::detail {

// One outcome per target, in the targets' order. `parallel` 1 runs the
// single exchange for each target in turn, exactly as SendEnvironmentData.
std::vector<BatchOutcome> write_environment_batch(ProtocolState& state, const std::vector<BatchTarget>& targets,
                                                  int product_code, Bytes block, int parallel,
                                                  const std::atomic<bool>* stop = nullptr,
                                                  const BatchDone& on_done = {});

}  // namespace kavesh::detail
