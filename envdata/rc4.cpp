#include "envdata/rc4.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "kavesh/key_base.h"

namespace kavesh {

Rc4Key rc4_key_for(const KeyBase& base, std::uint16_t key_word) {
  Rc4Key key{};
  std::copy(base.begin(), base.end(), key.begin());
  key[14] = static_cast<std::uint8_t>(key_word);
  key[15] = static_cast<std::uint8_t>(key_word >> 8);
  return key;
}

std::optional<Rc4Key> rc4_key_for(std::uint16_t key_word) {
  const auto base = key_base_in_force();
  if (!base) return std::nullopt;
  return rc4_key_for(*base, key_word);
}

void rc4_apply_with_key(const Rc4Key& key, Bytes input, MutableBytes output) {
  std::array<std::uint8_t, 256> s{};
  std::iota(s.begin(), s.end(), std::uint8_t{0});
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + s[i] + key[i % RC4_KEY_SIZE]);
    std::swap(s[i], s[j]);
  }
  std::uint8_t i = 0;
  j = 0;
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t k = 0; k < n; ++k) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    output[k] = static_cast<std::uint8_t>(input[k] ^ s[static_cast<std::uint8_t>(s[i] + s[j])]);
  }
}

bool rc4_apply(std::uint16_t key_word, Bytes input, MutableBytes output) {
  const auto key = rc4_key_for(key_word);
  if (key) rc4_apply_with_key(*key, input, output);
  return key.has_value();
}

}  // namespace kavesh
