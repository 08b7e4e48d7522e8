/*
 * Builds the process-wide state on first use and picks the key base an exchange's key comes from.
 */
#include "protocol/library_state.h"

namespace kavesh::detail {

ProtocolState& process_state() {
  static ProtocolState instance;
  return instance;
}

std::optional<Rc4Key> exchange_key(const ProtocolState& state, std::uint16_t key_word) {
  return state.key_base ? rc4_key_for(*state.key_base, key_word) : rc4_key_for(key_word);
}

}  // namespace kavesh::detail
