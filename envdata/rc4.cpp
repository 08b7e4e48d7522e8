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

Rc4Key rc4_key_for(std::uint16_t key_word) { return rc4_key_for(key_base(), key_word); }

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

void rc4_apply(std::uint16_t key_word, Bytes input, MutableBytes output) {
  rc4_apply_with_key(rc4_key_for(key_word), input, output);
}

}  // namespace kavesh
