#include "platform/ports_lock.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"

// On Windows the lock is a byte-range lock on a file shared by every user
// (under ProgramData, else the temporary folder): it belongs to the open
// handle, not to a thread, so one call may take it and a later one on
// another thread release it, and it goes with the process however it ends.
namespace kavesh::platform {
namespace {

constexpr unsigned RETRY_MS = 20;

std::wstring lock_path() {
  wchar_t folder[MAX_PATH + 1] = {};
  DWORD length = ::GetEnvironmentVariableW(L"ProgramData", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) length = ::GetTempPathW(MAX_PATH, folder);
  std::wstring path(folder, length);
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + L"kavesh-device-ports.lock";
}

}  // namespace

int PortsLock::acquire(int wait_ms, const std::function<void()>& on_wait) {
  if (held()) return 0;
  const HANDLE file = ::CreateFileW(lock_path().c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return EACCES;
  const std::uint32_t start = tick_ms();
  bool waited = false;
  for (;;) {
    OVERLAPPED range{};
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
      handle_ = reinterpret_cast<std::intptr_t>(file);
      return 0;
    }
    if (static_cast<int>(tick_ms() - start) >= wait_ms) {
      ::CloseHandle(file);
      return ETIMEDOUT;
    }
    if (!waited && on_wait) on_wait();
    waited = true;
    sleep_ms(RETRY_MS);
  }
}

void PortsLock::release() {
  // Closing the handle ends its locks.
  if (held()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace kavesh::platform
