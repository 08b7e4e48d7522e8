#pragma once
// Display names of the product codes, and the model groups that decide which
// items a record carries.

#include <cstdint>
#include <string_view>

namespace kavesh {

// The family codes (below 32), named for the models of each family.
enum class Family : std::uint16_t {
  xkb_io = 16,  // XKB-P72 / R72 / P96
  xka_p38_p47 = 17,
  xka_r59 = 18,
  qln = 19,
  xka_r46 = 20,
  xkc_wireless = 21,  // XKC-P15 / R15
};

// The product codes, named for their models.
enum class Product : std::uint16_t {
  xkb_p72 = 32, xkb_r72 = 33, xkb_p96 = 34, xka_r59 = 35, xka_p38 = 36, xka_p47 = 37, xka_r46 = 38,
  xkc_p15 = 39, xkc_r15 = 40, xka_p63 = 41, xka_r89 = 42, xka_r68 = 43, xka_p68 = 44, xkc_r27 = 45,
  xkc_r94 = 46, xka_p71 = 47, xkd_px6 = 48, xka_r91 = 49, xkd_px7 = 50, xke_p58 = 51, xkb_p39 = 52,
  xkc_p94 = 53, xka_v59 = 54, xka_r68c = 55, xka_v75 = 57, xka_v93 = 58, xka_p68c = 59, xkc_r26 = 60,
  xka_r68w = 61, xka_p68w = 62, xka_p71w = 63, wmt = 96,
};

// Whether a family or product field holds one of these codes. Some devices
// report a product's code in their family field too; the rules that test the
// family field for a product code say so by naming the product.
template <class... Code>
constexpr bool code_is(unsigned field, Code... codes) {
  return ((field == static_cast<unsigned>(codes)) || ...);
}

// The models with digital inputs and outputs.
constexpr bool is_io_model(unsigned family, unsigned product) {
  return code_is(family, Family::xkb_io) ||
         code_is(product, Product::xkb_p72, Product::xkb_r72, Product::xkb_p96, Product::xkb_p39);
}

// The wireless products.
constexpr bool is_wireless_product(unsigned product) {
  return code_is(product, Product::xkc_p15, Product::xkc_r15, Product::xkc_r27, Product::xkc_r94, Product::xkc_p94,
                 Product::xkc_r26);
}

// The models with an auxiliary serial port.
constexpr bool is_aux_port_model(unsigned family, unsigned product) {
  return code_is(family, Product::xkd_px6, Product::xkd_px7) || code_is(product, Product::xkd_px6, Product::xkd_px7);
}

inline constexpr std::string_view UNKNOWN_MODEL = "UNKNOWN";
inline constexpr std::size_t MODEL_NAME_ROOM = 20;  // longest name and its NUL

// The display name of a product (or family) code, "UNKNOWN" for a code
// without a row; `known` tells which.
std::string_view model_name(std::uint16_t product_code, bool* known = nullptr);

// The name written as a NUL-terminated text at the start of `out` (at least
// MODEL_NAME_ROOM bytes): 1 for a known code, -1 for "UNKNOWN".
int model_name(std::uint16_t product_code, char* out);

// The models with 16, 32 or 48 ports, whose ports use the item codes 20, 44, 45.
constexpr bool is_multi_port_product(std::uint16_t product) {
  return code_is(product, Product::xka_v59, Product::xka_v75, Product::xka_v93);
}

}  // namespace kavesh
