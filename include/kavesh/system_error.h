#pragma once
// The system's own words for its error numbers.

#include <string>
#include <string_view>

namespace kavesh::platform {

// The system's message text for an error number, or the resolver's for one
// of its codes (negative, above -100).
std::string system_error_text(int code);

// "[code] text", the form in which every system error reaches the operator.
std::string format_system_error(int code);
std::string format_code_text(int code, std::string_view text);

}  // namespace kavesh::platform
