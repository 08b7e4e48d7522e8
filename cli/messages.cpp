#include "cli/messages.h"

#include "console/resources/string_table.h"
#include "platform/system_error.h"

namespace kavesh::cli {

std::string text_of(int string_id) {
  std::string text(string_text(string_id));
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
  return text;
}

std::string error_message(int code) {
  if (const int id = error_string(code)) return text_of(id);
  return platform::format_system_error(code);
}

std::string reader_message(const EnvFile& file) {
  if (file.result == ENV_FILE_SYSTEM_ERROR) return platform::format_system_error(file.system_error);
  if (const int id = reader_result_string(file.result)) return text_of(id);
  return {};
}

}  // namespace kavesh::cli
