#pragma once
// A found device as the results list shows it, and the texts of hardware
// addresses. A device is identified by its hardware address alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kavesh/env_record.h"

namespace kavesh {

// The devices' UDP ports: every device serves the primary one; the
// multi-port models take their environment on the secondary one. Requests
// leave from the same port numbers here.
inline constexpr std::uint16_t PRIMARY_PORT = 50005;
inline constexpr std::uint16_t SECONDARY_PORT = 50007;

// The lists a device can be found in: by broadcast, by address, and a third
// that the intake never fills.
enum : int { LIST_BROADCAST = 0, LIST_DIRECTED = 1, LIST_THIRD = 2, LIST_KINDS = 3 };
inline constexpr int MAX_DEVICE_ROWS = 256;
// The capability bits a device announces in its answers.
inline constexpr int CAPABILITY_COUNT = 15;

struct DeviceSummary {
  MacAddress mac;
  std::array<char, 1025> host;
  std::array<char, 65> comment;
  std::array<char, 32> model_label;
  std::int32_t list_kind;
  std::int32_t sender_port;
  // "address:port" of a second host that answered the same search with this
  // hardware address; empty when only the device did. Nothing is sent to an
  // ambiguous device by its hardware address.
  std::array<char, 24> second_sender;
};

bool is_ambiguous(const DeviceSummary& row);

// Whether two answers in one device's name came from the same host: the same
// address, and the same port, or each of the device's two ports (a
// multi-port model answers a search on both).
bool same_answerer(const std::string& host_a, int port_a, const std::string& host_b, int port_b);

// The first six bytes of a device id are its hardware address.
using DeviceId = MacAddress;

// "00:11:22:33:44:55", and back: six two-digit hexadecimal groups separated
// by ':' or '-', twelve digits, or "0011.2233.4455", in either case; false
// for anything else.
std::string mac_text(const MacAddress& mac);
bool parse_mac(const std::string& text, MacAddress& out);
// Neither the all-zero nor the broadcast address, which name no device.
bool is_device_address(const MacAddress& mac);

// The results-list line of a row: "[00:11:22:33:44:55 - MODEL]" for a device
// found by broadcast, "[10.0.0.5 - MODEL]" for one found by address, then
// " - comment" when the comment is not empty, and a warning naming both
// hosts when two answered with the hardware address. Control characters of
// the device's texts are shown as '?': they would act on the terminal.
std::string summary_line(const DeviceSummary& row);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool valid_utf8(std::string_view text);

// A device's (or a file's) text made safe to print on a terminal: control
// characters (C0, DEL, C1) and bytes that are not UTF-8 become '?', so that
// a device's comment cannot clear the screen, retitle the window or draw
// over another line.
std::string printable_text(std::string_view text);

// The most of a text a message quotes; the rest is counted.
inline constexpr std::size_t QUOTED_TEXT_LIMIT = 200;

// A text the user gave (an argument, a file's name, a variable's value) as
// a message quotes it: printable as a device's text, and cut after
// QUOTED_TEXT_LIMIT bytes, so that neither an escape sequence nor a
// 100 000-byte argument reaches the terminal.
std::string quoted_text(std::string_view text);

// Help lines fit this many columns (a terminal's, and the manual pages made
// from the programs' help), in the command line and the simulator alike.
inline constexpr std::size_t HELP_COLUMNS = 80;

// Folds `text` into lines of at most `width` columns at spaces; a word
// longer than a line stands alone. Line breaks already in the text stay.
std::string fold_text(const std::string& text, std::size_t width);

}  // namespace kavesh
