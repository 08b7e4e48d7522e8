#pragma once
// Every result byte a device may answer with, and the library code it gives.

#include <utility>

#include "kavesh/error_codes.h"

namespace kavesh::test {

inline constexpr std::pair<int, int> RESULT_CODES[] = {{0, 0},
                                                       {1, ERR_DEVICE_RESULT_1},
                                                       {2, ERR_PASSWORD_MISMATCH},
                                                       {3, ERR_PRODUCT_MISMATCH},
                                                       {4, ERR_DEVICE_RESULT_4},
                                                       {5, ERR_DEVICE_RESULT_5},
                                                       {6, ERR_UNKNOWN_RESPONSE},
                                                       {255, ERR_UNKNOWN_RESPONSE}};

}  // namespace kavesh::test
