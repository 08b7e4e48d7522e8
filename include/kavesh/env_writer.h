#pragma once
// The writer of environment blocks: turns one EnvRecord into the items a
// device of the given kind expects, deriving the wireless key on the way.

#include <cstdint>

#include "kavesh/bytes.h"
#include "kavesh/env_record.h"

namespace kavesh {

// What the writer needs to know of the target device (as the device table
// holds it); every emitted value comes from the record being written.
struct WriterOptions {
  bool long_form = false;       // 64-byte passphrase items 9/8 and 9/9
  bool address_blocks = false;  // items 4/x and 43
  bool compact = false;         // product 96: model text instead of family, end marker 255
  bool io_version = false;      // items 46
};

// The longest block the writer can produce: every optional item of every port.
std::size_t env_writer_max_block();

// Prepares `record` (second port's baud on family 18, wireless key, default
// channel table) and writes its block into `out`. Returns the block's length,
// or 0 when `out` is shorter than env_writer_max_block() and the block did not fit.
std::size_t encode_env_record(EnvRecord& record, const WriterOptions& options, MutableBytes out);

// The 32-byte key of the wireless group: PBKDF2-HMAC-SHA-1, 4096 iterations,
// the passphrase (at most 63 characters, up to its NUL) as password and the
// network name (up to its NUL, at most 32 bytes) as salt.
void derive_psk(Bytes passphrase, Bytes ssid, Field<32>& psk_out);

}  // namespace kavesh
