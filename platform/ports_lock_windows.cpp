#include "platform/ports_lock.h"

#include <windows.h>

#include <cerrno>
#include <string>

// On Windows the lock is a byte-range lock on a file shared by every user
// (under ProgramData, else the temporary folder): it belongs to the open
// handle, not to a thread, so one call may take it and a later one on
// another thread release it, and it goes with the process however it ends.
namespace kavesh::platform {
namespace {

std::wstring lock_path() {
  wchar_t folder[MAX_PATH + 1] = {};
  DWORD length = ::GetEnvironmentVariableW(L"ProgramData", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) length = ::GetTempPathW(MAX_PATH, folder);
  std::wstring path(folder, length);
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + L"kavesh-device-ports.lock";
}

}  // namespace

int PortsLock::try_take() {
  const HANDLE file = ::CreateFileW(lock_path().c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return EACCES;
  OVERLAPPED range{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
    ::CloseHandle(file);
    return EBUSY;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return 0;
}

void PortsLock::release() {
  // Closing the handle ends its locks.
  if (held()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace kavesh::platform
