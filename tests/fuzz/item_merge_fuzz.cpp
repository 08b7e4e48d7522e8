// Arbitrary source and target blocks through the item merge. The first two
// bytes give the source's length; the rest is source, then target.
#include <cstdint>
#include <vector>

#include "protocol/item_merge.h"

using namespace kavesh::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavesh;
  if (size < 2) return 0;
  const std::size_t source_length = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  const Bytes source(data + 2, source_length);
  const Bytes given_target(data + 2 + source_length, size - 2 - source_length);
  std::vector<std::uint8_t> target(MERGE_BLOCK_ROOM);
  std::size_t target_length = std::min(given_target.size(), target.size());
  std::copy_n(given_target.begin(), target_length, target.begin());
  merge_env_items(source, target, target_length);
  if (target_length > MERGE_BLOCK_ROOM) __builtin_trap();
  return 0;
}
