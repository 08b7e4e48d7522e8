#pragma once
// A fresh directory under /tmp for one test, removed with everything in it.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kavesh::test {

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/kavesh-test-XXXXXX";
    if (mkdtemp(name)) dir_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace kavesh::test
