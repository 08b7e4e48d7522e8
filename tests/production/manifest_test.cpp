// The provisioning manifest as spreadsheets write it, and every malformed
// table refused with its line and column.
#include <gtest/gtest.h>

#include "platform/net.h"
#include "production/manifest.h"

namespace kavesh::production {
namespace {

// Hands whole manifest texts to read_manifest and checks either the rows it yields or the start of
// its error. The header names the columns and their order, and each filled line after it becomes a
// row that carries its line number and the optional values. Errors open with line and column,
// where the column counts cells and not characters. One row list serves several reads in a row, so
// a successful read has to replace what it held.
TEST(Manifest, ReadsWhatSpreadsheetsWrite) {
  // Holds a byte order mark, CR LF line ends, a quoted cell with a comma and doubled quotes, a
  // blank line, and a hardware address without separators.
  const std::string text =
      "\xEF\xBB\xBFmac,file,ip,mask,gateway,comment,password_file\r\n"
      "02:00:00:00:00:01,a.kfg,10.0.0.5,255.255.255.0,,\"line 7, \"\"left\"\"\",pw.txt\r\n"
      "\r\n"
      "020000000002,,,,,,\r\n";
  std::vector<ManifestRow> rows;
  std::string error;
  ASSERT_TRUE(read_manifest(text, rows, error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].line, 2);
  EXPECT_EQ(rows[0].mac, (MacAddress{2, 0, 0, 0, 0, 1}));
  EXPECT_EQ(rows[0].file, "a.kfg");
  EXPECT_EQ(rows[0].ip, (Ipv4{10, 0, 0, 5}));
  EXPECT_EQ(rows[0].mask, (Ipv4{255, 255, 255, 0}));
  EXPECT_EQ(rows[0].comment, "line 7, \"left\"");
  EXPECT_EQ(rows[0].password_file, "pw.txt");
  EXPECT_EQ(rows[1].line, 4);
  EXPECT_FALSE(rows[1].ip || rows[1].mask || rows[1].comment) << "empty cells keep the file's values";
  ASSERT_TRUE(read_manifest("comment,mac\nhi,02:00:00:00:00:03\n", rows, error)) << "columns in any order";
  EXPECT_EQ(rows[0].comment, "hi");
  // Line ends of CR alone, as old spreadsheets write them.
  ASSERT_TRUE(read_manifest("mac,comment\r02:00:00:00:00:01,one\r02:00:00:00:00:02,two\r", rows, error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].comment, "two");
  EXPECT_EQ(rows[1].line, 3);
}

TEST(Manifest, MalformedTablesAreRefusedWithLineAndColumn) {
  const struct {
    const char* name;
    // A std::string, because the NUL case needs its length given: 12 bytes of header line, 17 of
    // hardware address, a comma and the 4 bytes of "a\0b\n" make 34. A plain literal would end at
    // the zero byte.
    std::string text;
    // For a wrong cell count the column is the first cell missing or too many: 2 cells under a
    // header of 3 give 2:3. Duplicates are reported at the later row and name the earlier one, and
    // the two spellings of one hardware address count as equal. An unclosed quote is reported
    // where its cell opens.
    std::string error_starts;
  } cases[] = {
      {"empty", "", "1:1: the manifest is empty"},
      {"no mac column", "file,ip\na.kfg,10.0.0.1\n", "1:1: the header has no mac"},
      {"unknown column", "mac,speed\n02:00:00:00:00:01,9600\n", "1:2: unknown column \"speed\""},
      {"repeated column", "mac,ip,ip\n", "1:3: the column ip is given twice"},
      {"missing cell", "mac,ip,comment\n02:00:00:00:00:01,10.0.0.1\n", "2:3: 2 cell(s), the header has 3"},
      {"extra cell", "mac\n02:00:00:00:00:01,x\n", "2:2: 2 cell(s)"},
      {"malformed mac", "mac\n02:00:00:00:01\n", "2:1: not a device's hardware address"},
      {"broadcast mac", "mac\nff:ff:ff:ff:ff:ff\n", "2:1: not a device's hardware address"},
      {"malformed address", "mac,ip\n02:00:00:00:00:01,10.0.0.300\n", "2:2: not a dotted IPv4 address"},
      {"gateway", "mac,gateway\n02:00:00:00:00:01,10.0.0.1\n", "2:2: the environment names no gateway"},
      {"long comment", "mac,comment\n02:00:00:00:00:01," + std::string(64, 'c') + "\n", "2:2: the comment is longer"},
      {"duplicate mac", "mac\n02:00:00:00:00:01\n020000000001\n", "3:1: 02:00:00:00:00:01 is given on line 2 too"},
      {"duplicate address", "ip,mac\n10.0.0.1,02:00:00:00:00:01\n10.0.0.1,02:00:00:00:00:02\n",
       "3:1: the address 10.0.0.1 is given on line 2 too"},
      {"no mask", "mac,mask\n02:00:00:00:00:01,1.2.3.4\n", "2:2: not a subnet mask"},
      {"mask /0", "mac,mask\n02:00:00:00:00:01,0.0.0.0\n", "2:2: not a subnet mask"},
      {"mask with a hole", "mac,mask\n02:00:00:00:00:01,255.0.255.0\n", "2:2: not a subnet mask"},
      {"line feed in a comment", "mac,comment\n02:00:00:00:00:01,\"two\nlines\"\n", "2:2: the comment holds a control"},
      {"NUL in a comment", std::string("mac,comment\n02:00:00:00:00:01,a\0b\n", 34), "2:2: the comment holds a control"},
      {"invalid UTF-8", "mac,comment\n02:00:00:00:00:01,\xFF\xFE\n", "2:2: the comment is not valid UTF-8"},
      {"open quote", "mac,comment\n02:00:00:00:00:01,\"never closed\n", "2:2: a quoted cell is not closed"},
      {"text after quote", "mac,comment\n02:00:00:00:00:01,\"a\"b\n", "2:2: text after a quoted cell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ManifestRow> rows;
    std::string error;
    EXPECT_FALSE(read_manifest(c.text, rows, error));
    // rfind with position 0 can match only at the very start, so this is a starts-with test that
    // leaves the rest of the message free.
    EXPECT_EQ(error.rfind(c.error_starts, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace kavesh::production
