/*
 * Puts an error's number in front of its words, so that code 5 begins with "[5] ".
 */
#include "kavesh/system_error.h"

namespace kavesh::platform {

std::string format_code_text(int code, std::string_view words) {
  std::string text = "[";
  text += std::to_string(code);
  text += "] ";
  text += words;
  return text;
}

std::string format_system_error(int code) { return format_code_text(code, system_error_text(code)); }

}  // namespace kavesh::platform
