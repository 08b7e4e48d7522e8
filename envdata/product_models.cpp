#include "kavesh/product_models.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kavesh {
namespace {

struct ModelRow {
  std::uint16_t code;
  std::string_view name;
};

// Codes below 32 are families; their names list the family's models.
constexpr std::array<ModelRow, 38> MODELS = {{
    {16, "XKB-P72 / R72 / P96"}, {17, "XKA-P38 / P47"}, {18, "XKA-R59"}, {19, "QLN"},
    {20, "XKA-R46"},  {21, "XKC-P15 / R15"}, {32, "XKB-P72"}, {33, "XKB-R72"},
    {34, "XKB-P96"},  {35, "XKA-R59"},  {36, "XKA-P38"},  {37, "XKA-P47"},
    {38, "XKA-R46"},  {39, "XKC-P15"},  {40, "XKC-R15"},  {41, "XKA-P63"},
    {42, "XKA-R89"},  {43, "XKA-R68"},  {44, "XKA-P68"},  {45, "XKC-R27"},
    {46, "XKC-R94"},  {47, "XKA-P71"},  {48, "XKD-PX6"},  {49, "XKA-R91"},
    {50, "XKD-PX7"},  {51, "XKE-P58"},  {52, "XKB-P39"},  {53, "XKC-P94"},
    {54, "XKA-V59"},  {55, "XKA-R68C"}, {57, "XKA-V75"},  {58, "XKA-V93"},
    {59, "XKA-P68C"}, {60, "XKC-R26"},  {61, "XKA-R68W"}, {62, "XKA-P68W"},
    {63, "XKA-P71W"}, {96, "WMT"},
}};

static_assert(std::all_of(MODELS.begin(), MODELS.end(),
                          [](const ModelRow& row) { return row.name.size() < MODEL_NAME_ROOM; }));

}  // namespace

std::string_view model_name(std::uint16_t product_code, bool* known) {
  const auto row = std::find_if(MODELS.begin(), MODELS.end(),
                                [&](const ModelRow& r) { return r.code == product_code; });
  if (known) *known = row != MODELS.end();
  return row != MODELS.end() ? row->name : UNKNOWN_MODEL;
}

int model_name(std::uint16_t product_code, char* out) {
  bool known = false;
  const std::string_view name = model_name(product_code, &known);
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  return known ? 1 : -1;
}

}  // namespace kavesh
