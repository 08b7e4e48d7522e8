#include "operations/record_checks.h"

#include "kavesh/product_models.h"

#include <algorithm>
#include <array>
#include <string>

#include "kavesh/error_codes.h"

namespace kavesh::detail {
namespace {

std::uint32_t as_number(const Ipv4& octets) {
  return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) | (std::uint32_t{octets[2]} << 8) |
         octets[3];
}

// The classful network and broadcast addresses around `a` (0 and 0 past class C).
std::pair<std::uint32_t, std::uint32_t> classful_bounds(std::uint32_t a) {
  const unsigned first = a >> 24;
  std::uint32_t host_mask = 0;
  if (first < 128) host_mask = 0x00FFFFFFu;
  else if (first < 192) host_mask = 0x0000FFFFu;
  else if (first < 224) host_mask = 0x000000FFu;
  else return {0, 0};
  return {a & ~host_mask, a | host_mask};
}

constexpr int MODE_NO_LOCAL_PORT_A = 2;
constexpr int MODE_NO_LOCAL_PORT_B = 4;
constexpr int MODE_SERVER = 3;
constexpr std::uint32_t IO_SKIP_MODBUS_CHECK = 1u << 3;
constexpr std::uint32_t IO_MACROS_IN_USE = 1u << 1;

bool is_operator(char c) { return c == '+' || c == '*' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '7'; }
bool is_input(char c) { return c == 'I' || c == 'i'; }

bool position_ok(const std::string& s, std::size_t i) {
  const char c = s[i];
  const char prev = i == 0 ? s[0] : s[i - 1];
  const char next = i + 1 < s.size() ? s[i + 1] : s[i];
  const bool last = i + 1 == s.size();
  switch (c) {
    case '(': return is_operator(prev) || prev == '(';
    case ')': return is_digit(prev);
    case '+':
    case '*': return (is_digit(prev) || prev == ')') && !last;
    case '/':
      return (i < 2 || prev == '+' || prev == '*' || prev == '(') && (next == '(' || is_input(next)) && !last;
    default: return true;
  }
}

}  // namespace

bool is_io_device(const EnvRecord& r) { return is_io_model(r.family_id, r.product_id); }

bool check_local_address(const EnvRecord& r) {
  const std::uint32_t a = as_number(r.local_ip);
  const std::uint32_t m = as_number(r.subnet_mask);
  const auto [net, bcast] = classful_bounds(a);
  const unsigned first = a >> 24;
  const bool refused = a == bcast || a == net || (a | ~m) == a || (a & m) == a || a == 0 || first == 127 ||
                       first >= 224;
  return !refused;
}

int check_local_ports(const EnvRecord& r) {
  std::array<std::uint16_t, MAX_PORTS> c{};
  int n = 0;
  for (int i = 0; i < MAX_PORTS; ++i) {
    const PortSettings& p = r.ports[i];
    if (p.valid == 0) continue;
    ++n;
    c[i] = (p.link_mode == MODE_NO_LOCAL_PORT_A || p.link_mode == MODE_NO_LOCAL_PORT_B) ? 0 : p.local_port;
  }
  const auto first = c.begin(), end = c.begin() + n;
  for (auto i = first; i != end; ++i)
    if (*i != 0 && std::find(i + 1, end, *i) != end) return -2;
  auto any = [&](std::uint16_t value) { return std::find(first, end, value) != end; };
  if ((r.options & OPTION_REFUSE_PORT_23) && any(23)) return -3;
  if (is_io_device(r)) {
    if (!(r.io_settings.io_flags & IO_SKIP_MODBUS_CHECK) && any(r.io_settings.modbus_port)) return -4;
    if ((r.options & OPTION_IO_WEB_PORT) && any(r.web_settings.web_port)) return -5;
  }
  for (const PortSettings& p : r.ports) {
    if (p.valid == 0 || p.link_mode != MODE_SERVER) continue;
    if (p.local_port == 50005) return -6;
    if (p.local_port == 50006) return -7;
  }
  return 0;
}

bool check_macro(const Field<32>& field) {
  std::string s;
  for (const std::uint8_t b : field)
    if (b != ' ' && b != 0) s += static_cast<char>(b);
  for (const char c : s)
    if (!(c == '(' || c == ')' || is_operator(c) || is_input(c) || is_digit(c))) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (is_input(s[i]) && !(i + 1 < s.size() && is_digit(s[i + 1]))) return false;
    if (is_digit(s[i]) && !(i > 0 && is_input(s[i - 1]))) return false;
  }
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!position_ok(s, i)) return false;
  return std::count(s.begin(), s.end(), '(') == std::count(s.begin(), s.end(), ')');
}

bool check_io_addresses(const EnvRecord& r) {
  const int a = r.io_settings.input_address;
  const int b = r.io_settings.output_address;
  int window = 0;
  const unsigned f = r.family_id, p = r.product_id;
  if (code_is(f, Family::xkb_io) || code_is(p, Product::xkb_p72, Product::xkb_r72)) window = 8;
  else if (code_is(f, Product::xkb_p96) || code_is(p, Product::xkb_p96)) window = 4;
  else if (code_is(f, Product::xkb_p39) || code_is(p, Product::xkb_p39)) window = 2;
  return window == 0 || !(b - window < a && a < b + window);
}

int check_record(const EnvRecord& r) {
  if (!(r.options & OPTION_SKIP_ADDRESS_CHECK) && !check_local_address(r)) return ERR_LOCAL_IP;
  static constexpr int PORT_CODES[] = {ERR_LOCAL_PORT_DUPLICATE, ERR_LOCAL_PORT_23, ERR_MODBUS_PORT,
                                       ERR_LOCAL_PORT_80, ERR_LOCAL_PORT_50005, ERR_LOCAL_PORT_50006};
  if (const int ports = check_local_ports(r); ports != 0) return PORT_CODES[-ports - 2];
  if (is_io_device(r)) {
    const std::uint32_t flags = r.io_settings.io_flags;
    for (int k = 0; k < MAX_IO_POINTS; ++k)
      if ((flags & IO_MACROS_IN_USE) && !check_macro(r.output_macros[k])) return ERR_MACRO_SYNTAX;
    for (int k = 0; k < MAX_IO_POINTS; ++k)
      if ((flags & (1u << (8 + k))) && !check_macro(r.output_macros[k])) return ERR_MACRO_SYNTAX;
  }
  return check_io_addresses(r) ? 0 : ERR_IO_ADDRESS;
}

}  // namespace kavesh::detail
