#pragma once
// CRC-16/AUG-CCITT: polynomial 0x1021, MSB first, preset 0x1D0F, no reflection,
// no final XOR. It guards frame payloads, every TLV item and .kfg files.

#include <cstdint>

#include "envdata/bytes.h"

namespace kavesh {

inline constexpr std::uint16_t CRC16_PRESET = 0x1D0F;

std::uint16_t crc16(Bytes data);

// Continues a running check over further bytes (crc16(a+b) == crc16_update(crc16(a), b)).
std::uint16_t crc16_update(std::uint16_t crc, Bytes data);

// True when the last two bytes of `data_then_check` hold, little-endian, the
// crc16 of the bytes before them. Fewer than two bytes never match.
bool crc16_matches(Bytes data_then_check);

}  // namespace kavesh
