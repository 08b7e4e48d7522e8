#pragma once
// A fresh random identifier for each request that asks for one.

#include <array>
#include <cstdint>
#include <span>

namespace kavesh::platform {

struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::array<std::uint8_t, 8> data4;
};

// Fills `out` from the system's randomness; false when it has none to give.
bool random_bytes(std::span<std::uint8_t> out);

// A random (version 4) GUID; false when the system has no randomness to give.
bool random_guid(Guid& out);

}  // namespace kavesh::platform
