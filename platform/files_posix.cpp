#include "kavesh/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kavesh::platform {

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

int ReadOnlyFile::open(const std::string& path) {
  // Not blocking: a FIFO given as a file must not hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  }
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

bool ReadOnlyFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(static_cast<int>(handle_), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

bool write_all(int fd, std::span<const std::uint8_t> content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A replaced file keeps its permissions; a new one gets the usual 0666 less the umask.
mode_t mode_for(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Where a write to `path` lands: through symbolic links to the file they name.
int output_target(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISREG(info.st_mode)) return 0;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISLNK(info.st_mode)) return EEXIST;
    std::vector<char> link(PATH_MAX);
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (n == 0) return ENOENT;
    if (static_cast<std::size_t>(n) >= link.size()) return ENAMETOOLONG;
    std::string next(link.data(), static_cast<std::size_t>(n));
    const std::size_t slash = target.rfind('/');
    if (next.front() != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
    target = next;
  }
  return ELOOP;
}

}  // namespace

AppendFile::~AppendFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

int AppendFile::open(const std::string& path) {
  // Looked at before opening: opening a FIFO for writing would wait for a reader.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return errno == ENXIO ? EINVAL : errno;
  // What was opened may have been swapped in after the look.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return EINVAL;
  }
  ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = fd;
  return 0;
}

std::uint64_t AppendFile::size() const {
  struct stat info {};
  return handle_ >= 0 && ::fstat(static_cast<int>(handle_), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

int AppendFile::append(std::span<const std::uint8_t> bytes) {
  if (handle_ < 0) return EBADF;
  const int fd = static_cast<int>(handle_);
  const off_t before = static_cast<off_t>(size());
  // One write takes the whole line unless the disk or a size limit cuts it
  // short; the write of the rest then tells why.
  errno = 0;
  int error = write_all(fd, bytes) ? 0 : (errno != 0 ? errno : EIO);
  if (error == 0 && ::fdatasync(fd) != 0) error = errno;
  if (error != 0 && ::ftruncate(fd, before) != 0) error = errno;
  return error;
}

int make_private(const std::string& path, bool folder) {
  return ::chmod(path.c_str(), folder ? S_IRWXU : S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
}

bool readable_by_others(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

int write_file_replacing(const std::string& output, std::span<const std::uint8_t> content) {
  std::string path;
  if (const int error = output_target(output, path); error != 0) return error;
  std::vector<char> temp_name(path.begin(), path.end());
  const std::string suffix = ".XXXXXX";
  temp_name.insert(temp_name.end(), suffix.begin(), suffix.end());
  temp_name.push_back('\0');
  const int fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  errno = 0;
  if (::fchmod(fd, mode_for(path)) != 0 || !write_all(fd, content) || ::fsync(fd) != 0) error = errno ? errno : EIO;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp_name.data(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp_name.data());
  return error;
}

std::string user_data_folder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
  // A relative HOME would put the data under whatever folder the program
  // happens to start in.
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.local/share";
  return {};
}

}  // namespace kavesh::platform
