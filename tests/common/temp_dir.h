#pragma once
// A fresh directory in the system's temporary folder for one test, removed
// with everything in it.

#include <filesystem>
#include <random>
#include <string>

namespace kavesh::test {

class TempDir {
 public:
  // A name nobody holds yet, readable by this user only.
  TempDir() {
    std::random_device random;
    for (int tries = 0; tries < 100 && dir_.empty(); ++tries) {
      const auto candidate = std::filesystem::temp_directory_path() / ("kavesh-test-" + std::to_string(random()));
      std::error_code error;
      if (!std::filesystem::create_directory(candidate, error)) continue;
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
      dir_ = candidate;
    }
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
