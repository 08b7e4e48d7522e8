#include "record/event.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "kavesh/bytes.h"
#include "kavesh/device_summary.h"
#include "kavesh/random.h"

namespace kavesh::record {
namespace {

constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD
constexpr const char* NUL_SYMBOL = "\xE2\x90\x80";   // U+2400

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
std::size_t sequence_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
  else
    return 0;
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  return length;
}

bool digits_at(const std::string& text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t k = at; k < at + count; ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  return true;
}

constexpr const char* ELLIPSIS = "\xE2\x80\xA6";  // U+2026

// A well-formed UTF-8 text cut to at most `limit` bytes at a character's
// start, the cut shown by an ellipsis.
std::string within(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit - std::string(ELLIPSIS).size();
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + ELLIPSIS;
}

template <typename Number>
Number number_of(const Field& field) {
  Number value = 0;
  if (field) std::from_chars(field->data(), field->data() + field->size(), value);
  return value;
}

std::optional<bool> verified_of(const Field& field) {
  if (!field) return std::nullopt;
  if (*field == "1" || *field == "t" || *field == "true") return true;
  if (*field == "0" || *field == "f" || *field == "false") return false;
  return std::nullopt;
}

}  // namespace

std::vector<Field> event_fields(const Event& e) {
  const Field verified = e.verified ? Field(*e.verified ? "1" : "0") : std::nullopt;
  return {e.id,
          e.attempt_id,
          e.run_id,
          e.time,
          e.station,
          e.operator_name,
          e.program_version,
          e.operation,
          e.file,
          e.file_sha256,
          e.mac,
          e.address_before,
          e.address_after,
          std::to_string(e.product),
          e.values,
          std::to_string(e.result),
          std::to_string(e.error),
          e.message,
          verified,
          std::to_string(e.attempt),
          std::to_string(e.duration_ms)};
}

bool is_number_field(std::size_t k) {
  constexpr std::array<std::size_t, 6> NUMBERS = {13, 15, 16, 18, 19, 20};
  return std::find(NUMBERS.begin(), NUMBERS.end(), k) != NUMBERS.end();
}

Event event_of_fields(const std::vector<Field>& f) {
  Event e;
  if (f.size() != EVENT_COLUMN_COUNT) return e;
  const auto text = [&](int k) { return f[k].value_or(""); };
  e.id = text(0), e.attempt_id = text(1), e.run_id = text(2), e.time = text(3), e.station = text(4);
  e.operator_name = text(5), e.program_version = text(6), e.operation = text(7), e.file = text(8);
  e.file_sha256 = text(9), e.mac = text(10), e.address_before = text(11), e.address_after = text(12);
  e.product = number_of<int>(f[13]), e.values = text(14), e.result = number_of<int>(f[15]);
  e.error = number_of<int>(f[16]), e.message = text(17), e.verified = verified_of(f[18]);
  e.attempt = number_of<int>(f[19]), e.duration_ms = number_of<long long>(f[20]);
  return e;
}

std::string new_id() {
  std::array<std::uint8_t, 16> id{};
  platform::random_bytes(id);
  return hex_text(id);
}

std::string utc_now_text() {
  using namespace std::chrono;
  const auto now = time_point_cast<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

std::string storable_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\0') {
      out += NUL_SYMBOL, ++at;
      continue;
    }
    const std::size_t length = sequence_length(text, at);
    if (length == 0) {
      out += REPLACEMENT, ++at;
      continue;
    }
    out.append(text, at, length);
    at += length;
  }
  return out;
}

bool check_station_name(const std::string& name, std::string& error) {
  if (name.empty()) return error = "a station's name cannot be empty", false;
  if (name.size() > STATION_NAME_LIMIT)
    return error = "a station's name has at most " + std::to_string(STATION_NAME_LIMIT) +
                   " bytes: " + quoted_text(name),
           false;
  if (printable_text(name) != name)
    return error = "a station's name has no control character and is UTF-8: " + quoted_text(name), false;
  return true;
}

void make_storable(Event& e) {
  // Each text within a length every store takes (the plant's indexes
  // refuse a row over a few kilobytes, and the outbox would wait behind
  // it): a longer one is cut at a character and ends in an ellipsis.
  const std::pair<std::string*, std::size_t> texts[] = {
      {&e.station, STATION_NAME_LIMIT}, {&e.operator_name, 256}, {&e.program_version, 64}, {&e.operation, 32},
      {&e.file, 4096},                  {&e.file_sha256, 64},    {&e.mac, 32},            {&e.address_before, 64},
      {&e.address_after, 64},           {&e.values, 16384},      {&e.message, 4096}};
  for (const auto& [text, limit] : texts) *text = within(storable_text(*text), limit);
}

bool normalise_time(const std::string& text, std::string& out) {
  // YYYY-MM-DD, then optionally [T ]HH:MM, :SS, .fff, and a final Z.
  if (!digits_at(text, 0, 4) || text.size() < 10 || text[4] != '-' || !digits_at(text, 5, 2) || text[7] != '-' ||
      !digits_at(text, 8, 2))
    return false;
  std::string hours = "00", minutes = "00", seconds = "00", fraction = "000";
  std::size_t at = 10;
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    if (!digits_at(text, at + 1, 2) || text.size() < at + 6 || text[at + 3] != ':' || !digits_at(text, at + 4, 2))
      return false;
    hours = text.substr(at + 1, 2), minutes = text.substr(at + 4, 2), at += 6;
    if (at < text.size() && text[at] == ':') {
      if (!digits_at(text, at + 1, 2)) return false;
      seconds = text.substr(at + 1, 2), at += 3;
      if (at < text.size() && text[at] == '.') {
        if (!digits_at(text, at + 1, 3)) return false;
        fraction = text.substr(at + 1, 3), at += 4;
      }
    }
  }
  if (at < text.size() && text[at] == 'Z') ++at;
  if (at != text.size()) return false;
  const int year = std::stoi(text.substr(0, 4));
  const unsigned month = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
  const unsigned day = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
  // A day that does not exist (2026-02-30, the year 0) would compare as text
  // with the times kept, and select what no one asked for.
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (year < 1 || !date.ok() || std::stoi(hours) > 23 || std::stoi(minutes) > 59 || std::stoi(seconds) > 60)
    return false;
  out = text.substr(0, 10) + "T" + hours + ":" + minutes + ":" + seconds + "." + fraction + "Z";
  return true;
}

}  // namespace kavesh::record
