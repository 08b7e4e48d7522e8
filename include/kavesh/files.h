#pragma once
// Whole-file reading and writing with the system's error numbers kept apart
// from the callers' own result codes.

#include <cstdint>
#include <span>
#include <string>

namespace kavesh::platform {

// A file opened for reading; closed when the object goes.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // 0, or the system's error number for the failed open.
  int open(const std::string& path);
  // The length the file system gives for the open file.
  std::uint64_t size() const { return size_; }
  // Reads exactly out.size() bytes at `offset`; false when the file has fewer.
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  std::intptr_t handle_ = -1;  // the system's descriptor or handle
  std::uint64_t size_ = 0;
};

// The whole of a small regular file, read without blocking (a FIFO or a
// device is refused as ReadOnlyFile refuses it). 0, EFBIG when the file is
// longer than `limit`, or the system's error number.
int read_small_file(const std::string& path, std::uint64_t limit, std::string& out);

// A record that lines are appended to: each append goes out whole in one
// write and is on the disk before append returns; one that cannot be written
// whole is taken back, so the file always ends where the last good append
// ended. Only a regular file (or a new one) is taken: a FIFO would block,
// and a device such as /dev/null would swallow the record.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // 0, or the system's error number: EISDIR for a folder, EINVAL for
  // anything else that is not a regular file.
  int open(const std::string& path);
  bool is_open() const { return handle_ >= 0; }
  // The file's length now, 0 when it cannot be told.
  std::uint64_t size() const;
  // 0, or the system's error number (the file is then as it was before).
  int append(std::span<const std::uint8_t> bytes);

 private:
  std::intptr_t handle_ = -1;
};

// Writes `content` to a temporary file beside `path`, flushes it to the disk
// and renames it into place, so an existing file is either replaced whole or
// left as it was; the temporary file is removed on every failure. A symbolic
// link is written through to its target (the link stays), a replaced file
// keeps its permissions, and anything at `path` that is not a regular file
// is refused (EISDIR for a directory, EEXIST for anything else). Returns 0,
// or the system's error number.
int write_file_replacing(const std::string& path, std::span<const std::uint8_t> content);

// Makes a file (or, `folder`, a folder) this user's alone: mode 0600 (0700)
// on POSIX; on Windows the user's data folder is the user's already, and
// nothing changes. 0, or the system's error number.
int make_private(const std::string& path, bool folder);

// Whether a file may be read by anyone but its owner (its group or the
// world, on POSIX); never on Windows, whose files take their access from
// the folder they are in. False when the file cannot be looked at.
bool readable_by_others(const std::string& path);

// Whether both paths name one existing file (same device and inode).
bool same_file(const std::string& a, const std::string& b);

// The folder where this user's programs keep their data: $XDG_DATA_HOME, or
// ~/.local/share, on Linux; %LOCALAPPDATA% on Windows. Empty when the
// environment names none, or only a relative one.
std::string user_data_folder();

}  // namespace kavesh::platform
