// A device-supplied environment block through the record write's path: read
// into a record, encoded again with the writer under every option, and merged
// back into the device's block. The first byte picks the writer's options.
#include <cstdint>
#include <memory>
#include <vector>

#include "kavesh/env_reader.h"
#include "kavesh/env_writer.h"
#include "protocol/item_merge.h"

using namespace kavesh::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavesh;
  if (size == 0) return 0;
  const WriterOptions options = {.long_form = (data[0] & 1) != 0,
                                 .address_blocks = (data[0] & 2) != 0,
                                 .compact = (data[0] & 4) != 0,
                                 .io_version = (data[0] & 8) != 0};
  const Bytes device_block(data + 1, size - 1);
  auto scratch = std::make_unique<ScratchEnvTarget>();
  parse_env_block(device_block, scratch->target());
  std::vector<std::uint8_t> encoded(env_writer_max_block());
  const std::size_t written = encode_env_record(scratch->record, options, encoded);
  if (written > encoded.size()) __builtin_trap();
  encoded.resize(written);
  // What the writer made reads back whole.
  auto again = std::make_unique<ScratchEnvTarget>();
  if (written > 0 && parse_env_block(encoded, again->target()) != 1) __builtin_trap();
  std::vector<std::uint8_t> merged(MERGE_BLOCK_ROOM);
  std::size_t merged_length = std::min(device_block.size(), merged.size());
  std::copy_n(device_block.begin(), merged_length, merged.begin());
  merge_env_items(encoded, merged, merged_length);
  if (merged_length > MERGE_BLOCK_ROOM) __builtin_trap();
  return 0;
}
