#pragma once
// The reader of environment blocks: walks the items, checks each one and
// stores its value into an EnvRecord and three companion areas.

#include <array>
#include <cstdint>

#include "kavesh/bytes.h"
#include "kavesh/env_record.h"

namespace kavesh {

inline constexpr std::size_t BLOB_SIZE = 10000;
inline constexpr int TABLE_ROWS = 48;
using Blob = std::array<std::uint8_t, BLOB_SIZE>;
using Table49 = std::array<Field<24>, TABLE_ROWS>;
using Table51 = std::array<Field<48>, TABLE_ROWS>;

// Where a block is read into. The exchange keeps these fields apart in its
// working record; file reading uses a ScratchEnvTarget.
struct EnvReaderTarget {
  EnvRecord& record;
  Blob& blob;              // item 48
  std::int32_t& table49_count;
  Table49& table49;        // items 49, in arrival order
  std::int32_t& table51_count;
  Table51& table51;        // items 51, in arrival order
};

struct ScratchEnvTarget {
  EnvRecord record{};
  Blob blob{};
  std::int32_t table49_count = 0;
  Table49 table49{};
  std::int32_t table51_count = 0;
  Table51 table51{};

  EnvReaderTarget target() { return {record, blob, table49_count, table49, table51_count, table51}; }
};

// 1 when every item of the block was walked, 0 when the block is malformed: an
// item shorter than its own header and check, one that runs past the block, or
// a failed check. Whatever earlier items stored stays in the target.
int parse_env_block(Bytes block, EnvReaderTarget target);

// The counts and flags that follow from family and product, applied after
// every item 2.
void apply_class_rule(EnvRecord& record);

}  // namespace kavesh
