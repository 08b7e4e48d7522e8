#pragma once
// Display names of the product codes, and the model groups that decide which
// items a record carries.

#include <cstdint>
#include <string_view>

namespace kavesh {

inline constexpr std::string_view UNKNOWN_MODEL = "UNKNOWN";
inline constexpr std::size_t MODEL_NAME_ROOM = 20;  // longest name and its NUL

// The display name of a product (or family) code, "UNKNOWN" for a code
// without a row; `known` tells which.
std::string_view model_name(std::uint16_t product_code, bool* known = nullptr);

// The name written as a NUL-terminated text at the start of `out` (at least
// MODEL_NAME_ROOM bytes): 1 for a known code, -1 for "UNKNOWN".
int model_name(std::uint16_t product_code, char* out);

// The models with 16, 32 or 48 ports, whose ports use the item codes 20, 44, 45.
inline bool is_multi_port_product(std::uint16_t product) {
  return product == 54 || product == 57 || product == 58;
}

}  // namespace kavesh
