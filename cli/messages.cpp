#include "cli/messages.h"

#include "console/resources/string_table.h"
#include "platform/system_error.h"

namespace kavesh::cli {

std::string text_of(int string_id) { return std::string(string_text(string_id)); }

std::string reader_message(const EnvFile& file) {
  if (file.result == ENV_FILE_SYSTEM_ERROR) return platform::format_system_error(file.system_error);
  if (const int id = reader_result_string(file.result)) return text_of(id);
  return {};
}

}  // namespace kavesh::cli
