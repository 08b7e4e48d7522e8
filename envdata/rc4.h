#pragma once
// RC4 under a 16-byte key: the 14-byte key base followed by a 16-bit key word,
// low byte first. Every call starts from a fresh key schedule, so no state is
// shared between the worker's frames and the dialog's files.

#include <array>
#include <cstdint>
#include <optional>

#include "kavesh/bytes.h"
#include "kavesh/key_base.h"

namespace kavesh {

inline constexpr std::size_t RC4_KEY_SIZE = 16;
using Rc4Key = std::array<std::uint8_t, RC4_KEY_SIZE>;

// The key under `base`, or under the key base in force (none while none is).
Rc4Key rc4_key_for(const KeyBase& base, std::uint16_t key_word);
std::optional<Rc4Key> rc4_key_for(std::uint16_t key_word);

// output[i] = input[i] XOR keystream[i] for i below the shorter of the two;
// output may be input. Enciphers and deciphers alike, under the key base in
// force: false, with output untouched, while none is.
[[nodiscard]] bool rc4_apply(std::uint16_t key_word, Bytes input, MutableBytes output);

// The same under a whole key; used by rc4_apply and by the published vectors.
void rc4_apply_with_key(const Rc4Key& key, Bytes input, MutableBytes output);

}  // namespace kavesh
