#pragma once
// One event of the record: something the tool did to one device (a write,
// its verification, a password or record write), as the station's own
// database and the plant's keep it. Never a password or a key.

#include <cstddef>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kavesh::record {

struct Event {
  std::string id;          // random, 32 hexadecimal digits: the event's identity everywhere
  std::string attempt_id;  // a write and its verification share it
  std::string run_id;      // the command (or the dialog's write) the event belongs to
  std::string time;        // UTC, "2026-12-16T08:01:02.345Z"
  std::string station;     // the host's name, or the one configured
  std::string operator_name;
  std::string program_version;
  std::string operation;  // "planned", "write", "verify", "not-sent", "set-passwords", "store-record",
                          // "factory-defaults"
  std::string file;       // the environment file written, if any
  std::string file_sha256;
  std::string mac;  // 00:1a:2b:00:00:05
  std::string address_before;
  std::string address_after;
  int product = 0;
  std::string values;  // the values set, "name=value" separated by "; "
  int result = 0;      // 1 done, -1 failed, 0 not known yet (planned)
  int error = 0;
  std::string message;
  std::optional<bool> verified;  // none: not asked
  int attempt = 1;
  long long duration_ms = 0;

  bool operator==(const Event&) const = default;
};

// An event the plant's record would not take, and the reason it gave: the
// station sets it aside, out of the outbox, for someone to look into.
struct RefusedEvent {
  std::string id;
  std::string reason;
};

// The operations, as the record names them. A write's attempt is
// "planned" before its request goes out, then "write" once the device
// answered (or not), then "verify" when it is searched for again; or
// "not-sent" when the run stopped before its request went out.
inline constexpr const char* OPERATION_PLANNED = "planned";
inline constexpr const char* OPERATION_NOT_SENT = "not-sent";
inline constexpr const char* OPERATION_WRITE = "write";
inline constexpr const char* OPERATION_VERIFY = "verify";
inline constexpr const char* OPERATION_SET_PASSWORDS = "set-passwords";
inline constexpr const char* OPERATION_STORE_RECORD = "store-record";
inline constexpr const char* OPERATION_FACTORY_DEFAULTS = "factory-defaults";
// A line's verdict on a device: result 1 PASS, -1 FAIL, 0 SKIPPED (never
// written), the reason in the message.
inline constexpr const char* OPERATION_VERDICT = "verdict";

// An event as text fields in the table's order (none for a null), as the
// stores take and give them; numbers in decimal, verified as "1" or "0".
using Field = std::optional<std::string>;

// What a field holds: a text, a whole number, or a yes or no that may be
// unknown (verified). A table shows a number as a number, never as a text.
enum class FieldKind { text, number, flag };

// The text of a number field, and the number or flag a field gives back; a
// number that does not read is 0, a flag that does not read is none.
Field number_field(long long number);
long long number_of(const Field& field);
Field flag_field(const std::optional<bool>& flag);
std::optional<bool> flag_of(const Field& field);

// One field of an event: its name in the stores (and the CSV's header), its
// key in JSON, and the way to read and set it on an Event.
struct EventField {
  const char* column;
  const char* json_key;
  FieldKind kind;
  Field (*get)(const Event&);
  void (*set)(Event&, Field);
};

// A field of text, kept as it is (a null reads as empty).
template <auto Member>
constexpr EventField text_field(const char* column, const char* json_key) {
  return {column, json_key, FieldKind::text, [](const Event& e) -> Field { return e.*Member; },
          [](Event& e, Field f) { e.*Member = f ? std::move(*f) : std::string(); }};
}

// A field of a whole number, in decimal, named alike everywhere.
template <auto Member>
constexpr EventField whole_field(const char* column) {
  return {column, column, FieldKind::number, [](const Event& e) { return number_field(e.*Member); },
          [](Event& e, Field f) {
            e.*Member = static_cast<std::remove_reference_t<decltype(e.*Member)>>(number_of(f));
          }};
}

inline constexpr int EVENT_COLUMN_COUNT = 21;

