#pragma once
// The bytes of a secret (a password, a key base's text) that are wiped when
// they go, so that no copy outlives its use in memory or in a core file.

#include <cstddef>
#include <string_view>
#include <vector>

namespace kavesh {

// Zeroes bytes through a volatile pointer, so that the compiler keeps the
// stores even when the memory is freed right after.
inline void wipe_bytes(char* bytes, std::size_t size) {
  volatile char* p = bytes;
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(std::string_view text) : bytes_(text.begin(), text.end()) { bytes_.push_back('\0'); }
  SecretBuffer(const SecretBuffer& other) : bytes_(other.bytes_) {}
  SecretBuffer(SecretBuffer&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecretBuffer& operator=(SecretBuffer other) noexcept {
    wipe();
    bytes_.swap(other.bytes_);
    return *this;
  }
  ~SecretBuffer() { wipe(); }

  // The text, NUL-terminated for the library's entry points.
  const char* c_str() const { return bytes_.empty() ? "" : bytes_.data(); }
  std::string_view view() const { return bytes_.empty() ? std::string_view() : std::string_view(bytes_.data(), size()); }
  std::size_t size() const { return bytes_.empty() ? 0 : bytes_.size() - 1; }
  bool empty() const { return size() == 0; }

 private:
  void wipe() { wipe_bytes(bytes_.data(), bytes_.size()); }

  std::vector<char> bytes_;
};

}  // namespace kavesh
