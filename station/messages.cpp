#include "station/messages.h"

#include <cerrno>

#include "strings/string_table.h"
#include "kavesh/system_error.h"

namespace kavesh::station {

std::string text_of(StringId id) {
  const std::string_view table_text = string_text(id);
  std::string text;
  for (std::size_t i = 0; i < table_text.size(); ++i)
    if (!(table_text[i] == '\r' && i + 1 < table_text.size() && table_text[i + 1] == '\n')) text += table_text[i];
  return text;
}

std::string error_message(int code) {
  if (const StringId id = error_string(code); id != StringId::none) return text_of(id);
  if (const std::string_view text = library_code_text(code); !text.empty())
    return platform::format_code_text(code, text);
  return platform::format_system_error(code);
}

std::string reader_message(const EnvFile& file, const std::string& path) {
  if (file.result == ENV_FILE_SYSTEM_ERROR) return path + ": " + platform::format_system_error(file.system_error);
  // The reader's own texts (size, check, key base) stand as they are; the
  // file's name tells which of the command's files it was.
  if (const StringId id = reader_result_string(file.result); id != StringId::none) return path + ": " + text_of(id);
  return path + ": not an environment file";
}

std::string file_problem(int code) {
  if (code == EINVAL) return "not a regular file (a FIFO, a device or a socket)";
  if (code == EISDIR) return "not a regular file but a folder";
  return platform::format_system_error(code);
}

}  // namespace kavesh::station
