#pragma once
// One event of the record: something the tool did to one device (a write,
// its verification, a password or record write), as the station's own
// database and the plant's keep it. Never a password or a key.

#include <cstddef>
#include <optional>
#include <string>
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

// The columns of an event, in the order of event_fields, as both stores name
// them.
inline constexpr const char* EVENT_COLUMNS =
    "id, attempt_id, run_id, time, station, operator, program_version, operation, file, file_sha256, mac, "
    "address_before, address_after, product, values_set, result, error, message, verified, attempt, duration_ms";
inline constexpr int EVENT_COLUMN_COUNT = 21;

// An event as text fields in the columns' order (none for a null), as the
// stores take and give them; numbers in decimal, verified as "1" or "0".
using Field = std::optional<std::string>;
std::vector<Field> event_fields(const Event& event);
// Whether the k-th field is a number (product, result, error, verified,
// attempt, duration_ms): a table shows it as a number, never as a text.
bool is_number_field(std::size_t k);
// The event the fields give back; a number that does not read is 0, a
// verified that does not read is none.
Event event_of_fields(const std::vector<Field>& fields);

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
