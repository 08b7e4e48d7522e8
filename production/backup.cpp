/*
 * Keeps a device's environment block as a file and checks the file by reading it back. The
 * refusals that depend on the block alone come before the write, so they leave `path` untouched.
 * The outcome travels as a result value, which is turned into words separately.
 */
#include "production/backup.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "kavesh/device_summary.h"
#include "kavesh/env_file.h"
#include "kavesh/env_reader.h"
#include "kavesh/system_error.h"

namespace kavesh::production {

std::string backup_name(const MacAddress& mac) {
  std::string name = mac_text(mac);
  std::erase(name, ':');
  return name + ".kfg";
}

BackupResult back_up(const DeviceDetails& d, const std::string& path, const std::tm& stamp) {
  if (d.payload.empty()) return {BackupProblem::no_block};
  if (d.parse_result != 1) return {BackupProblem::unreadable_block};
  auto file = std::make_unique<EnvFile>();
  // The copy below relies on this check, as the file's block has a fixed size.
  if (d.payload.size() > file->data.size()) return {BackupProblem::too_long};
  std::copy(d.payload.begin(), d.payload.end(), file->data.begin());
  file->data_length = static_cast<std::uint32_t>(d.payload.size());
  file->product_code = static_cast<std::uint8_t>(d.env.product_id);
  if (const int error = write_kfg_file(path, *file, stamp); error != 0) return {BackupProblem::cannot_write, error};
  auto again = std::make_unique<EnvFile>();
  // Only the block is compared, not the product code or the stamp. A file that fails is removed,
  // so that it cannot be taken for a good backup later.
  if (read_env_file(path, *again) != ENV_FILE_OK || !std::ranges::equal(again->block(), file->block())) {
    std::remove(path.c_str());
    return {BackupProblem::not_read_back};
  }
  return {};
}

// `path` appears only in the wording of a failed write, the one problem that carries a system
// error.
std::string backup_problem_text(const BackupResult& r, const std::string& path) {
  switch (r.problem) {
    case BackupProblem::none: return "kept";
    case BackupProblem::no_block: return "the device's answer carried no environment block";
    case BackupProblem::unreadable_block:
      return "the device's environment block cannot be read; a file of it would be refused";
    case BackupProblem::too_long: return "the device's environment block is too long for a file";
    case BackupProblem::cannot_write:
      return "cannot write " + quoted_text(path) + ": " + platform::system_error_text(r.system_error);
    case BackupProblem::not_read_back: return "the file written could not be read back as it was meant; it was removed";
  }
  return {};
}

}  // namespace kavesh::production
