#include "station/access_key.h"

#include <cctype>

namespace kavesh::station {

std::string with_access_key(std::string_view text, char key) {
  std::string out(text);
  if (out.find('&') != std::string::npos) return out;
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  // Only ASCII letters are compared: a byte of a Hangul syllable never matches a Latin key.
  for (std::size_t at = 0; at < out.size(); ++at)
    if (lower(out[at]) == lower(key)) return out.insert(at, 1, '&');
  return out + "(&" + static_cast<char>(std::toupper(static_cast<unsigned char>(key))) + ")";
}

}  // namespace kavesh::station
