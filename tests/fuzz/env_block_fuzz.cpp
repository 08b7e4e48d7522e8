// Arbitrary bytes as an environment block: the reader must return 0 or 1 and
// touch nothing outside its target.
#include <cstdint>
#include <memory>

#include "kavesh/env_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto scratch = std::make_unique<kavesh::ScratchEnvTarget>();
  const int result = kavesh::parse_env_block({data, size}, scratch->target());
  if (result != 0 && result != 1) __builtin_trap();
  if (scratch->table49_count > kavesh::TABLE_ROWS || scratch->table51_count > kavesh::TABLE_ROWS) __builtin_trap();
  return 0;
}
