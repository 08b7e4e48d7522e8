#include "kavesh/key_base.h"

#include <cstdlib>
#include <mutex>

#ifndef KAVESH_DEFAULT_KEY_BASE
#error "KAVESH_DEFAULT_KEY_BASE must be set by the build"
#endif

namespace kavesh {
namespace {

// The key base in force, set at start-up, or on first use by whichever
// thread comes first.
std::mutex configured_lock;
std::optional<KeyBase> configured;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string malformed(std::string_view name) {
  return std::string(name) + " must be " + std::to_string(2 * KEY_BASE_SIZE) + " hex digits";
}

std::string configure_holding_lock(std::optional<std::string_view> explicit_hex, std::string_view explicit_name) {
  std::string_view hex = KAVESH_DEFAULT_KEY_BASE;
  std::string_view name = "the build setting KAVESH_KEY_BASE";
  if (explicit_hex) {
    hex = *explicit_hex;
    name = explicit_name;
  } else if (const char* from_env = std::getenv(KEY_BASE_VARIABLE)) {
    hex = from_env;
    name = KEY_BASE_VARIABLE;
  }
  const auto key = parse_key_base(hex);
  if (!key) return malformed(name);
  configured = *key;
  return {};
}

}  // namespace

std::optional<KeyBase> parse_key_base(std::string_view hex) {
  if (hex.size() != 2 * KEY_BASE_SIZE) return std::nullopt;
  KeyBase key{};
  for (std::size_t i = 0; i < KEY_BASE_SIZE; ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return key;
}

std::string configure_key_base(std::optional<std::string_view> explicit_hex, std::string_view explicit_name) {
  const std::lock_guard<std::mutex> hold(configured_lock);
  return configure_holding_lock(explicit_hex, explicit_name);
}

std::optional<KeyBase> key_base_in_force(std::string* problem) {
  const std::lock_guard<std::mutex> hold(configured_lock);
  if (!configured) {
    const std::string error = configure_holding_lock(std::nullopt, {});
    if (problem) *problem = error;
  }
  return configured;
}

void forget_key_base() {
  const std::lock_guard<std::mutex> hold(configured_lock);
  configured.reset();
}

}  // namespace kavesh