// Every field, in the stores' column order. The JSON keys and the CSV's
// header are what scripts read: they stay as they are.
inline constexpr std::array<EventField, EVENT_COLUMN_COUNT> EVENT_FIELDS = {
    text_field<&Event::id>("id", "id"),
    text_field<&Event::attempt_id>("attempt_id", "attempt_id"),
    text_field<&Event::run_id>("run_id", "run_id"),
    text_field<&Event::time>("time", "time"),
    text_field<&Event::station>("station", "station"),
    text_field<&Event::operator_name>("operator", "operator"),
    text_field<&Event::program_version>("program_version", "program_version"),
    text_field<&Event::operation>("operation", "operation"),
    text_field<&Event::file>("file", "file"),
    text_field<&Event::file_sha256>("file_sha256", "file_sha256"),
    text_field<&Event::mac>("mac", "mac"),
    text_field<&Event::address_before>("address_before", "address_before"),
    text_field<&Event::address_after>("address_after", "address_after"),
    whole_field<&Event::product>("product"),
    text_field<&Event::values>("values_set", "values"),
    whole_field<&Event::result>("result"),
    whole_field<&Event::error>("error"),
    text_field<&Event::message>("message", "message"),
    EventField{"verified", "verified", FieldKind::flag, [](const Event& e) { return flag_field(e.verified); },
               [](Event& e, Field f) { e.verified = flag_of(f); }},
    whole_field<&Event::attempt>("attempt"),
    whole_field<&Event::duration_ms>("duration_ms"),
};

// The place of a column in EVENT_FIELDS; EVENT_COLUMN_COUNT for none.
constexpr std::size_t field_index(std::string_view column) {
  std::size_t k = 0;
  while (k < EVENT_FIELDS.size() && column != EVENT_FIELDS[k].column) ++k;
  return k;
}

namespace detail {

// The columns' names joined by `separator`, as a text made when compiling.
template <char... Separator>
constexpr auto joined_columns() {
  constexpr std::size_t length = [] {
    std::size_t n = 0;
    for (const EventField& f : EVENT_FIELDS) n += std::string_view(f.column).size() + sizeof...(Separator);
    return n - sizeof...(Separator) + 1;
  }();
  std::array<char, length> text{};
  std::size_t at = 0;
  for (const EventField& f : EVENT_FIELDS) {
    if (at) ((text[at++] = Separator), ...);
    for (const char c : std::string_view(f.column)) text[at++] = c;
  }
  return text;
}

inline constexpr auto COLUMN_LIST = joined_columns<',', ' '>();
inline constexpr auto CSV_HEADER = joined_columns<','>();

}  // namespace detail

// The columns of an event as SQL lists them, and as the CSV's header.
inline constexpr const char* EVENT_COLUMNS = detail::COLUMN_LIST.data();
inline constexpr const char* EVENT_CSV_HEADER = detail::CSV_HEADER.data();

std::vector<Field> event_fields(const Event& event);
// Whether the k-th field is a number (or a flag, written as 1 or 0).
bool is_number_field(std::size_t k);
// The event the fields give back (none when there are not as many as columns).
Event event_of_fields(const std::vector<Field>& fields);

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// A fresh random identifier (32 hexadecimal digits).
std::string new_id();

// Now, in UTC with milliseconds, as events carry it.
std::string utc_now_text();

// A text as every store can keep it: valid UTF-8 (a byte that is not is
// replaced by U+FFFD) without NUL (shown as U+2400), which a PostgreSQL text
// cannot hold. Everything else (quotes, semicolons, SQL) stays as it is.
std::string storable_text(const std::string& text);
void make_storable(Event& event);

// The longest station's name the record takes, in bytes.
inline constexpr std::size_t STATION_NAME_LIMIT = 64;
// Whether `name` may name a station in the record: 1 to STATION_NAME_LIMIT
// bytes of UTF-8 without a control character (a line feed would draw a
// forged line in the history, an escape sequence act on a terminal, and an
// empty name means every station to the history's filter); false with the
// reason.
bool check_station_name(const std::string& name, std::string& error);

// A time as the record compares them: "2026-12-16", "2026-12-16T08:00",
// "2026-12-16T08:00:00", "2026-12-16 08:00:00Z" and the like (UTC) become
// "2026-12-16T08:00:00.000Z"; false for anything else.
bool normalise_time(const std::string& text, std::string& out);

}  // namespace kavesh::record
