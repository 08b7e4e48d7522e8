/*
 * Reads a comma-separated manifest into rows and stops at the first error. The text is split into
 * records of cells, the first record names the columns, and each later one is read cell by cell
 * under those names. A row is kept only after its hardware address and its IPv4 address have been
 * compared with those of the rows before it. Errors start with a line and a column, where the
 * column counts cells, not characters. After a failure `rows` may still hold the rows read so far.
 */
#include "production/manifest.h"

#include <algorithm>
#include <map>
#include <set>

#include "kavesh/net.h"
#include "production/device_values.h"
#include "kavesh/device_summary.h"

namespace kavesh::production {
namespace {

// Header names must match these exactly, in case and spacing, but may come in any order.
const std::vector<std::string> KNOWN_COLUMNS = {"mac", "file", "ip", "mask", "gateway", "comment", "password_file"};

std::string where(int line, std::size_t column) {
  return std::to_string(line) + ":" + std::to_string(column + 1) + ": ";
}

// The lines of `text` without their line ends (LF, CRLF, or CR alone as old
// spreadsheets write it), a byte-order mark dropped; a quoted cell may span
// lines.
struct Record {
  // The line the record starts on, which errors name even when a quoted cell runs over several
  // lines.
  int line;
  std::vector<std::string> cells;
};

bool split_records(std::string_view text, std::vector<Record>& records, std::string& error) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int line = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    Record record{line, {}};
    std::string cell;
    bool quoted = false, was_quoted = false;
    for (;; ++at) {
      // The end of the text reads as a line end, so a last line without one still closes its cell
      // and its record.
      const char c = at < text.size() ? text[at] : '\n';
      if (quoted) {
        if (at >= text.size()) return error = where(record.line, record.cells.size()) + "a quoted cell is not closed", false;
        // Two quotes inside a quoted cell stand for one, and the second is skipped here. A single
        // quote closes the cell, and line ends inside it are kept and counted.
        if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') cell += '"', ++at;
        else if (c == '"') quoted = false;
        else cell += c, line += c == '\n';
        continue;
      }
      // A quote opens a quoted cell only as its first character; in 5"x it is plain text.
      // `was_quoted` then allows nothing but a comma or a line end after the closing quote.
      if (c == '"' && cell.empty() && !was_quoted) {
        quoted = was_quoted = true;
      } else if (c == ',' || c == '\n' || c == '\r') {
        record.cells.push_back(cell);
        cell.clear();
        was_quoted = false;
        // CRLF must pass as one line end, or the LF would start a blank record and the line count
        // would run ahead.
        if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        if (c != ',') break;
      } else if (was_quoted) {
        return error = where(record.line, record.cells.size()) + "text after a quoted cell", false;
      } else {
        cell += c;
      }
    }
    // The break above skips the loop's own step and leaves `at` on the line end.
    ++at;
    ++line;
    // A blank line is dropped but still counted. A line of commas alone has several cells and is
    // kept.
    const bool blank = record.cells.size() == 1 && record.cells[0].empty();
    if (!blank) records.push_back(std::move(record));
  }
  return true;
}

bool read_address(const std::string& cell, const std::string& position, std::optional<Ipv4>& out,
                  std::string& error) {
  // An empty cell is no error; it leaves the address unset.
  if (cell.empty()) return true;
  Ipv4 address{};
  if (!platform::parse_dotted(cell, address)) return error = position + "not a dotted IPv4 address: " + cell, false;
  out = address;
  return true;
}

