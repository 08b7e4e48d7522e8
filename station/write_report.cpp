/*
 * Turns record events into report lines, CSV or JSON, and appends them to a file or keeps them in
 * memory. WriteReport::open refuses a path that names an input, picks the format from the path's
 * ending and heads an empty CSV; add() then formats one event a call. Both formats draw on the
 * REPORT_COLUMNS table, which maps the report's column names to event fields, with the time of
 * writing as a column of its own. The cell and JSON text helpers at the end do the escaping.
 */
#include "station/write_report.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <span>
#include <string_view>

#include "station/messages.h"
#include "kavesh/clock.h"
#include "kavesh/device_summary.h"

namespace kavesh::station {
namespace {

// The time the line was written, which the report keeps of its own.
constexpr std::size_t WRITTEN_AT = record::EVENT_COLUMN_COUNT;

// The report's columns in its CSV's order: its own names (the report is
// older than the record) for the event's fields, and the time of writing.
struct ReportColumn {
  const char* name;
  // An index into record::EVENT_FIELDS, or WRITTEN_AT, which is no event field and must be tested
  // for before indexing.
  std::size_t field;
};
// The header and the CSV lines both walk this table, which keeps them aligned. A header goes into
// an empty file only, so reordering or adding columns would put new lines out of step with the
// header of a report already begun.
constexpr ReportColumn REPORT_COLUMNS[] = {{"time", WRITTEN_AT},
                                           {"host", record::field_index("station")},
                                           {"operator", record::field_index("operator")},
                                           {"write_id", record::field_index("attempt_id")},
                                           {"step", record::field_index("operation")},
                                           {"file", record::field_index("file")},
                                           {"file_sha256", record::field_index("file_sha256")},
                                           {"mac", record::field_index("mac")},
                                           {"address", record::field_index("address_before")},
                                           {"product", record::field_index("product")},
                                           {"values", record::field_index("values_set")},
                                           {"result", record::field_index("result")},
                                           {"error", record::field_index("error")},
                                           {"message", record::field_index("message")},
                                           {"verified", record::field_index("verified")},
                                           {"attempt", record::field_index("attempt")},
                                           {"duration_ms", record::field_index("duration_ms")}};

std::string csv_header() {
  std::string header;
  for (const ReportColumn& c : REPORT_COLUMNS) header.append(header.empty() ? "" : ",").append(c.name);
  return header + "\n";
}

// The columns as a JSON object lists its keys: in the keys' order.
std::vector<ReportColumn> json_columns() {
  std::vector<ReportColumn> columns(std::begin(REPORT_COLUMNS), std::end(REPORT_COLUMNS));
  // Compared as string_view, since `<` on the bare pointers would order addresses, not names.
  // "address" comes first and "write_id" last.
  std::sort(columns.begin(), columns.end(),
            [](const ReportColumn& a, const ReportColumn& b) { return std::string_view(a.name) < b.name; });
  return columns;
}

std::string utc_now() {
  const std::tm utc = platform::utc_time_now();
  char text[32];
  // With a four-digit year the text takes 20 characters and its terminator, well within the 32.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool has_csv_ending(const std::string& path) {
  // The length test comes first because size() - 4 would wrap around on a shorter path. Case
  // counts: "a.CSV" gets JSON Lines.
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  // Borrows the text's memory without copying, so the string must outlive the use of the span.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string failure_text(const std::string& path, int code) {
  return "cannot write the report " + quoted_text(path) + ": " + file_problem(code);
}

std::string csv_line(const record::Event& e) {
  std::string text;
  for (const ReportColumn& c : REPORT_COLUMNS) {
    // Compares addresses to spot the first column, which works because `c` is a reference into the
    // table; a copy would put a comma there too.
    if (&c != REPORT_COLUMNS) text += ',';
    if (c.field == WRITTEN_AT) {
      text += csv_cell(utc_now());
      continue;
    }
    const record::EventField& f = record::EVENT_FIELDS[c.field];
    const record::Field value = f.get(e);
    // A missing value leaves its cell empty whatever its kind, whereas the JSON line writes 0 for
    // a missing number and null for a missing flag.
    if (f.kind == record::FieldKind::text) text += csv_cell(value.value_or(""));
    else if (f.kind == record::FieldKind::number) text += value.value_or("");
    else if (value) text += *value == "1" ? "true" : "false";
  }
  return text;
}

std::string json_line(const record::Event& e) {
  // Sorted once, on the first line written, and shared by later calls.
  static const std::vector<ReportColumn> columns = json_columns();
  std::string text = "{";
  for (const ReportColumn& c : columns) {
    if (text.size() > 1) text += ',';
    append_json_text(text, c.name);
    text += ':';
    if (c.field == WRITTEN_AT) append_json_text(text, utc_now());
    else append_json_value(text, record::EVENT_FIELDS[c.field], e);
  }
  return text + "}";
}

}  // namespace

bool names_same_file(const std::string& a, const std::string& b) {
  if (platform::same_file(a, b)) return true;
  std::error_code first, second;
  // A file not made yet has no identity to compare, so both paths are resolved as far as they
  // exist and normalized. If either cannot be resolved, the names count as different.
  const auto place_a = std::filesystem::weakly_canonical(a, first);
  const auto place_b = std::filesystem::weakly_canonical(b, second);
  return !first && !second && place_a == place_b;
}

bool WriteReport::open(const std::string& path, const std::vector<std::string>& inputs, std::string& error) {
  // Checked before the open, so a refused path is not touched. Empty input names are skipped, and
  // the comma operator sets `error` and then returns false.
  for (const std::string& input : inputs)
    if (!input.empty() && names_same_file(path, input))
      return error = "the report " + quoted_text(path) + " is " + quoted_text(input) +
                     ", which this command reads; name another file", false;
  if (const int code = file_.open(path); code != 0) return error = failure_text(path, code), false;
  path_ = path;
  csv_ = has_csv_ending(path);
  // A CSV that already holds something is continued under the header it has.
  if (csv_ && file_.size() == 0)
    if (const int code = file_.append(bytes_of(csv_header())); code != 0)
      return error = failure_text(path, code), false;
  return true;
}

bool WriteReport::add(const record::Event& l) {
  // Memory takes precedence over an open file and keeps JSON Lines whatever csv_ says.
  if (in_memory_) return kept_.push_back(json_line(l) + "\n"), true;
  if (!file_.is_open()) return false;
  // The line and its line feed go out in a single append, not as two writes that could be parted.
  const std::string text = (csv_ ? csv_line(l) : json_line(l)) + "\n";
  if (const int code = file_.append(bytes_of(text)); code != 0) return error_ = failure_text(path_, code), false;
  return true;
}

std::string csv_cell(const std::string& text) {
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  // The mark is added before the quoting test, so it ends up inside the quotes: =A,"b" becomes
  // '=A,"b" and then "'=A,""b""".
  const std::string shown = formula ? "'" + text : text;
  if (shown.find_first_of(",\"\r\n") == std::string::npos) return shown;
  std::string quoted = "\"";
  for (const char c : shown) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

namespace {

// The escape of a character JSON does not take as it is; none for one it does.
const char* json_escape(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

}  // namespace

void append_json_text(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass the
    // control character test below.
    const auto c = static_cast<unsigned char>(text[at]);
    if (const char* escape = json_escape(c)) {
      out += escape, ++at;
    } else if (c < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", c);
      out += code, ++at;
    } else if (c < 0x80) {
      out += static_cast<char>(c), ++at;
    } else if (const std::size_t length = record::utf8_sequence_length(text, at); length == 0) {
      // Steps over one byte only, so reading resumes at the very next one and valid text after a
      // bad byte is kept.
      out += "\xEF\xBF\xBD", ++at;  // U+FFFD for a byte that is not UTF-8
    } else {
      out.append(text, at, length), at += length;
    }
  }
  out += '"';
}

void append_json_value(std::string& out, const record::EventField& field, const record::Event& event) {
  const record::Field value = field.get(event);
  if (field.kind == record::FieldKind::text) return append_json_text(out, value.value_or(""));
  if (field.kind == record::FieldKind::number) return void(out += value.value_or("0"));
  // Any present value other than "1" counts as false.
  out += !value ? "null" : *value == "1" ? "true" : "false";
}

}  // namespace kavesh::station
