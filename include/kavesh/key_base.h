#pragma once
// The 14-byte key base of the RC4 key, shared with the devices and with every
// .kfg file. Its value is a setting: the build default (CMake cache variable
// KAVESH_KEY_BASE), overridden at run time by the environment variable of the
// same name or by a program's own option. The value is never printed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavesh {

inline constexpr std::size_t KEY_BASE_SIZE = 14;
inline constexpr const char* KEY_BASE_VARIABLE = "KAVESH_KEY_BASE";

using KeyBase = std::array<std::uint8_t, KEY_BASE_SIZE>;

// 28 hex digits, either case; anything else is refused.
std::optional<KeyBase> parse_key_base(std::string_view hex);

// Puts a key base in force: `explicit_hex` when given (its error names
// `explicit_name`), else the environment variable, else the build default.
// Returns an empty string, or the error to show; on error nothing changes.
// Programs call it once at start-up, so that a bad value is said at once.
std::string configure_key_base(std::optional<std::string_view> explicit_hex = std::nullopt,
                               std::string_view explicit_name = "--key-base");

// The key base in force. A process that never configured one configures it
// from the environment on first use (from any thread). None, with the
// reason in `problem` when given, while the variable is malformed: nothing
// is enciphered or deciphered under a key base no one chose, and the
// caller's operation fails with an error its face reports.
std::optional<KeyBase> key_base_in_force(std::string* problem = nullptr);

// Forgets the key base in force, so that the next use configures it again
// (for tests).
void forget_key_base();

}  // namespace kavesh
