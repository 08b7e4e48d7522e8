// Every text the faces can show exists in both languages, so the Korean
// interface never falls back to English or to nothing.
#include <gtest/gtest.h>

#include "strings/string_table.h"

namespace kavesh {
namespace {

TEST(StringTable, EveryIdHasBothLanguages) {
  for (int id = 101; id <= 174; ++id) {
    const auto string_id = static_cast<StringId>(id);
    EXPECT_FALSE(string_text(string_id, Language::english).empty()) << id;
    EXPECT_FALSE(string_text(string_id, Language::korean).empty()) << id;
  }
  EXPECT_TRUE(string_text(static_cast<StringId>(175)).empty());
  EXPECT_TRUE(string_text(StringId::none).empty());
}

TEST(StringTable, LibraryCodesHaveKoreanWords) {
  for (const int code : {-900, -903, -904, -905, -906, -907, -909, -910, -911}) {
    const std::string_view english = library_code_text(code);
    const std::string_view korean = library_code_text(code, Language::korean);
    EXPECT_FALSE(english.empty()) << code;
    EXPECT_FALSE(korean.empty()) << code;
    EXPECT_NE(english, korean) << code;
  }
  EXPECT_EQ(library_code_text(-907, Language::korean), "제품이 결과 1로 응답했습니다.");
  EXPECT_TRUE(library_code_text(-100, Language::korean).empty());  // has a string of its own
}

}  // namespace
}  // namespace kavesh
