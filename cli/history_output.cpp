#include "cli/history_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <vector>

#include "cli/output.h"
#include "kavesh/device_summary.h"
#include "station/write_report.h"

namespace kavesh::cli {
namespace {

// Output is handed on in writes of about this size.
constexpr std::size_t WRITE_SIZE = 64 * 1024;

// Where a text too long for its column is cut: its end, or its start for a
// file, whose name is at its end.
enum class Cut { end, start };

// The text form's columns, each as wide as what it shows can be (a time,
// a device's hardware address, an IPv4 address, the longest operation and
// outcome words) or, for the free texts, as wide as a line can spare; the
// message, last, runs on.
struct TextColumn {
  const char* heading;
  std::size_t width;
  Cut cut;
};
constexpr TextColumn TEXT_COLUMNS[] = {{"TIME", 24, Cut::end},    {"STATION", 16, Cut::end}, {"OPERATOR", 12, Cut::end},
                                       {"EVENT", 16, Cut::end},   {"DEVICE", 17, Cut::end},  {"ADDRESS", 15, Cut::end},
                                       {"FILE", 24, Cut::start},  {"RESULT", 6, Cut::end},   {"VERIFIED", 12, Cut::end},
                                       {"MESSAGE", 0, Cut::end}};
constexpr std::size_t TEXT_COLUMN_COUNT = std::size(TEXT_COLUMNS);
constexpr const char* COLUMN_GAP = "  ";
constexpr const char* ELLIPSIS = "\xE2\x80\xA6";  // U+2026

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Characters a terminal shows for a printable text: its bytes but the
// continuations of UTF-8 sequences.
std::size_t shown_width(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

// The byte where the `count`-th character from the text's start begins.
std::size_t byte_of_character(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at)
    if (!is_continuation(text[at]) && seen++ == count) break;
  return at;
}

// The text in `width` characters, cut with an ellipsis where the column says.
std::string fitted(const std::string& text, std::size_t width, Cut cut) {
  const std::size_t shown = shown_width(text);
  if (width == 0 || shown <= width) return text;
  if (cut == Cut::end) return text.substr(0, byte_of_character(text, width - 1)) + ELLIPSIS;
  return ELLIPSIS + text.substr(byte_of_character(text, shown - (width - 1)));
}

void append_line(std::string& out, const std::string (&cells)[TEXT_COLUMN_COUNT]) {
  const std::size_t start = out.size();
  for (std::size_t k = 0; k < TEXT_COLUMN_COUNT; ++k) {
    const TextColumn& column = TEXT_COLUMNS[k];
    const std::string cell = fitted(cells[k], column.width, column.cut);
    out += cell;
    if (column.width > 0) out.append(column.width - shown_width(cell), ' ').append(COLUMN_GAP);
  }
  out.erase(std::max(start, out.find_last_not_of(' ') + 1));
  out += '\n';
}

// A planned event has no outcome of its own: the write (or not-sent) event
// of its attempt that follows it says what came of it.
std::string result_word(int result) { return result == 1 ? "done" : result == 0 ? "-" : "failed"; }

std::string verified_word(const std::optional<bool>& verified) {
  return verified ? (*verified ? "verified" : "not verified") : "-";
}

// Every text as a device's is shown: the record keeps what stations and
// operators were named, and a line feed or an escape sequence in a name
// would draw a forged event or act on the terminal.
void append_text(std::string& out, const record::Event& e) {
  const std::string cells[TEXT_COLUMN_COUNT] = {printable_text(e.time),
                                                printable_text(e.station),
                                                printable_text(e.operator_name),
                                                printable_text(e.operation),
                                                printable_text(e.mac),
                                                printable_text(e.address_before.empty() ? "-" : e.address_before),
                                                printable_text(e.file.empty() ? "-" : e.file),
                                                result_word(e.result),
                                                verified_word(e.verified),
                                                printable_text(e.message)};
  append_line(out, cells);
}

void append_heading(std::string& out) {
  std::string headings[TEXT_COLUMN_COUNT];
  std::transform(std::begin(TEXT_COLUMNS), std::end(TEXT_COLUMNS), headings,
                 [](const TextColumn& c) { return std::string(c.heading); });
  append_line(out, headings);
}

void append_csv(std::string& out, const record::Event& e) {
  for (const record::EventField& f : record::EVENT_FIELDS) {
    if (&f != record::EVENT_FIELDS.data()) out += ',';
    const std::string cell = f.get(e).value_or("");
    out += f.kind == record::FieldKind::text ? station::csv_cell(cell) : cell;
  }
  out += '\n';
}

// The fields in the order of their JSON keys, as a JSON object lists them.
std::vector<const record::EventField*> fields_by_json_key() {
  std::vector<const record::EventField*> fields;
  for (const record::EventField& f : record::EVENT_FIELDS) fields.push_back(&f);
  std::sort(fields.begin(), fields.end(), [](const record::EventField* a, const record::EventField* b) {
    return std::string_view(a->json_key) < b->json_key;
  });
  return fields;
}

void append_json(std::string& out, const record::Event& e) {
  static const std::vector<const record::EventField*> fields = fields_by_json_key();
  out += '{';
  for (const record::EventField* f : fields) {
    if (f != fields.front()) out += ',';
    station::append_json_text(out, f->json_key);
    out += ':';
    station::append_json_value(out, *f, e);
  }
  out += '}';
}

}  // namespace

void HistoryWriter::start() {
  if (form_ == HistoryForm::text) append_heading(pending_);
  if (form_ == HistoryForm::csv) pending_.append(record::EVENT_CSV_HEADER).append("\n");
  if (form_ == HistoryForm::json_document) pending_ += "{\"events\":[";
}

bool HistoryWriter::add(const record::Event& e) {
  if (count_++ == 0) start();
  switch (form_) {
    case HistoryForm::text: append_text(pending_, e); break;
    case HistoryForm::csv: append_csv(pending_, e); break;
    case HistoryForm::json_document:
      if (count_ > 1) pending_ += ',';
      append_json(pending_, e);
      break;
    case HistoryForm::json_lines:
      append_json(pending_, e);
      pending_ += '\n';
      break;
  }
  if (pending_.size() >= WRITE_SIZE) flush();
  return !broken_;
}

void HistoryWriter::finish(const std::string& error) {
  if (count_ == 0 && !error.empty()) return Output(form_ == HistoryForm::json_document).fail({{"message", error}});
  if (count_ == 0 && form_ == HistoryForm::text) pending_ = "No event matches.\n";
  else if (count_ == 0) start();
  if (form_ == HistoryForm::json_document) {
    pending_ += ']';
    if (!error.empty()) pending_ += ",\"message\":", station::append_json_text(pending_, error);
    pending_ += error.empty() ? ",\"result\":1}\n" : ",\"result\":-1}\n";
  }
  flush();
  if (!error.empty() && form_ != HistoryForm::json_document) std::cerr << "kavesh-cli: " << error << "\n";
}

void HistoryWriter::flush() {
  if (!broken_ && !pending_.empty()) {
    errno = 0;
    broken_ = std::fwrite(pending_.data(), 1, pending_.size(), stdout) != pending_.size() || std::fflush(stdout) != 0;
    // A reader that has gone wants nothing more, and is told nothing: the
    // command ends failed, quietly (any other failure is left for the
    // output's check to say).
    if (broken_ && errno == EPIPE) std::clearerr(stdout);
  }
  pending_.clear();
}

}  // namespace kavesh::cli
