/*
 * Fills a buffer from the kernel's random generator, asking again after a short or interrupted
 * answer. After a failure the buffer may be partly filled.
 */
#include "kavesh/random.h"

#include <sys/random.h>

#include <cerrno>

namespace kavesh::platform {

bool random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kavesh::platform
