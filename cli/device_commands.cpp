/*
 * Runs the commands that search for devices, list the known models, read a device's data area and
 * write its record, factory defaults or passwords. Device work goes through the DeviceLibrary
 * handed out by the options: a search fills its table, and later steps look up rows and details
 * there, so the search must come first. Commands aimed at one device go through with_device, which
 * applies the network options, searches by hardware address and stops on an ambiguous answer.
 * Those that write to the device also open a CommandRecord before that search and pass the outcome
 * to conclude, which keeps the event, prints the result and chooses the exit status.
 */
#include "cli/device_commands.h"

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>

#include "cli/backup_commands.h"
#include "cli/device_options.h"
#include "cli/messages.h"
#include "cli/network_setup.h"
#include "cli/provision_command.h"
#include "cli/output.h"
#include "cli/record_commands.h"
#include "production/record_view.h"
#include "cli/secrets.h"
#include "strings/string_table.h"
#include "kavesh/env_file.h"
#include "kavesh/model_defaults.h"
#include "kavesh/product_models.h"
#include "kavesh/device_library.h"
#include "kavesh/process.h"

namespace kavesh::cli {

using nlohmann::json;
using namespace production;

// The text must already be a valid address: the result of the parse is not passed on, so a caller
// cannot learn from here that it failed.
MacAddress mac_of(const std::string& text) {
  MacAddress mac{};
  parse_mac(text, mac);
  return mac;
}

// Without progress the call runs on this thread. With it, the call runs on a second thread while
// this one prints a dot after each 250 ms of waiting: a call of 600 ms gives two dots, one of 100
// ms just the line end. Callers pass lambdas that capture their locals by reference, which holds
// because this does not return before the call has ended.
int with_progress(bool show, const std::function<int()>& call) {
  if (!show) return call();
  auto pending = std::async(std::launch::async, call);
  while (pending.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready) std::cerr << '.' << std::flush;
  std::cerr << '\n';
  // An exception thrown by the call on the other thread is thrown again here, as it would be from
  // the direct call above.
  return pending.get();
}

// The dots go to standard error, so that stream must be a terminal; sending the list itself to a
// file does not turn them off.
bool show_progress(const DeviceOptions& o) { return !o.json && platform::is_terminal(platform::StandardStream::error); }

// Returns 1 when the search worked and -1 when it failed, with the reason in error. Rows are
// appended to found, and a 1 does not promise that there are any, so the caller has to check. A
// hardware address takes precedence over an IP address, and product_code narrows only the search
// for all devices.
int find_devices(const DeviceOptions& o, std::optional<std::uint8_t> product_code, std::vector<DeviceSummary>& found,
                 int& error) {
  DeviceLibrary& library = o.library();
  if (!o.mac_text.empty()) {
    const MacAddress mac = mac_of(o.mac_text);
    if (o.library().search_by_address(0, mac, "", o.port, error) != 1) return -1;
    if (const DeviceSummary* row = library.find_row(mac)) found.push_back(*row);
    return 1;
  }
  if (!o.ip.empty()) {
    // The search takes in only answers from the address asked: its device is
    // the one found by address.
    if (o.library().search_by_address(1, {}, o.ip, o.port, error) != 1) return -1;
    for (const DeviceSummary& row : library.rows())
      if (row.list_kind == LIST_DIRECTED) found.push_back(row);
    return 1;
  }
  if (o.library().search_all(o.port, error) != 1) return -1;
  auto details = std::make_unique<DeviceDetails>();
  // Without a product code every row is kept. With one, a row without details is dropped, and only
  // the low byte of the product id is compared: an id of 258 (0x0102) matches code 2.
  for (const DeviceSummary& row : library.rows())
    if (!product_code || (library.details(row, *details) && static_cast<std::uint8_t>(details->env.product_id) == *product_code))
      found.push_back(row);
  return 1;
}

bool finds_every_device(const DeviceOptions& o) { return o.mac_text.empty() && o.ip.empty(); }

// When a search for one given address gets no response, a second line is added that depends on how
// many devices do answer, which helps tell a wrong address from a silent network. For other
// errors, and for searches of all devices, that extra query is not made.
std::string search_failure(const DeviceOptions& o, int error) {
  const std::string message = error_message(error);
  if (error != ERR_NO_RESPONSE || finds_every_device(o)) return message;
  // with_progress carries an int, so the count is cast to one inside the call and back to its own
  // type here.
  const auto answered = static_cast<std::size_t>(with_progress(
      show_progress(o), [&] { return static_cast<int>(station::devices_answering(o.library(), o.port)); }));
  const std::string line = o.mac_text.empty()
                               ? station::not_among_answers(o.ip, answered, Language::english)
                               : station::not_among_answers(mac_of(o.mac_text), answered, Language::english);
  return line.empty() ? message : message + "\n" + line;
}

// Reports the first ambiguous row and returns true, after which the caller must stop. It has to
// run before any operation on the device, since its message says that nothing was sent.
bool refuse_ambiguous(const std::vector<DeviceSummary>& rows, const Output& out) {
  const auto row = std::find_if(rows.begin(), rows.end(), [](const DeviceSummary& r) { return is_ambiguous(r); });
  if (row == rows.end()) return false;
  out.fail({{"mac", mac_text(row->mac)},
            {"error", ERR_AMBIGUOUS_DEVICE},
            {"message", mac_text(row->mac) + " answered from two hosts, " + row->host.data() + ":" +
                            std::to_string(row->sender_port) + " and " + row->second_sender.data() +
                            "; nothing was sent. Name the device by its address with --ip."}});
  return true;
}

namespace {

// The data block up to its last non-zero byte.
std::size_t last_nonzero(const Blob& blob) {
  // The result is a length, not an index: for the bytes 5, 0, 7, 0, 0 it goes from 5 down to 3,
  // keeping the zero in the middle. A block of zeros gives 0, where the test of n stops the loop
  // before it reads in front of the block.
  std::size_t n = blob.size();
  while (n > 0 && blob[n - 1] == 0) --n;
  return n;
}

json capability_list(const DeviceDetails& entry) {
  // The list holds the positions of the set flags, not their values: with flags 0 and 3 set it is
  // [0, 3].
  json bits = json::array();
  for (int i = 0; i < CAPABILITY_COUNT; ++i)
    if (entry.capability_flags[i]) bits.push_back(i);
  return bits;
}

json device_json(const DeviceLibrary& library, const DeviceSummary& row) {
  json device = {{"mac", mac_text(row.mac)},           {"host", std::string(row.host.data())},
                 {"model", std::string(row.model_label.data())}, {"comment", std::string(row.comment.data())},
                 {"found_by", row.list_kind == LIST_DIRECTED ? "address" : "search"}, {"sender_port", row.sender_port}};
  if (is_ambiguous(row))
    device["ambiguous"] = {{"answered_from", {std::string(row.host.data()) + ":" + std::to_string(row.sender_port),
                                              std::string(row.second_sender.data())}}};
  // The fields below are left out when the library has no details for the row, so whoever reads
  // the JSON cannot count on them.
  if (auto entry = std::make_unique<DeviceDetails>(); library.details(row, *entry)) {
    const EnvRecord& env = entry->env;
    device["family_id"] = env.family_id;
    device["product_id"] = env.product_id;
    device["firmware"] = firmware_text(env);
    device["enciphered"] = entry->enciphered == 1;
    device["capabilities"] = capability_list(*entry);
    device["environment_parsed"] = entry->parse_result == 1;
  }
  return device;
}

// A device as the search lists it: its address first, then the dialog's
// line with its hardware address (also for a device found by address).
std::string search_line(DeviceSummary row) {
  const std::string address = row.host.data();
  // The row was passed by value, so this change affects the printed line and not the library's
  // table.
  row.list_kind = LIST_BROADCAST;
  return address + "  " + summary_line(row);
}

// How the options say searches end.
SearchEnding search_ending_of(const DeviceOptions& o) {
  return {.settle_ms = o.settle_ms, .expect = o.answers_wanted, .repeat = o.repeat};
}

}  // namespace

// Has to run before the search it is meant to shape. False means that the interface choice was
// refused and already reported, so the caller just returns its exit status.
bool apply_network_options(const DeviceOptions& o, const Output& out) {
  DeviceLibrary& library = o.library();
  library.set_table_capacity(o.table_rows);
  library.set_search_ending(search_ending_of(o));
  // The flag lives in the closure and outlasts a single call, so repeated calls while waiting
  // print the notice once. The wait is given in milliseconds: 5 seconds become 5000.
  library.set_ports_wait(o.lock_wait_seconds * 1000, [said = false]() mutable {
    if (!said) std::cerr << "kavesh-cli: waiting for another kavesh on this host to finish with the devices' ports\n";
    said = true;
  });
  platform::Ipv4Octets address{};
  std::string error;
  if (!interface_choice(o.interface_address, address, error)) {
    out.fail({{"message", error}});
    return false;
  }
  library.set_interface_filter(address);
  return true;
}

int run_search(const DeviceOptions& o) {
  Output out(o.json);
  if (!apply_network_options(o, out)) return EXIT_USAGE;
  int error = 0;
  const int result = with_progress(show_progress(o), [&] {
    return o.ip.empty() ? o.library().search_all(o.port, error) : o.library().search_by_address(1, {}, o.ip, o.port, error);
  });
  // Said before the devices are listed; the number returned also goes into the JSON as left_out.
  const int left_out = say_search_notes(o.library());
  // Only the form asked for is built: a fleet of thousands of devices is
  // listed without holding it twice.
  const auto rows = o.library().rows();
  json devices = json::array();
  std::string lines;
  for (const DeviceSummary& row : rows) {
    if (o.json) devices.push_back(device_json(o.library(), row));
    else lines += search_line(row) + "\n";
  }
  json doc = {{"devices", std::move(devices)}, {"error", error}, {"left_out", left_out}};
  // Nothing found is a failure however the search was made, as for every
  // command that looks for devices.
  if (result == 1 && rows.empty()) doc["error"] = error = ERR_NO_RESPONSE;
  // A search that failed can still have rows: in JSON they go out with the error, while the text
  // form gives the message without the list. The error set just above is also what makes
  // search_failure add its line about other devices when an address was asked for.
  if (result != 1 || rows.empty()) {
    doc["message"] = search_failure(o, error);
    out.fail(doc);
    return EXIT_FAILED;
  }
  out.succeed(doc, lines);
  return EXIT_OK;
}

namespace {

// The other operations work on a device found by its hardware address.
int with_device(const DeviceOptions& o, const Output& out, MacAddress& mac) {
  // On EXIT_OK the address is in mac and the device has answered the search. Any other status has
  // already been reported, so the caller returns it unchanged.
  if (!apply_network_options(o, out)) return EXIT_USAGE;
  int error = 0;
  mac = mac_of(o.mac_text);
  const int found = o.library().search_by_address(0, mac, "", o.port, error);
  say_search_notes(o.library());
  if (found != 1) {
    out.fail({{"error", error}, {"message", search_failure(o, error)}});
    return EXIT_FAILED;
  }
  // A hardware address that answered from two hosts does not say which device is meant, so the
  // command ends here, before its operation.
  if (const DeviceSummary* row = o.library().find_row(mac); row && refuse_ambiguous({*row}, out))
    return EXIT_USAGE;
  return EXIT_OK;
}

// Says how the operation on the device went, with its event kept first; an
// event that could not be kept fails the command, whatever the device did.
int conclude(const DeviceOptions& o, const Output& out, CommandRecord& record, const char* operation,
             const MacAddress& mac, int result, int error, StringId success_text = StringId::write_done) {
  // success_text is used only when the result is 1; a failure takes its text from the error code.
  const std::string message = result == 1 ? text_of(success_text) : error_message(error);
  const bool kept = record.add_device_event(operation, o.library().find_row(mac), mac, result, error, message);
  const json doc = {{"error", error}, {"message", message}};
  if (result != 1)
    out.fail(doc);
  else
    out.succeed(doc, message + "\n");
  record.finish();
  // Both conditions count: a write that worked but whose event could not be kept is printed as
  // done, yet exits with EXIT_FAILED.
  return result == 1 && kept ? EXIT_OK : EXIT_FAILED;
}

// A password as the options say; a file that cannot be used is reported.
std::optional<SecretBuffer> password_or_report(const std::string& file, const std::string& prompt, TypedNone none_typed,
                                               const Output& out) {
  std::string error;
  // No value means a failure, reported here; a value holding an empty password is a valid answer,
  // meaning none. Callers must test the optional, not the length.
  auto password = read_password(file, prompt, none_typed, error);
  if (!password) out.fail({{"message", error}});
  return password;
}

}  // namespace

int run_store_record(const DeviceOptions& o) {
  Output out(o.json);
  const auto password =
      password_or_report(o.password_file, "Device password (empty for none): ", TypedNone::allowed, out);
  // Password and record are settled before the search, so a bad file or a record that cannot be
  // opened ends the command before the device is contacted.
  if (!password) return EXIT_USAGE;
  CommandRecord record;
  if (!record.open(o, {}, out)) return EXIT_USAGE;
  MacAddress mac{};
  if (const int status = with_device(o, out, mac); status != EXIT_OK) return status;
  int error = 0;
  const int result = o.library().store_record(mac, password->c_str(), o.port, error);
  return conclude(o, out, record, record::OPERATION_STORE_RECORD, mac, result, error);
}

namespace {

bool known_model(int code) {
  // The defaults are applied to a throwaway record just to see whether the table accepts the code;
  // no device is involved.
  auto scratch = std::make_unique<EnvRecord>();
  return apply_model_defaults(code, false, *scratch) == 1;
}

}  // namespace

int run_factory_defaults(const DeviceOptions& o) {
  Output out(o.json);
  // Before any search: a model the table does not know is a usage error.
  if (!known_model(o.model)) {
    out.fail({{"message", "unknown model code " + std::to_string(o.model) + " (kavesh-cli models lists them)"}});
    return EXIT_USAGE;
  }
  CommandRecord record;
  if (!record.open(o, {}, out)) return EXIT_USAGE;
  MacAddress mac{};
  if (const int status = with_device(o, out, mac); status != EXIT_OK) return status;
  int error = 0;
  const int result = o.library().write_factory_defaults(mac, o.model, o.port, error);
  return conclude(o, out, record, record::OPERATION_FACTORY_DEFAULTS, mac, result, error);
}

namespace {

// A device that answers unenciphered takes its passwords unenciphered too:
// whoever listens on its segment reads them.
void warn_if_in_clear(const DeviceLibrary& library, const MacAddress& mac) {
  // Says nothing when the row or its details are missing, and never stops the command. It needs
  // the details gathered by the search, so it comes after with_device and before the passwords are
  // written.
  auto details = std::make_unique<DeviceDetails>();
  const DeviceSummary* row = library.find_row(mac);
  if (row && library.details(*row, *details) && details->enciphered != 1)
    std::cerr << "kavesh-cli: warning: " << mac_text(mac)
              << " answers unenciphered; the passwords go to it in clear, readable on its network segment\n";
}

}  // namespace

int run_set_passwords(const DeviceOptions& o) {
  Output out(o.json);
  // Without a terminal nothing is guessed: an empty slot would clear the
  // device's protection, so every password written comes from a file.
  if (!on_terminal() && (o.password_file.empty() || (o.new_password_file.empty() && !o.clear_new_password))) {
    // For example, --password-file with --clear-new-password gets past this test, while
    // --password-file alone ends here.
    out.fail({{"message", "without a terminal, set-passwords needs --password-file (the password in force; "
                          "/dev/null for none) and --new-password-file or --clear-new-password"}});
    return EXIT_USAGE;
  }
  // Standard input holds one password: the second reader would see its end,
  // which must not pass for an empty new password.
  if (o.password_file == "-" && o.new_password_file == "-") {
    out.fail({{"message", "--password-file and --new-password-file cannot both read standard input"}});
    return EXIT_USAGE;
  }
  const auto current =
      password_or_report(o.password_file, "Password in force (empty for none): ", TypedNone::allowed, out);
  if (!current) return EXIT_USAGE;
  // --clear-new-password wins over a new password file, which is then not read: the empty buffer
  // stands for no password. Otherwise an empty typed password is refused, unlike for the password
  // in force, since a device may have none.
  const auto next = o.clear_new_password
                        ? std::optional<SecretBuffer>(SecretBuffer())
                        : password_or_report(o.new_password_file, "New password: ", TypedNone::refused, out);
  if (!next) return EXIT_USAGE;
  // Only --clear-new-password removes a device's protection.
  if (!o.clear_new_password && next->empty()) {
    out.fail({{"message", "--new-password-file " + quoted_text(o.new_password_file) +
                              " gives no password; --clear-new-password removes the device's password"}});
    return EXIT_USAGE;
  }
  CommandRecord record;
  if (!record.open(o, {}, out)) return EXIT_USAGE;
  MacAddress mac{};
  if (const int status = with_device(o, out, mac); status != EXIT_OK) return status;
  warn_if_in_clear(o.library(), mac);
  int error = 0;
  const int result = o.library().write_passwords(mac, current->c_str(), next->c_str(), o.port, error);
  // Asked right after the write it refers to. It selects only the success text: an unconfirmed
  // write with result 1 still counts as a success for the exit status.
  const bool confirmed = o.library().last_passwords_confirmed();
  return conclude(o, out, record, record::OPERATION_SET_PASSWORDS, mac, result, error,
                  confirmed ? StringId::passwords_written : StringId::passwords_unconfirmed);
}

int run_models(bool as_json) {
  json models = json::array();
  std::string lines;
  // Tries every code from 0 to 255 against the defaults table, so the list matches what
  // run_factory_defaults accepts in that range. No network is needed.
  for (int code = 0; code < 256; ++code) {
    if (!known_model(code)) continue;
    const std::string name(model_name(static_cast<std::uint16_t>(code)));
    models.push_back({{"code", code}, {"name", name}});
    lines += std::to_string(code) + "\t" + name + "\n";
  }
  Output(as_json).succeed({{"models", models}}, lines);
  return EXIT_OK;
}

namespace {

template <std::size_t N>
json rows_hex(const std::array<Field<N>, TABLE_ROWS>& table, int count) {
  json rows = json::array();
  // The count is held between 0 and TABLE_ROWS so that the index stays inside the table: a count
  // of -1 gives no rows.
  for (int i = 0; i < std::clamp(count, 0, TABLE_ROWS); ++i) rows.push_back(hex_text(table[i]));
  return rows;
}

}  // namespace

int run_read_data(const DeviceOptions& o) {
  Output out(o.json);
  MacAddress mac{};
  if (const int status = with_device(o, out, mac); status != EXIT_OK) return status;
  int error = 0;
  const int result = o.library().read_data(mac, o.port, error);
  const DeviceDataArea& area = o.library().data_area();
  // Built before the result is looked at, so a failed read also reports what the data area holds,
  // next to its error. Trailing zeros of the block are cut off, so the hex text can be shorter
  // than the block.
  json doc = {{"error", error},
              {"blob", hex_text(Bytes(area.blob).first(last_nonzero(area.blob)))},
              {"table49", rows_hex(area.table49, area.table49_count)},
              {"table51", rows_hex(area.table51, area.table51_count)}};
  if (result != 1) {
    doc["message"] = error_message(error);
    out.fail(doc);
    return EXIT_FAILED;
  }
  // The text form gives just the sizes; the contents are in the JSON.
  out.succeed(doc, "Data block: " + std::to_string(last_nonzero(area.blob)) + " bytes\nRows of table 49: " +
                       std::to_string(area.table49_count) + "\nRows of table 51: " +
                       std::to_string(area.table51_count) + "\n");
  return EXIT_OK;
}

}  // namespace kavesh::cli
