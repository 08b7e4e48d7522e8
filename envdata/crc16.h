#pragma once
// CRC-16/AUG-CCITT: polynomial 0x1021, MSB first, preset 0x1D0F, no reflection,
// no final XOR. It guards frame payloads, every TLV item and .kfg files.

#include <cstdint>

#include "kavesh/bytes.h"

namespace kavesh {

inline constexpr std::uint16_t CRC16_PRESET = 0x1D0F;

std::uint16_t crc16(Bytes data);

// Continues a running check over further bytes (crc16(a+b) == crc16_update(crc16(a), b)).
std::uint16_t crc16_update(std::uint16_t crc, Bytes data);

// The same with lookup tables only (sixteen bytes a step).
std::uint16_t crc16_update_portable(std::uint16_t crc, Bytes data);

// Continues a running check over `blocks` blocks of 16 bytes (at least one).
using Crc16Fold = std::uint16_t (*)(std::uint16_t crc, const std::uint8_t* data, std::size_t blocks);
// Folding with carry-less multiplication; null when the processor lacks it.
Crc16Fold crc16_fold_accelerated();

// True when the last two bytes of `data_then_check` hold, little-endian, the
// crc16 of the bytes before them. Fewer than two bytes never match.
bool crc16_matches(Bytes data_then_check);

}  // namespace kavesh
