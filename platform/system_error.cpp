#include "platform/system_error.h"

#include <cstring>

namespace kavesh::platform {

std::string system_error_text(int code) {
  char buffer[256] = {};
  // The GNU form returns the text, which may or may not be in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text ? std::string(text) : std::string("Unknown error");
}

std::string format_system_error(int code) {
  std::string text = "[";
  text += std::to_string(code);
  text += "] ";
  text += system_error_text(code);
  return text;
}

}  // namespace kavesh::platform
