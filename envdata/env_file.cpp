#include "kavesh/env_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "envdata/crc16.h"
#include "kavesh/env_reader.h"
#include "envdata/rc4.h"
#include "kavesh/files.h"

namespace kavesh {
namespace {

enum class FileKind { bin, kfg, unknown };

bool ends_with(const std::string& path, std::string_view tail) {
  return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

// The reader matches the extension case-sensitively: "kfg"/"KFG", "bin"/"BIN".
FileKind kind_of(const std::string& path) {
  if (ends_with(path, "kfg") || ends_with(path, "KFG")) return FileKind::kfg;
  if (ends_with(path, "bin") || ends_with(path, "BIN")) return FileKind::bin;
  return FileKind::unknown;
}

int finish(EnvFile& out, int result) {
  out.result = result;
  return result;
}

int system_failure(EnvFile& out, int error) {
  out.system_error = error;
  return finish(out, ENV_FILE_SYSTEM_ERROR);
}

// Parses a block into a scratch record that starts all zero; returns the record's product.
bool parse_scratch(Bytes block, std::uint16_t& product_id) {
  auto scratch = std::make_unique<ScratchEnvTarget>();
  if (parse_env_block(block, scratch->target()) == 0) return false;
  product_id = scratch->record.product_id;
  return true;
}

int read_bin(const platform::ReadOnlyFile& file, EnvFile& out) {
  const std::uint64_t length = file.size();
  if (length > ENV_FILE_MAX_SIZE) return finish(out, ENV_FILE_BAD_SIZE);
  if (!file.read_at(0, MutableBytes(out.data).first(length))) return system_failure(out, EIO);
  std::uint16_t product_id = 0;
  if (!parse_scratch(Bytes(out.data).first(length), product_id)) return finish(out, ENV_FILE_BAD_BLOCK);
  out.program_type = PROGRAM_TYPE_KAVESH;
  out.product_code = static_cast<std::uint8_t>(product_id);
  out.data_length = static_cast<std::uint32_t>(length);
  return finish(out, ENV_FILE_OK);
}

void take_info(const FileInfo& info, EnvFile& out) {
  out.program_type = info.program_type;
  std::copy(std::begin(info.version), std::end(info.version), out.version.begin());
  out.product_code = info.product_code[0];
  std::copy(std::begin(info.info_bytes), std::end(info.info_bytes), out.info_bytes.begin());
  std::copy(std::begin(info.stamp), std::end(info.stamp), out.stamp.begin());
}

int read_kfg(const platform::ReadOnlyFile& file, EnvFile& out) {
  const std::uint64_t length = file.size();
  std::uint8_t word[4];
  if (!file.read_at(0, word)) return system_failure(out, EIO);
  const std::uint64_t n = load_le32(word);
  if (length > ENV_FILE_MAX_SIZE || length < n + 6) return finish(out, ENV_FILE_BAD_SIZE);
  std::uint8_t check[2];
  if (!file.read_at(4, MutableBytes(out.data).first(n)) || !file.read_at(4 + n, check))
    return system_failure(out, EIO);
  if (length - n - 6 < 4 + KFG_INFO_LENGTH + 2) return finish(out, ENV_FILE_BAD_SIZE);
  FileInfo info{};
  if (!file.read_at(6 + n, word) || !file.read_at(10 + n, bytes_of(info))) return system_failure(out, EIO);
  out.info_length = load_le32(word);
  take_info(info, out);
  if (out.program_type != PROGRAM_TYPE_KAVESH && out.program_type != PROGRAM_TYPE_OTHER)
    return finish(out, ENV_FILE_UNKNOWN_PROGRAM);
  const MutableBytes block = MutableBytes(out.data).first(n);
  if (crc16(block) != load_le16(check)) return finish(out, ENV_FILE_BAD_CHECK);
  if (!rc4_apply(0, block, block)) return finish(out, ENV_FILE_NO_KEY_BASE);
  std::uint16_t product_id = 0;
  if (!parse_scratch(block, product_id)) return finish(out, ENV_FILE_BAD_BLOCK);
  out.data_length = static_cast<std::uint32_t>(n);
  return finish(out, ENV_FILE_OK);
}

}  // namespace

int read_env_file(const std::string& path, EnvFile& out) {
  out = EnvFile{};
  platform::ReadOnlyFile file;
  if (const int error = file.open(path); error != 0) return system_failure(out, error);
  if (file.size() < 4) return finish(out, ENV_FILE_BAD_SIZE);
  switch (kind_of(path)) {
    case FileKind::bin: return read_bin(file, out);
    case FileKind::kfg: return read_kfg(file, out);
    case FileKind::unknown: break;
  }
  return finish(out, ENV_FILE_UNKNOWN_TYPE);
}

std::array<char, STAMP_LENGTH> format_stamp(const std::tm& now) {
  char text[64] = {};
  std::snprintf(text, sizeof text, "%d/%.2d/%.2d %.2d:%.2d:%.2d", now.tm_year + 1900, now.tm_mon + 1,
                now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  std::array<char, STAMP_LENGTH> stamp{};
  std::copy_n(text, STAMP_LENGTH, stamp.begin());
  return stamp;
}

int write_kfg_file(const std::string& path, const EnvFile& env_file, const std::tm& now) {
  // A block whose .kfg file would pass the reader's size limit could not be read back.
  const std::size_t n = env_file.data_length;
  if (n + KFG_OVERHEAD > ENV_FILE_MAX_SIZE) return EFBIG;
  std::vector<std::uint8_t> content(n + KFG_OVERHEAD);
  std::uint8_t* p = content.data();
  store_le32(p, static_cast<std::uint32_t>(n));
  if (!rc4_apply(0, env_file.block(), MutableBytes(p + 4, n))) return EINVAL;
  store_le16(p + 4 + n, crc16(Bytes(p + 4, n)));
  store_le32(p + 6 + n, KFG_INFO_LENGTH);
  FileInfo info{};
  info.program_type = PROGRAM_TYPE_KAVESH;
  std::copy(TOOL_VERSION.begin(), TOOL_VERSION.end(), info.version);
  store_le16(info.product_code, env_file.product_code);
  const auto stamp = format_stamp(now);
  std::copy(stamp.begin(), stamp.end(), info.stamp);
  std::memcpy(p + 10 + n, &info, sizeof info);
  store_le16(p + 10 + n + KFG_INFO_LENGTH, crc16(bytes_of(info)));
  return platform::write_file_replacing(path, content);
}

std::string kfg_name_for(const std::string& bin_path) {
  return bin_path.substr(0, bin_path.size() - std::min<std::size_t>(3, bin_path.size())) + "kfg";
}

}  // namespace kavesh
