#include "protocol/device_summary.h"

#include <cstdio>

namespace kavesh {

std::string mac_text(const MacAddress& m) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return text;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Twelve hexadecimal digits at the given places of `text`, two per byte.
bool read_hex_at(const std::string& text, const std::array<std::size_t, 12>& at, MacAddress& out) {
  MacAddress mac{};
  for (std::size_t i = 0; i < at.size(); ++i) {
    const int digit = hex_digit(text[at[i]]);
    if (digit < 0) return false;
    mac[i / 2] = static_cast<std::uint8_t>(mac[i / 2] << 4 | digit);
  }
  out = mac;
  return true;
}

}  // namespace

bool parse_mac(const std::string& text, MacAddress& out) {
  // 00:11:22:33:44:55 or 00-11-22-33-44-55 (one separator throughout),
  // 001122334455, or 0011.2233.4455; nothing else (no signs, blanks or "0x").
  if (text.size() == 17) {
    const char separator = text[2];
    if (separator != ':' && separator != '-') return false;
    for (std::size_t i = 2; i < 17; i += 3)
      if (text[i] != separator) return false;
    return read_hex_at(text, {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16}, out);
  }
  if (text.size() == 12) return read_hex_at(text, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, out);
  if (text.size() == 14 && text[4] == '.' && text[9] == '.')
    return read_hex_at(text, {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13}, out);
  return false;
}

bool is_device_address(const MacAddress& mac) {
  return mac != MacAddress{} && mac != MacAddress{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
}

std::string summary_line(const DeviceSummary& row) {
  char line[1200];
  if (row.list_kind == LIST_DIRECTED) {
    std::snprintf(line, sizeof line, "[%.1024s - %.32s]", row.host.data(), row.model_label.data());
  } else {
    const MacAddress& m = row.mac;
    std::snprintf(line, sizeof line, "[%02X:%02X:%02X:%02X:%02X:%02X - %.32s]", m[0], m[1], m[2], m[3], m[4], m[5],
                  row.model_label.data());
  }
  std::string text = line;
  if (row.comment[0] != 0) text += " - " + std::string(row.comment.data());
  return text;
}

}  // namespace kavesh
