// The report's and the history's CSV cells, as a spreadsheet reads them.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "station/write_report.h"
#include "tests/common/temp_dir.h"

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


// The report names the station the event was stamped with (the configured
// one, not the machine's), keeps its own header and keys, and writes every
// field of the event it carries.
TEST(WriteReport, LinesCarryTheEventsStationAndFields) {
  const test::TempDir temp;
  record::Event e;
  e.attempt_id = "attempt-1";
  e.station = "line7";
  e.operator_name = "op";
  e.operation = record::OPERATION_VERIFY;
  e.file = "p72.kfg";
  e.mac = "02:00:00:00:00:01";
  e.address_before = "10.0.0.1";
  e.values = "comment=a, \"b\"";
  e.result = -1;
  e.error = -200;
  e.message = "lost,\nonce";
  e.verified = false;
  e.duration_ms = 1234567890123;
  std::string error;
  station::WriteReport csv, lines;
  ASSERT_TRUE(csv.open(temp.path("report.csv"), {}, error)) << error;
  ASSERT_TRUE(lines.open(temp.path("report.jsonl"), {}, error)) << error;
  ASSERT_TRUE(csv.add(e) && lines.add(e));
  std::ifstream csv_file(temp.path("report.csv")), json_file(temp.path("report.jsonl"));
  const std::string csv_text(std::istreambuf_iterator<char>(csv_file), {});
  EXPECT_TRUE(csv_text.starts_with(
      "time,host,operator,write_id,step,file,file_sha256,mac,address,product,values,result,error,message,verified,"
      "attempt,duration_ms\n"))
      << csv_text;
  EXPECT_NE(csv_text.find("Z,line7,op,attempt-1,verify,p72.kfg,,02:00:00:00:00:01,10.0.0.1,0,\"comment=a, "
                          "\"\"b\"\"\",-1,-200,\"lost,\nonce\",false,1,1234567890123\n"),
            std::string::npos)
      << csv_text;
  std::string line;
  std::getline(json_file, line);
  const nlohmann::json doc = nlohmann::json::parse(line);
  EXPECT_EQ(doc["host"], "line7");
  EXPECT_EQ(doc["write_id"], "attempt-1");
  EXPECT_EQ(doc["step"], "verify");
  EXPECT_EQ(doc["address"], "10.0.0.1");
  EXPECT_EQ(doc["values"], e.values);
  EXPECT_EQ(doc["message"], e.message);
  EXPECT_EQ(doc["verified"], false);
  EXPECT_EQ(doc["error"], -200);
  EXPECT_EQ(doc["duration_ms"], e.duration_ms);
  EXPECT_EQ(doc.size(), 17u);
}

}  // namespace
}  // namespace kavesh
