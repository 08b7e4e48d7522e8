#pragma once
// A device's environment kept as a .kfg file: the block exactly as its last
// search answer carried it, which a write can put back into it or into
// another device of the same product.

#include <ctime>
#include <string>

#include "kavesh/device_library.h"

namespace kavesh::production {

enum class BackupProblem {
  none,
  no_block,          // the answer carried no environment block
  unreadable_block,  // the file reader would refuse a file of it
  too_long,          // longer than a file's block
  cannot_write,      // system_error says why
  not_read_back,     // the file written did not read back as meant; removed
};

struct BackupResult {
  BackupProblem problem = BackupProblem::none;
  int system_error = 0;
  bool kept() const { return problem == BackupProblem::none; }
};

// "001a2bff0001.kfg": the hardware address in lower case, without separators.
std::string backup_name(const MacAddress& mac);

// Writes the device's block to `path` with the device's product code and
// `stamp`, then reads the file back and compares it.
BackupResult back_up(const DeviceDetails& details, const std::string& path, const std::tm& stamp);

// The command line's wording of a result for `path`.
std::string backup_problem_text(const BackupResult& result, const std::string& path);

}  // namespace kavesh::production
