#include "kavesh/system_error.h"

#include <netdb.h>

#include <cstring>

namespace kavesh::platform {

std::string system_error_text(int code) {
  // The resolver's codes are its own small negative numbers, below which the
  // library's own codes start at -100.
  if (code < 0 && code > -100) return gai_strerror(code);
  char buffer[256] = {};
  // The GNU form returns the text, which may or may not be in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text ? std::string(text) : std::string("Unknown error");
}

}  // namespace kavesh::platform
