#include "kavesh/files.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kavesh/random.h"
#include "platform/wide_text_windows.h"

// Files through the C library's wide-path calls, so that errors are the same
// error numbers as on POSIX; UTF-8 paths become UTF-16 here.
namespace kavesh::platform {
namespace {

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// The error number for a failed Windows file call.
int error_number_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    default: return EIO;
  }
}

// Windows refuses to open a folder as a file with "access denied"; the
// caller is told what Linux would say, that it is a folder.
int open_error_of(errno_t error, const std::wstring& path) {
  if (error != EACCES) return error;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return folder ? EISDIR : error;
}

bool write_all(int fd, std::span<const std::uint8_t> content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(content.size() - done, 1u << 30));
    const int n = ::_write(fd, content.data() + done, chunk);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ >= 0) ::_close(descriptor(handle_));
}

int ReadOnlyFile::open(const std::string& path) {
  int fd = -1;
  const std::wstring wide_path = wide_of(path);
  if (const errno_t error =
          ::_wsopen_s(&fd, wide_path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD);
      error != 0)
    return open_error_of(error, wide_path);
  struct _stat64 info {};
  if (::_fstat64(fd, &info) != 0) {
    const int error = errno;
    ::_close(fd);
    return error;
  }
  // A device name ("CON", "COM1") opens the device: refused like any non-file.
  if ((info.st_mode & _S_IFMT) != _S_IFREG) {
    ::_close(fd);
    return (info.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : EINVAL;
  }
  if (handle_ >= 0) ::_close(descriptor(handle_));
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

bool ReadOnlyFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (::_lseeki64(descriptor(handle_), static_cast<__int64>(offset), SEEK_SET) < 0) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(out.size() - done, 1u << 30));
    const int n = ::_read(descriptor(handle_), out.data() + done, chunk);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

AppendFile::~AppendFile() {
  if (handle_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

int AppendFile::open(const std::string& path) {
  const std::wstring wide_path = wide_of(path);
  const HANDLE file = ::CreateFileW(wide_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return open_error_of(error_number_of(::GetLastError()), wide_path);
  // A device name ("NUL", "COM1") opens the device: refused like any non-file.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return EINVAL;
  }
  if (handle_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return 0;
}

std::uint64_t AppendFile::size() const {
  LARGE_INTEGER length{};
  if (handle_ < 0 || !::GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &length)) return 0;
  return static_cast<std::uint64_t>(length.QuadPart);
}

int AppendFile::append(std::span<const std::uint8_t> bytes) {
  if (handle_ < 0) return EBADF;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER before{}, zero{};
  if (!::SetFilePointerEx(file, zero, &before, FILE_END)) return error_number_of(::GetLastError());
  DWORD written = 0;
  int error = 0;
  if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    error = error_number_of(::GetLastError());
  else if (written != bytes.size()) error = ENOSPC;
  else if (!::FlushFileBuffers(file)) error = error_number_of(::GetLastError());
  if (error != 0 && !(::SetFilePointerEx(file, before, nullptr, FILE_BEGIN) && ::SetEndOfFile(file)))
    error = error_number_of(::GetLastError());
  return error;
}

int make_private(const std::string&, bool) { return 0; }

bool readable_by_others(const std::string&) { return false; }

bool same_file(const std::string& a, const std::string& b) {
  auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE file = ::CreateFileW(wide_of(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool got = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    return got;
  };
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return identity(a, first) && identity(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

int write_file_replacing(const std::string& path, std::span<const std::uint8_t> content) {
  const std::wstring target = wide_of(path);
  struct _stat64 info {};
  if (::_wstat64(target.c_str(), &info) == 0) {
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) return EISDIR;
    if ((info.st_mode & _S_IFMT) != _S_IFREG) return EEXIST;
  }
  Guid name{};
  if (!random_guid(name)) return EIO;
  const std::wstring temp = target + L"." + std::to_wstring(name.data1) + L".tmp";
  int fd = -1;
  if (const errno_t error = ::_wsopen_s(&fd, temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                        _SH_DENYRW, _S_IREAD | _S_IWRITE);
      error != 0)
    return error;
  int error = 0;
  if (!write_all(fd, content) || ::_commit(fd) != 0) error = errno ? errno : EIO;
  if (::_close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = error_number_of(::GetLastError());
  if (error != 0) ::_wremove(temp.c_str());
  return error;
}

std::string user_data_folder() {
  if (const wchar_t* data = ::_wgetenv(L"LOCALAPPDATA"); data && std::filesystem::path(data).is_absolute())
    return utf8_of(data);
  return {};
}

}  // namespace kavesh::platform
