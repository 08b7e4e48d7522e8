#include "platform/ports_lock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace kavesh::platform {
namespace {

constexpr char LOCK_NAME[] = "kavesh-device-ports";

// 0 with the socket bound to the abstract name, EADDRINUSE while another
// process holds it, or the system's error.
int try_bind(int& fd) {
  fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The leading NUL makes the name abstract: no file, gone with its holder.
  std::memcpy(address.sun_path + 1, LOCK_NAME, sizeof LOCK_NAME - 1);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sizeof LOCK_NAME - 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return 0;
  const int error = errno;
  ::close(fd);
  fd = -1;
  return error;
}

}  // namespace

int PortsLock::try_take() {
  int fd = -1;
  const int error = try_bind(fd);
  if (error == 0) handle_ = fd;
  return error == EADDRINUSE ? EBUSY : error;
}

void PortsLock::release() {
  if (held()) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace kavesh::platform
