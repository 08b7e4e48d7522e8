#pragma once
// SHA-256 (FIPS 180-4) of a whole file's bytes, for the record of what was
// written where.

#include <array>
#include <cstdint>
#include <string>

#include "kavesh/bytes.h"

namespace kavesh::production {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(Bytes data);
std::string sha256_hex(Bytes data);

}  // namespace kavesh::production
