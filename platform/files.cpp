#include "kavesh/files.h"

#include <cerrno>

namespace kavesh::platform {

int read_small_file(const std::string& path, std::uint64_t limit, std::string& out) {
  ReadOnlyFile file;
  if (const int error = file.open(path); error != 0) return error;
  if (file.size() > limit) return EFBIG;
  out.assign(static_cast<std::size_t>(file.size()), '\0');
  const std::span bytes(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  return file.read_at(0, bytes) ? 0 : EIO;
}

}  // namespace kavesh::platform