bool read_cell(const std::string& column, const std::string& cell, const std::string& position, ManifestRow& row,
               std::string& error) {
  if (column == "mac") {
    // An empty address passes only in a row that need not name a device, so `row.bound` must be
    // set before the cells are read.
    if (cell.empty() && !row.bound) return true;
    if (!parse_mac(cell, row.mac) || !is_device_address(row.mac))
      return error = position + "not a device's hardware address: " + cell, false;
  } else if (column == "file") {
    row.file = cell;
  } else if (column == "ip") {
    return read_address(cell, position, row.ip, error);
  } else if (column == "mask") {
    if (!read_address(cell, position, row.mask, error)) return false;
    if (row.mask && !usable_mask(*row.mask))
      return error = position + "not a subnet mask (ones followed by zeros, /1 to /31): " + cell, false;
  } else if (column == "gateway") {
    if (!cell.empty()) return error = position + "the environment names no gateway field this tool can set", false;
  } else if (column == "comment") {
    if (!acceptable_comment(cell, error)) return error = position + error, false;
    // An empty cell leaves the comment unset rather than set to empty text.
    if (!cell.empty()) row.comment = cell;
  } else if (column == "password_file") {
    row.password_file = cell;
  }
  return true;
}

bool read_header(const Record& header, std::vector<std::string>& columns, std::string& error, bool unbound_rows) {
  for (std::size_t c = 0; c < header.cells.size(); ++c) {
    const std::string& name = header.cells[c];
    if (std::find(KNOWN_COLUMNS.begin(), KNOWN_COLUMNS.end(), name) == KNOWN_COLUMNS.end())
      return error = where(header.line, c) + "unknown column \"" + name + "\" (known: mac, file, ip, mask, gateway, "
                     "comment, password_file)", false;
    if (std::find(columns.begin(), columns.end(), name) != columns.end())
      return error = where(header.line, c) + "the column " + name + " is given twice", false;
    columns.push_back(name);
  }
  if (!unbound_rows && std::find(columns.begin(), columns.end(), "mac") == columns.end())
    return error = where(header.line, 0) + "the header has no mac column", false;
  return true;
}

}  // namespace

bool read_manifest(const std::string& text, std::vector<ManifestRow>& rows, std::string& error, bool unbound_rows) {
  rows.clear();
  std::vector<Record> records;
  if (!split_records(text, records, error)) return false;
  if (records.empty()) return error = "1:1: the manifest is empty", false;
  std::vector<std::string> columns;
  if (!read_header(records.front(), columns, error, unbound_rows)) return false;
  std::map<MacAddress, int> macs;
  std::map<Ipv4, int> addresses;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const Record& record = records[r];
    // The smaller count points at the first missing or first surplus cell: 5 cells under 7 columns
    // report column 6, and 8 cells report column 8.
    if (record.cells.size() != columns.size())
      return error = where(record.line, std::min(record.cells.size(), columns.size())) +
                     std::to_string(record.cells.size()) + " cell(s), the header has " +
                     std::to_string(columns.size()), false;
    ManifestRow row;
    row.line = record.line;
    const std::size_t mac_column = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), "mac") - columns.begin());
    // Without a mac column `mac_column` equals the number of columns, so the range is tested
    // before the cell is looked at.
    row.bound = !unbound_rows || (mac_column < columns.size() && !record.cells[mac_column].empty());
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (!read_cell(columns[c], record.cells[c], where(record.line, c), row, error)) return false;
    // Only bound rows can clash here, since the others have no hardware address of their own to
    // compare. The map keeps the line of the first use for the message.
    if (const auto [at, fresh] = macs.emplace(row.mac, row.line); row.bound && !fresh)
      return error = where(row.line, mac_column) + mac_text(row.mac) + " is given on line " +
                     std::to_string(at->second) + " too", false;
    // Unlike the hardware address, a repeated IPv4 address is refused in unbound rows too.
    if (row.ip) {
      const std::size_t ip_column = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), "ip") - columns.begin());
      if (const auto [at, fresh] = addresses.emplace(*row.ip, row.line); !fresh)
        return error = where(row.line, ip_column) + "the address " + platform::dotted(*row.ip) +
                       " is given on line " + std::to_string(at->second) + " too", false;
    }
    rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace kavesh::production
