#include "kavesh/device_summary.h"

#include <algorithm>
#include <cstdio>
#include <utility>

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
  std::string text = printable_text(line);
  if (row.comment[0] != 0) text += " - " + printable_text(row.comment.data());
  if (is_ambiguous(row))
    text += " (AMBIGUOUS: answered from " + std::string(row.host.data()) + ":" + std::to_string(row.sender_port) +
            " and " + row.second_sender.data() + ")";
  return text;
}

bool is_ambiguous(const DeviceSummary& row) { return row.second_sender[0] != 0; }

bool same_answerer(const std::string& host_a, int port_a, const std::string& host_b, int port_b) {
  auto device_port = [](int port) { return port == PRIMARY_PORT || port == SECONDARY_PORT; };
  return host_a == host_b && (port_a == port_b || (device_port(port_a) && device_port(port_b)));
}

namespace {

// The code point of the UTF-8 sequence at `at` and its length; length 0 for
// a byte that starts no well-formed sequence.
std::pair<std::uint32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {0, 0};
  std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<std::uint8_t>(text[at + k]);
    if ((next >> 6) != 2) return {0, 0};
    code = code << 6 | (next & 0x3Fu);
  }
  constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
  return {code, length};
}

}  // namespace

bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto [code, length] = code_point_at(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string printable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto [code, length] = code_point_at(text, at);
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    if (length == 0 || control) {
      out += '?';
      at += std::max<std::size_t>(length, 1);
      continue;
    }
    out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

std::string quoted_text(std::string_view text) {
  std::string shown = printable_text(text);
  if (shown.size() <= QUOTED_TEXT_LIMIT) return shown;
  // Cut between characters: what printable_text gives is well-formed UTF-8.
  std::size_t end = QUOTED_TEXT_LIMIT;
  while ((static_cast<std::uint8_t>(shown[end]) & 0xC0) == 0x80) --end;
  shown.resize(end);
  return shown + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string fold_text(const std::string& text, std::size_t width) {
  std::string folded;
  std::size_t line_length = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n') {
      folded += '\n';
      line_length = 0;
      ++at;
      continue;
    }
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    const std::string word = text.substr(at, end - at);
    if (line_length > 0 && line_length + 1 + word.size() > width) {
      folded += '\n';
      line_length = 0;
    } else if (line_length > 0) {
      folded += ' ';
      ++line_length;
    }
    folded += word;
    line_length += word.size();
    at = end;
  }
  return folded;
}

}  // namespace kavesh
