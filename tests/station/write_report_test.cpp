// The report's and the history's CSV cells, as a spreadsheet reads them.
#include <gtest/gtest.h>

#include <string>

#include "station/write_report.h"

namespace kavesh {
namespace {

// A text that starts as a formula would is shown, not run: a leading ' (what
// a spreadsheet takes for "this is text"), then the usual quoting.
TEST(WriteReport, CsvCellsNeverBecomeFormulas) {
  const struct {
    const char* text;
    const char* cell;
  } cases[] = {
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"+1", "'+1"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "\"'\r=1\""},
      {"=HYPERLINK(\"http://x\",\"y\").kfg", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\").kfg\""},
      {"line 1, seat 2", "\"line 1, seat 2\""},
      {"a=b-c", "a=b-c"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(station::csv_cell(c.text), c.cell);
  }
}

}  // namespace
}  // namespace kavesh
