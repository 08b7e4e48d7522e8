// Every text the faces can show exists in both languages, so the Korean
// interface never falls back to English or to nothing.
#include <gtest/gtest.h>

#include "kavesh/error_codes.h"
#include "strings/string_table.h"

namespace kavesh {
namespace {

TEST(StringTable, EveryIdHasBothLanguages) {
  for (int id = FIRST_STRING_ID; id <= LAST_STRING_ID; ++id) {
    const auto string_id = static_cast<StringId>(id);
    EXPECT_FALSE(string_text(string_id, Language::english).empty()) << id;
    EXPECT_FALSE(string_text(string_id, Language::korean).empty()) << id;
  }
  EXPECT_TRUE(string_text(static_cast<StringId>(LAST_STRING_ID + 1)).empty());
  EXPECT_TRUE(string_text(StringId::none).empty());
}

// Every code the library can return has its words in both languages: a
// string of the table, or words of its own (never both, never neither).
TEST(StringTable, EveryLibraryCodeHasWordsInBothLanguages) {
  for (const int code : LIBRARY_ERROR_CODES) {
    SCOPED_TRACE(code);
    const StringId id = error_string(code);
    const std::string_view english = id != StringId::none ? string_text(id) : library_code_text(code);
    const std::string_view korean =
        id != StringId::none ? string_text(id, Language::korean) : library_code_text(code, Language::korean);
    EXPECT_FALSE(english.empty());
    EXPECT_FALSE(korean.empty());
    EXPECT_NE(english, korean);
    EXPECT_TRUE(id == StringId::none || library_code_text(code).empty()) << "worded twice";
  }
  EXPECT_TRUE(library_code_text(-907, Language::korean).starts_with("제품이 결과 1로 응답했습니다."));
  EXPECT_TRUE(library_code_text(-100, Language::korean).empty());  // has a string of its own
}

}  // namespace
}  // namespace kavesh
