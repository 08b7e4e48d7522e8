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
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Writes `content` to a temporary file beside `path`, flushes it to the disk
// and renames it into place, so an existing file is either replaced whole or
// left as it was. Returns 0, or the system's error number.
int write_file_replacing(const std::string& path, std::span<const std::uint8_t> content);

}  // namespace kavesh::platform
