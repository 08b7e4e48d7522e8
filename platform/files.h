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

// Writes `content` to a temporary file beside `path`, flushes it to the disk
// and renames it into place, so an existing file is either replaced whole or
// left as it was; the temporary file is removed on every failure. A symbolic
// link is written through to its target (the link stays), a replaced file
// keeps its permissions, and anything at `path` that is not a regular file
// is refused (EISDIR for a directory, EEXIST for anything else). Returns 0,
// or the system's error number.
int write_file_replacing(const std::string& path, std::span<const std::uint8_t> content);

// Whether both paths name one existing file (same device and inode).
bool same_file(const std::string& a, const std::string& b);

}  // namespace kavesh::platform
