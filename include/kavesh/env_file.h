#pragma once
// Environment files: a .bin file is a bare environment block; a .kfg file is
// the block enciphered under key word 0 with its check and an information
// block naming the program, its version, the product and the time of writing.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "kavesh/bytes.h"

namespace kavesh {

inline constexpr std::size_t ENV_FILE_MAX_SIZE = 65535;
inline constexpr std::size_t ENV_FILE_DATA_ROOM = 65536;
inline constexpr std::size_t KFG_INFO_LENGTH = 28;
inline constexpr std::size_t KFG_OVERHEAD = 4 + 2 + 4 + KFG_INFO_LENGTH + 2;  // the file is N + 40 bytes
inline constexpr std::uint8_t PROGRAM_TYPE_KAVESH = '3';
inline constexpr std::uint8_t PROGRAM_TYPE_OTHER = '1';
inline constexpr std::array<std::uint8_t, 3> TOOL_VERSION = {2, 1, 2};
inline constexpr std::size_t STAMP_LENGTH = 19;

// The information block of a .kfg file.
struct FileInfo {
  std::uint8_t program_type;
  std::uint8_t version[3];
  std::uint8_t product_code[2];  // little-endian
  std::uint8_t info_bytes[3];
  char stamp[STAMP_LENGTH];      // "2024/03/05 09:05:07", no terminator
};
static_assert(sizeof(FileInfo) == KFG_INFO_LENGTH);
static_assert(offsetof(FileInfo, product_code) == 4 && offsetof(FileInfo, stamp) == 9);

// The reader's own results. A failed open is kept apart from them: result
// ENV_FILE_SYSTEM_ERROR with the system's number in `system_error`.
enum EnvFileResult : std::int32_t {
  ENV_FILE_SYSTEM_ERROR = -1,
  ENV_FILE_OK = 0,
  ENV_FILE_BAD_SIZE = 1,
  ENV_FILE_BAD_CHECK = 2,
  ENV_FILE_UNKNOWN_PROGRAM = 3,
  ENV_FILE_BAD_BLOCK = 4,
  ENV_FILE_UNKNOWN_TYPE = 5,
  // A .kfg file is not deciphered while no key base is in force (a
  // malformed KAVESH_KEY_BASE; key_base_in_force says why).
  ENV_FILE_NO_KEY_BASE = 6,
};

struct EnvFile {
  std::uint32_t info_length;
  std::uint8_t program_type;
  std::array<std::uint8_t, 3> version;
  std::uint8_t product_code;
  std::array<std::uint8_t, 3> info_bytes;
  std::array<char, STAMP_LENGTH> stamp;
  std::uint32_t data_length;
  std::array<std::uint8_t, ENV_FILE_DATA_ROOM> data;
  std::int32_t result;
  int system_error;  // the system's error number when result is ENV_FILE_SYSTEM_ERROR

  Bytes block() const { return Bytes(data).first(std::min<std::size_t>(data_length, data.size())); }
};

// Fills `out` (cleared first) and returns its result.
int read_env_file(const std::string& path, EnvFile& out);

// Writes env_file's block as a .kfg file at `path`, stamped with `now`. The
// file is replaced whole or not at all. Returns 0, or the system's error
// number (EFBIG for a block too long to be read back from a .kfg file,
// EINVAL while no key base is in force to encipher it).
int write_kfg_file(const std::string& path, const EnvFile& env_file, const std::tm& now);

// `bin_path` without its last three characters, followed by "kfg".
std::string kfg_name_for(const std::string& bin_path);

// The stamp text of a local date and time, cut to 19 characters.
std::array<char, STAMP_LENGTH> format_stamp(const std::tm& now);

}  // namespace kavesh
