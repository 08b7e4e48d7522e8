/*
 * Fills the buffer in one call from the system's preferred generator, which needs no algorithm
 * handle.
 */
#include "kavesh/random.h"

#include <windows.h>

#include <bcrypt.h>

namespace kavesh::platform {

bool random_bytes(std::span<std::uint8_t> out) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace kavesh::platform
