// The access key a command's label is given, in both languages' labels.
#include <gtest/gtest.h>

#include "station/access_key.h"

namespace kavesh::station {
namespace {

TEST(AccessKey, MarksTheKeysLetterOrAddsItAfterAHangulLabel) {
  const struct {
    const char* text;
    char key;
    const char* marked;
  } cases[] = {
      {"Open file", 'O', "&Open file"},
      {"MAC address", 'a', "M&AC address"},
      {"Save log...", 'L', "Save &log..."},
      {"About(&A) Kavesh...", 'K', "About(&A) Kavesh..."},
      {"환경변수 저장", 'W', "환경변수 저장(&W)"},
      {"IP 주소 검색", 'I', "&IP 주소 검색"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(with_access_key(c.text, c.key), c.marked);
  }
}

}  // namespace
}  // namespace kavesh::station
