#include "protocol/library_state.h"

namespace kavesh::detail {
namespace {

thread_local ProtocolState* in_use = nullptr;

}  // namespace

ProtocolState& process_state() {
  static ProtocolState instance;
  return instance;
}

ProtocolState& state() { return in_use ? *in_use : process_state(); }

Rc4Key exchange_key(std::uint16_t key_word) {
  const std::optional<KeyBase>& base = state().key_base;
  return base ? rc4_key_for(*base, key_word) : rc4_key_for(key_word);
}

StateInUse::StateInUse(ProtocolState& used) : previous_(in_use) { in_use = &used; }

StateInUse::~StateInUse() { in_use = previous_; }

}  // namespace kavesh::detail
