/*
 * Turns events into text fields and back, and brings their texts and times into one form that
 * stores can keep and compare. The field functions go through EVENT_FIELDS, so a field's position
 * alone ties it to its member. Texts are first made valid UTF-8 and then cut to length, because
 * the cut relies on well-formed characters. Station names are refused with a reason where other
 * texts are repaired.
 */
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

// False when the range runs past the end, so callers can probe a position before they know the
// text is that long.
bool digits_at(const std::string& text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t k = at; k < at + count; ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  return true;
}

}  // namespace

Field number_field(long long number) { return std::to_string(number); }

// std::from_chars leaves the value alone when it fails, so a text without leading digits, or one
// too large, gives the initial 0. It stops at the first character that is no digit: "12x" gives
// 12.
long long number_of(const Field& field) {
  long long value = 0;
  if (field) std::from_chars(field->data(), field->data() + field->size(), value);
  return value;
}

Field flag_field(const std::optional<bool>& flag) {
  if (!flag) return std::nullopt;
  return *flag ? "1" : "0";
}

// Takes more than flag_field writes: t and f are how PostgreSQL shows a boolean as text.
std::optional<bool> flag_of(const Field& field) {
  if (!field) return std::nullopt;
  if (*field == "1" || *field == "t" || *field == "true") return true;
  if (*field == "0" || *field == "f" || *field == "false") return false;
  return std::nullopt;
}

std::vector<Field> event_fields(const Event& e) {
  std::vector<Field> fields;
  fields.reserve(EVENT_FIELDS.size());
  for (const EventField& f : EVENT_FIELDS) fields.push_back(f.get(e));
  return fields;
}

bool is_number_field(std::size_t k) { return k < EVENT_FIELDS.size() && EVENT_FIELDS[k].kind != FieldKind::text; }

Event event_of_fields(const std::vector<Field>& fields) {
  Event e;
  // Values cannot be matched to members by position when the count differs, so a default Event
  // goes back.
  if (fields.size() != EVENT_FIELDS.size()) return e;
  for (std::size_t k = 0; k < fields.size(); ++k) EVENT_FIELDS[k].set(e, fields[k]);
  return e;
}

// `at` must lie inside the text, as the lead byte is read before any length check. The lead byte
// sets the length and the second byte's range, which shuts out overlong forms (E0 needs A0 or
// more, F0 needs 90 or more), surrogates (ED stops at 9F) and values past U+10FFFF (F4 stops at
// 8F). So E2 82 AC gives 3, and C0 80 gives 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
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
  // Has to precede the reads below, which would otherwise run past a sequence cut off at the end.
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  return length;
}

namespace {

constexpr const char* ELLIPSIS = "\xE2\x80\xA6";  // U+2026

// A well-formed UTF-8 text cut to at most `limit` bytes at a character's
// start, the cut shown by an ellipsis.
std::string within(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // The ellipsis takes 3 bytes of the limit, so a limit below 3 would wrap here. With limit 64 and
  // 22 three-byte characters (66 bytes), the cut starts at 61, steps back to 60, and the result is
  // 20 characters and the ellipsis, 63 bytes.
  std::size_t cut = limit - std::string(ELLIPSIS).size();
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + ELLIPSIS;
}

}  // namespace

std::string new_id() {
  std::array<std::uint8_t, 16> id{};
  platform::random_bytes(id);
  return hex_text(id);
}

std::string utc_now_text() {
  using namespace std::chrono;
  // Cut to milliseconds first, so the fraction printed below fits its three digits.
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
    // Tested before the UTF-8 check, which would accept a NUL as an ordinary one-byte character.
    if (text[at] == '\0') {
      out += NUL_SYMBOL, ++at;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) {
      // Moves on by a single byte, so the next one gets its own chance to start a character. A
      // lone E2 82 at the end becomes two replacements.
      out += REPLACEMENT, ++at;
      continue;
    }
    out.append(text, at, length);
    at += length;
  }
  return out;
}

// `error` is written only on refusal; the comma operator sets it and then returns false.
bool check_station_name(const std::string& name, std::string& error) {
  if (name.empty()) return error = "a station's name cannot be empty", false;
  if (name.size() > STATION_NAME_LIMIT)
    return error = "a station's name has at most " + std::to_string(STATION_NAME_LIMIT) +
                   " bytes: " + quoted_text(name),
           false;
  // A name that printable_text would change in any way is refused, not corrected.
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
  // Replacing comes before cutting because it can lengthen a text: one NUL becomes three bytes,
  // and the limit has to hold for the final form.
  for (const auto& [text, limit] : texts) *text = within(storable_text(*text), limit);
}

// Checks the shape by position, then the values, and leaves `out` untouched on failure. Parts left
// out count as zero: "2026-12-16 08:05" gives "2026-12-16T08:05:00.000Z".
bool normalise_time(const std::string& text, std::string& out) {
  // YYYY-MM-DD, then optionally [T ]HH:MM, :SS, .fff, and a final Z.
  if (!digits_at(text, 0, 4) || text.size() < 10 || text[4] != '-' || !digits_at(text, 5, 2) || text[7] != '-' ||
      !digits_at(text, 8, 2))
    return false;
  std::string hours = "00", minutes = "00", seconds = "00", fraction = "000";
  // `at` marks the end of what has been read so far; 10 is just after the date.
  std::size_t at = 10;
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    // Hours need minutes with them. The length test guards the direct read of the colon.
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
  // Anything left over fails the whole text, such as a fourth digit of the fraction or a zone
  // offset like +01:00.
  if (at != text.size()) return false;
  // std::stoi cannot throw here, as digits_at has vouched for these characters.
  const int year = std::stoi(text.substr(0, 4));
  const unsigned month = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
  const unsigned day = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
  // A day that does not exist (2026-02-30, the year 0) would compare as text
  // with the times kept, and select what no one asked for.
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  // Second 60 is let through, as a leap second has it, and stays 60 in the result.
  if (year < 1 || !date.ok() || std::stoi(hours) > 23 || std::stoi(minutes) > 59 || std::stoi(seconds) > 60)
    return false;
  // Fixed widths and a single separator make the order of these texts the order of the times.
  out = text.substr(0, 10) + "T" + hours + ":" + minutes + ":" + seconds + "." + fraction + "Z";
  return true;
}

}  // namespace kavesh::record
