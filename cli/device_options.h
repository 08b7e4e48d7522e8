#pragma once
// What the device commands share: their options, the network set-up they
// apply first, the progress shown on a terminal, and the table's rows.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/network_setup.h"
#include "cli/output.h"
#include "kavesh/device_library.h"
#include "station/station.h"

namespace kavesh::cli {

struct DeviceOptions {
  // The command line's own station (main's), whose library every command uses.
  DeviceLibrary& library() const { return station->library(); }
  station::Station* station = nullptr;

  std::string ip;
  int port = 0;
  std::string interface_address;
  bool json = false;
  std::string file;
  std::string mac_text;
  bool all = false;
  bool yes = false;
  int model = 0;
  std::string password_file;
  std::string new_password_file;
  bool clear_new_password = false;
  std::string targets_file;
  int expect = -1;  // -1: no count expected
  int table_rows = CLI_TABLE_ROWS;
  int lock_wait_seconds = 30;
  int settle_ms = 0;      // searches end this long after the last answer
  int repeat = 0;         // searches send their request again this often
  int answers_wanted = 0;  // search --expect: it ends once this many answered
  int parallel = 16;       // write: requests outstanding at once
  std::vector<std::string> settings;  // write --set NAME=VALUE
  bool same_address = false;          // write: one static address into several devices, knowingly
  bool dry_run = false;               // write: say what would change, send nothing
  bool verify = false;                // write: search each device again and compare
  int retries = 0;                    // write: attempts after the first for unanswered or unverified writes
  std::string report_file;            // write: one line per device and attempt appended here
  std::string manifest;               // provision: the CSV table of devices
  std::string progress = "auto";      // write, provision: text, json, none or auto
  std::string output_file;        // backup: the one file
  std::string output_dir = ".";   // backup: where the files go
  bool no_record = false;         // writes: keep no event in the station's record
  std::string record_to;          // the plant's record, postgresql://...
  std::string record_password_file;  // the station's password for it
  std::string station_name;          // the station's name in the record
  bool retry_held = false;           // record push: the events set aside go back into the outbox first
  std::string station_login;         // record add-station: the login made (default: from the name)
  std::string password_out;          // record add-station: where the login's password goes
  int line_count = 0;                // line: end once this many devices passed (0: no limit)
  std::string line_duration;         // line: end after this long ("90", "15m", "8h")
  int line_interval_ms = 500;        // line: a search this often
  std::string line_accept = "factory-fresh";  // line: or any-of-product
  bool retry_failed = false;         // line: a device that failed is written once more while it stays
};

// The adapter to use and how many devices a search lists; false (reported)
// for an adapter that is not this host's.
bool apply_network_options(const DeviceOptions& o, const Output& out);

// Runs a library call on a worker while a terminal sees dots on standard error.
int with_progress(bool show, const std::function<int()>& call);
bool show_progress(const DeviceOptions& o);

// The devices a command works on: by --mac, by --ip, or every device that
// answered a search (of product `product_code`, when given). 1, or -1 with
// the search's code.
int find_devices(const DeviceOptions& o, std::optional<std::uint8_t> product_code, std::vector<DeviceSummary>& found,
                 int& error);
// The message of a failed search for the devices the options name: the
// library's text, and for a device named that did not answer, which one was
// looked for among how many devices answer a search of every device.
std::string search_failure(const DeviceOptions& o, int error);
// Whether find_devices searches every device (neither --mac nor --ip): only
// then does its table say who else answers where.
bool finds_every_device(const DeviceOptions& o);

// Refuses (reported, before anything is sent) the devices among `rows` that
// two hosts answered for: the message names both addresses and --ip. True
// when one was refused.
bool refuse_ambiguous(const std::vector<DeviceSummary>& rows, const Output& out);

// The hardware address of an option already checked by the parser.
MacAddress mac_of(const std::string& text);

}  // namespace kavesh::cli
