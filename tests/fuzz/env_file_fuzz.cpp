// Arbitrary bytes as an environment file. The first byte picks the name's
// ending (even: .kfg, odd: .bin); the rest is the file's content.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "kavesh/env_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string base = "/tmp/kavesh-fuzz-" + std::to_string(getpid());
  const std::string path = base + ((data[0] & 1) ? ".bin" : ".kfg");
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);
  static auto env = std::make_unique<kavesh::EnvFile>();
  const int result = kavesh::read_env_file(path, *env);
  std::remove(path.c_str());
  if (result < kavesh::ENV_FILE_SYSTEM_ERROR || result > kavesh::ENV_FILE_UNKNOWN_TYPE) __builtin_trap();
  if (result == kavesh::ENV_FILE_OK && env->data_length > kavesh::ENV_FILE_MAX_SIZE) __builtin_trap();
  return 0;
}
