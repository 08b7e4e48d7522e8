#pragma once
// The operator's texts, in English and Korean, by string id (101 to 150).
// The dialog and the command line both take their messages from here.

#include <string>
#include <string_view>

namespace kavesh {

enum class Language { english, korean };

// The text of a string id, or an empty text for an id without one.
std::string_view string_text(int id, Language language = Language::english);

// The string id of a file reader result 1 to 5 (133 to 137), else 0.
int reader_result_string(int result);

// The string id of a library error code (104 to 116, 146), else 0.
int error_string(int code);

// Words for the library's codes that have no string of their own, shown
// as "[code] text"; empty for any other code.
std::string_view library_code_text(int code);

inline constexpr int STR_TITLE = 102;
inline constexpr int STR_OPEN_FILE_FIRST = 138;
inline constexpr int STR_WRITE_DONE = 140;
inline constexpr int STR_NOT_A_BIN_FILE = 141;
inline constexpr int STR_WRITE_FAILED = 143;
inline constexpr int STR_CONFIRM_WRITE = 144;
inline constexpr int STR_PASSWORDS_WRITTEN = 150;

}  // namespace kavesh
