/*
 * Turns the argument list into one action and runs it. The functions below build a tree of CLI11
 * subcommands whose callbacks check what the parser cannot express and then store a closure in
 * `run`; nothing is carried out while parsing. The device and record commands share one
 * DeviceOptions object, held by shared_ptr so that it outlives the function that registers them.
 * run_command_line builds the tree, parses, forbids core dumps, sets the key base and only then
 * calls `run`. The closures reach the station through a plain pointer, so the station must live
 * until `run` has returned.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>

#include "cli/backup_commands.h"
#include "cli/device_commands.h"
#include "cli/file_commands.h"
#include "cli/messages.h"
#include "cli/network_setup.h"
#include "cli/parser_help.h"
#include "cli/line_command.h"
#include "cli/provision_command.h"
#include "cli/record_commands.h"
#include "cli/secrets.h"
#include "cli/write_command.h"
#include "kavesh/process.h"
#include "production/verify.h"
#include "record/event.h"
#include "station/station.h"
#include "strings/program_version.h"

namespace kavesh::cli {
namespace {

// CLI11 takes an empty string from a validator as success and any other text as the error message.
// The form is checked first, because the second test needs the parsed address; it refuses
// well-formed addresses that no device can have.
CLI::Validator mac_validator() {
  return CLI::Validator(
      [](std::string& text) {
        MacAddress mac{};
        if (!parse_mac(text, mac)) return "not a hardware address like 00:11:22:33:44:55: " + text;
        if (!is_device_address(mac)) return "no device has the hardware address " + text;
        return std::string();
      },
      "MAC");
}

// The reason comes from the record's own check. A command that writes events and history's filter
// both use this validator, so they accept the same names.
CLI::Validator station_validator() {
  return CLI::Validator(
      [](std::string& text) {
        std::string error;
        return record::check_station_name(text, error) ? std::string() : error;
      },
      "NAME");
}

// Where the record of a command's events goes, and the plant's record.
void add_plant_options(CLI::App* command, DeviceOptions& options) {
  // These options stand apart from add_record_options because push, status and history need the
  // plant's record but neither --no-record nor a station name of their own.
  command->add_option("--record-to", options.record_to,
                      "The plant's record, postgresql://[user@]host[:port]/database (or KAVESH_RECORD_TO); no "
                      "password in it");
  command->add_option("--record-password-file", options.record_password_file,
                      "File whose first line is the password for the plant's record (or "
                      "KAVESH_RECORD_PASSWORD_FILE; libpq's ~/.pgpass otherwise)");
}

// This already adds the plant's options. A command calls either this function or
// add_plant_options, never both, since CLI11 throws when an option name is added to a command
// twice.
void add_record_options(CLI::App* command, DeviceOptions& options) {
  command->add_flag("--no-record", options.no_record,
                    "Keep no event in the station's record (kept by default in the user's data folder)");
  command->add_option("--station", options.station_name,
                      "The station's name in the record (or KAVESH_STATION; default: the host's name)")
      ->check(station_validator());
  add_plant_options(command, options);
}

// Serves write and provision, which both write a known set of devices and therefore share dry run,
// verification, retries and progress.
void add_line_write_options(CLI::App* command, DeviceOptions& options) {
  add_record_options(command, options);
  command->add_option("--parallel", options.parallel,
                    "Requests outstanding at once when several devices are written (default 16; 1: one after another)")
      ->check(CLI::Range(1, 256));
  command->add_flag("--dry-run", options.dry_run, "Show, per device, the items that would change; send nothing");
  // The help text names what verification leaves out, straight from the table, so the two cannot
  // drift apart. The first reason is led by a colon and later ones by a semicolon: reasons a and b
  // give "(not compared: a; b)", and an empty table gives "(not compared)".
  std::string skipped;
  for (const auto& s : production::VERIFY_SKIPPED_ITEMS) skipped += (skipped.empty() ? ": " : "; ") + std::string(s.why);
  command->add_flag("--verify", options.verify,
                  "After each device answers, search it again and compare what it reports with what was sent, "
                  "item by item (not compared" + skipped + ")");
  command->add_option("--retries", options.retries,
                    "Write again, up to this many times, a device that did not answer or whose verification "
                    "failed (never one that refused)")
      ->check(CLI::Range(0, 20));
  command->add_option("--report", options.report_file,
                    "Append one line per device and attempt to this file (JSON Lines; CSV for a .csv name)");
  command->add_option("--progress", options.progress,
                      "How finished devices are shown on standard error: text (a line redrawn), json (a line "
                      "per device), none; by default text on a terminal, json otherwise, nothing for one device")
      ->check(CLI::IsMember({"auto", "text", "json", "none"}));
  command->add_flag("--yes", options.yes, "Write without asking");
}

// `common` adds the network options that every device command takes. It is passed in so that this
// function need not know them.
void add_write_command(CLI::App& app, std::function<int()>& run, const std::shared_ptr<DeviceOptions>& options,
                       const std::function<void(CLI::App*)>& common) {
  CLI::App* write = app.add_subcommand("write", "Write an environment file into devices");
  write->add_option("FILE", options->file, "A .kfg or .bin file")->required();
  auto* by_mac = write->add_option("--mac", options->mac_text, "The device with this hardware address")
                     ->check(mac_validator());
  auto* by_ip = write->add_option("--ip", options->ip, "The device at this IPv4 address or host name");
  auto* every = write->add_flag("--all", options->all, "Every device of the file's product");
  auto* listed = write->add_option("--targets", options->targets_file,
                                   "Only the devices of this file (hardware addresses, one a line); those that do "
                                   "not answer are named and fail the command");
  // The count is a condition on a whole fleet, so the parser refuses it without --all. Zero is
  // within the range.
  write->add_option("--expect", options->expect, "With --all: write only if exactly this many devices answer")
      ->check(CLI::Range(0, 65536))
      ->needs(every);
  // An exclusion in CLI11 works in both directions, so each of the six pairs among --mac, --ip,
  // --all and --targets is named once. These rules only forbid two at a time; that at least one
  // was given is checked in the callback.
  by_mac->excludes(by_ip)->excludes(every)->excludes(listed);
  by_ip->excludes(every)->excludes(listed);
  every->excludes(listed);
  write->add_option("--set", options->settings,
                    "A per-device value, NAME=VALUE: ip=A (ip=A+ counts up in hardware-address order), mask=M, "
                    "comment=TEXT (#{n}: the device's number, #{mac}: its hardware address); repeatable");
  write->add_option("--password-file", options->password_file,
                    "File whose first line is the devices' password (- standard input, /dev/null none), laid into "
                    "the block: a device with a password takes a write only with it");
  write->add_flag("--same-address", options->same_address,
                  "Write one fixed address into several devices all the same (refused otherwise)");
  add_line_write_options(write, *options);
  common(write);
  // The callback runs inside app.parse, so the error it throws is caught and reported like any
  // other parse error. `run` is captured by reference because it belongs to run_command_line;
  // `options` is copied to keep the shared object alive.
  write->callback([&run, options] {
    if (options->mac_text.empty() && options->ip.empty() && !options->all && options->targets_file.empty())
      throw CLI::RequiredError("one of --mac, --ip, --all or --targets");
    // The write is only stored here. Running it now would come before the key base is set.
    run = [options] { return run_write(*options); };
  });
}

// There is no choice of devices here, because the command takes whichever ones appear. Its
// callback therefore has nothing to check and only stores the action.
void add_line_command(CLI::App& app, std::function<int()>& run, const std::shared_ptr<DeviceOptions>& options,
                      const std::function<void(CLI::App*)>& common) {
  CLI::App* line = app.add_subcommand(
      "line", "Watch for devices that appear and write, verify and record each once, as they are plugged in");
  line->add_option("FILE", options->file, "A .kfg or .bin file")->required();
  line->add_option("--count", options->line_count, "End once this many devices passed")->check(CLI::Range(1, 1000000));
  line->add_option("--duration", options->line_duration, "End after this long: seconds, or a number with s, m or h");
  line->add_option("--interval", options->line_interval_ms, "Search this often, in milliseconds (default 500)")
      ->check(CLI::Range(50, 60000));
  line->add_option("--accept", options->line_accept,
                   "Which devices are written: factory-fresh (holding their model's defaults; the default) or "
                   "any-of-product")
      ->check(CLI::IsMember({"factory-fresh", "any-of-product"}));
  line->add_flag("--retry-failed", options->retry_failed,
                 "Write a device that failed once more while it stays on the cable (otherwise only when it is "
                 "plugged in again)");
  line->add_option("--set", options->settings,
                   "A per-device value, NAME=VALUE: ip=FIRST+ (each device the next free address), mask=M, "
                   "comment=TEXT (#{n}: the device's number in the job, #{mac}: its hardware address); repeatable");
  line->add_option("--manifest", options->manifest,
                   "CSV rows (mac,ip,mask,comment): a row with a hardware address goes to that device, the others "
                   "to each new device in turn; the job ends once every row is used");
  line->add_option("--password-file", options->password_file,
                   "File whose first line is the devices' password (- standard input, /dev/null none)");
  line->add_flag("--same-address", options->same_address, "Write the file's fixed address into every device, knowingly");
  // --parallel and --report are registered again rather than through add_line_write_options, which
  // would also bring --dry-run, --verify, --retries, --progress and --yes to this command.
  line->add_option("--parallel", options->parallel, "Requests outstanding at once (default 16)")
      ->check(CLI::Range(1, 256));
  line->add_option("--report", options->report_file,
                   "Append one line per device and attempt to this file (JSON Lines; CSV for a .csv name)");
  add_record_options(line, *options);
  common(line);
  line->callback([&run, options] { run = [options] { return run_line(*options); }; });
}

void add_backup_commands(CLI::App& app, std::function<int()>& run, const std::shared_ptr<DeviceOptions>& options,
                         const std::function<void(CLI::App*)>& common) {
  // --all is left out for show, because run_show displays only the first device found.
  auto selection = [options](CLI::App* command, bool all_allowed) {
    command->add_option("--mac", options->mac_text, "The device with this hardware address")->check(mac_validator());
    command->add_option("--ip", options->ip, "The device at this IPv4 address or host name");
    if (all_allowed) command->add_flag("--all", options->all, "Every device that answers");
  };
  // One way of naming the devices, exactly.
  auto check_selection = [options](bool all_allowed) {
    // Each term counts as 0 or 1. --mac with --all gives 1 + 0 + 1 = 2 and is refused, as is 0
    // when nothing was named; only a sum of 1 passes.
    const int ways = !options->mac_text.empty() + !options->ip.empty() + options->all;
    if (ways != 1)
      throw CLI::ValidationError(all_allowed ? "give one of --mac, --ip and --all" : "give one of --mac and --ip");
  };

  CLI::App* show = app.add_subcommand("show", "Show a device's environment as its search answer carries it");
  selection(show, false);
  common(show);
  // check_selection is copied into the callback, since the local lambda is gone by the time
  // parsing calls it.
  show->callback([&run, options, check_selection] {
    check_selection(false);
    run = [options] { return run_show(*options); };
  });

  CLI::App* backup = app.add_subcommand(
      "backup", "Keep devices' environments as .kfg files (named by hardware address) that write can put back");
  selection(backup, true);
  auto* output = backup->add_option("-o,--output", options->output_file, "The .kfg file (one device only)");
  // The folder must already exist, which the parser checks when the option is given. It cannot be
  // combined with --output, which holds a complete path.
  backup->add_option("-d,--directory", options->output_dir, "Where the files go (default: here)")
      ->excludes(output)
      ->check(CLI::ExistingDirectory);
  common(backup);
  backup->callback([&run, options, check_selection] {
    check_selection(true);
    // run_backup uses the output path for every device it finds, so with --all each backup would
    // go to the same file.
    if (!options->output_file.empty() && options->all)
      throw CLI::ValidationError("--output", "names one file; with --all use --directory");
    run = [options] { return run_backup(*options); };
  });
}

// The manifest names the devices, so there are no --mac, --ip or --all here. --file fills the same
// field as the FILE of write and line, but stays optional because rows can name their own.
void add_provision_command(CLI::App& app, std::function<int()>& run, const std::shared_ptr<DeviceOptions>& options,
                           const std::function<void(CLI::App*)>& common) {
  CLI::App* provision = app.add_subcommand(
      "provision", "Write each device of a manifest (CSV: mac,file,ip,mask,gateway,comment,password_file) as it says");
  provision->add_option("MANIFEST", options->manifest, "The manifest, a CSV table with a header")->required();
  provision->add_option("--file", options->file, "The file for rows whose file cell is empty");
  add_line_write_options(provision, *options);
  common(provision);
  provision->callback([&run, options] { run = [options] { return run_provision(*options); }; });
}

void add_interfaces_command(CLI::App& app, std::function<int()>& run) {
  // The flag lives in a shared_ptr because the parser writes to it after this function has
  // returned, and the stored action reads it later still.
  auto as_json = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand("interfaces", "List the network adapters that searches and writes use");
  command->add_flag("--json", *as_json, "Print one JSON document");
  command->callback([&run, as_json] { run = [as_json] { return run_interfaces(*as_json); }; });
}

void add_file_commands(CLI::App& app, std::function<int()>& run) {
  // The file commands need no station or network options, so they have an options object of their
  // own. They can share its path field because only one command is chosen per run.
  auto options = std::make_shared<FileOptions>();
  // Two closures are nested here: the outer runs during parsing and stores the inner, which runs
  // afterwards. `action` is copied into both, as the parameter ends with this call.
  auto bind = [&run, options](CLI::App* command, int (*action)(const FileOptions&)) {
    command->add_flag("--json", options->json, "Print one JSON document");
    command->callback([&run, options, action] { run = [options, action] { return action(*options); }; });
  };

  CLI::App* info = app.add_subcommand("info", "Read and check an environment file, and show what it holds");
  info->add_option("FILE", options->path, "A .kfg or .bin file")->required();
  bind(info, &run_info);

  CLI::App* dump = app.add_subcommand("dump", "List the items of a file's environment block and its record");
  dump->add_option("FILE", options->path, "A .kfg or .bin file")->required();
  bind(dump, &run_dump);

  CLI::App* convert = app.add_subcommand("convert", "Convert a .bin file into a .kfg file");
  convert->add_option("FILE", options->path, "The .bin file")->required();
  convert->add_option("-o,--output", options->output, "The .kfg file (default: FILE ending in kfg)");
  bind(convert, &run_convert);

  CLI::App* defaults = app.add_subcommand("defaults", "Write a model's factory defaults as an environment file");
  defaults->add_option("--model", options->model, "Model code (for example 32)")->required();
  defaults->add_option("--comment", options->comment, "The device comment to put in the file");
  defaults->add_option("-o,--output", options->output, "The file to write (.kfg enciphered, else a bare block)")
      ->required();
  bind(defaults, &run_defaults);
}

void add_record_commands(CLI::App& app, std::function<int()>& run, const std::shared_ptr<DeviceOptions>& options) {
  CLI::App* record = app.add_subcommand("record", "The record of writes: make the plant's, push to it, see what waits");
  // `record` is only a group. Exactly one of its subcommands has to follow, and that one's
  // callback sets the action.
  record->require_subcommand(1);
  CLI::App* init = record->add_subcommand(
      "init", "Make the plant's record (or bring it up to date) and its role for stations, kavesh_station");
  // The address is positional here and --record-to elsewhere, but both fill record_to, so the code
  // behind them reads it from one place.
  init->add_option("URL", options->record_to, "postgresql://[user@]host[:port]/database, as its owner")->required();
  init->add_option("--record-password-file", options->record_password_file,
                   "File whose first line is the owner's password (libpq's ~/.pgpass otherwise)");
  CLI::App* add_station = record->add_subcommand(
      "add-station", "Make a station's own login to the plant's record: it may add that station's events only");
  add_station->add_option("URL", options->record_to, "postgresql://[user@]host[:port]/database, as its owner")
      ->required();
  add_station->add_option("STATION", options->station_name, "The station's name, as its events carry it")->required();
  add_station->add_option("--password-out", options->password_out,
                          "New file (readable by its owner only) that gets the login's password, for the station's "
                          "--record-password-file")
      ->required();
  add_station->add_option("--login", options->station_login,
                          "The login's name: small letters, digits, underscores (default: from the station's name)");
  add_station->add_option("--record-password-file", options->record_password_file,
                          "File whose first line is the owner's password (libpq's ~/.pgpass otherwise)");
  CLI::App* push = record->add_subcommand("push", "Send the events that wait to the plant's record");
  add_plant_options(push, *options);
  push->add_flag("--retry-held", options->retry_held,
                 "Send the events the plant's record refused once more (after it was mended)");
  CLI::App* status = record->add_subcommand(
      "status", "Where the station's record is, which of its events no plant's record has taken yet, and which "
                "it refused; and how the link to the plant's record is protected");
  add_plant_options(status, *options);
  // The loop gives --json to these four only. history registers its own, because there the flag
  // has to exclude the other output formats.
  for (CLI::App* command : {init, add_station, push, status})
    command->add_flag("--json", options->json, "Print one JSON document");
  init->callback([&run, options] { run = [options] { return run_record_init(*options); }; });
  add_station->callback([&run, options] { run = [options] { return run_record_add_station(*options); }; });
  push->callback([&run, options] { run = [options] { return run_record_push(*options); }; });
  status->callback([&run, options] { run = [options] { return run_record_status(*options); }; });

  // The filters are kept apart from DeviceOptions: --station here selects whose events are shown,
  // while station_name there says under which name this station records.
  auto h = std::make_shared<HistoryOptions>();
  CLI::App* history = app.add_subcommand("history",
                                         "The record's events, oldest first: what each device got, when, "
                                         "from which station, and whether it was verified");
  history->add_option("--mac", h->mac, "Only this device")->check(mac_validator());
  history->add_option("--station", h->station, "Only this station")->check(station_validator());
  history->add_option("--since", h->since, "Only events at or after this UTC time (2026-12-16, 2026-12-16T08:00)");
  history->add_option("--until", h->until, "Only events before this UTC time");
  history->add_flag("--failed", h->failed, "Only what failed");
  // The range starts at 1, so a limit of zero is refused by the parser rather than reaching the
  // query.
  history
      ->add_option("--limit", h->limit,
                   "Only the newest N events (as tail shows a log's last lines), still printed oldest first")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()));
  auto* as_json = history->add_flag("--json", h->json, "Print one JSON document");
  // The three formats exclude one another in pairs: CSV with JSON here, JSON Lines with both
  // below. The option pointers are kept for that.
  auto* as_csv = history->add_flag("--csv", h->csv, "Print CSV with a header")->excludes(as_json);
  history->add_flag("--jsonl", h->json_lines, "Print one JSON object a line (JSON Lines), an event each")
      ->excludes(as_json)
      ->excludes(as_csv);
  // add_record_options would not do here: it registers a --station too, and CLI11 would throw on
  // the second one.
  add_plant_options(history, *options);
  history->callback([&run, options, h] { run = [options, h] { return run_history(*options, *h); }; });
}

void add_device_commands(CLI::App& app, std::function<int()>& run, station::Station& station) {
  add_interfaces_command(app, run);
  auto options = std::make_shared<DeviceOptions>();
  // Only the address is kept, so the station must outlive every action that is stored below.
  options->station = &station;
  // The lambda holds its own reference to the options and is handed to the functions below, so
  // that all commands calling it offer the same ports, adapter, waits and search settings.
  auto common = [options](CLI::App* command) {
    command->add_option("--port", options->port, "Destination UDP port (0 or absent: the default ports)")
        ->check(CLI::Range(0, 65535));
    command->add_option("--interface", options->interface_address,
                        "Use only this local adapter: its name (such as eth1) or its address");
    command->add_flag("--json", options->json, "Print one JSON document");
    command->add_option("--table-rows", options->table_rows, "Devices a search lists at most (more are counted)")
        ->check(CLI::Range(1, 65536));
    command->add_option("--lock-wait", options->lock_wait_seconds,
                        "Seconds to wait while another kavesh on this host uses the devices' ports (default 30)")
        ->check(CLI::Range(0, 3600));
    command->add_option("--settle", options->settle_ms,
                        "End a search this many milliseconds after the last answer (default: the full window)")
        ->check(CLI::Range(0, 60000));
    command->add_option("--repeat", options->repeat, "Send a search request again this many times in its window")
        ->check(CLI::Range(0, 20));
  };
  CLI::App* search = app.add_subcommand("search", "Find devices: every device by broadcast, or one by --ip");
  search->add_option("--ip", options->ip, "IPv4 address or host name of the one device to find");
  // This fills answers_wanted, not the `expect` of write. Here the number ends a search early;
  // there it is a condition that must hold before anything is written.
  search->add_option("--expect", options->answers_wanted, "End the search once this many devices answered")
      ->check(CLI::Range(1, 65536));
  common(search);
  search->callback([&run, options] { run = [options] { return run_search(*options); }; });

  // Does for the device commands what the lambda of the same name does for file commands. It suits
  // those whose options the parser can check completely; the others have callbacks of their own.
  auto bind = [&run, options](CLI::App* command, int (*action)(const DeviceOptions&)) {
    command->callback([&run, options, action] { run = [options, action] { return action(*options); }; });
  };
  // For commands that act on one device: the hardware address is required, and neither --ip nor
  // --all is offered.
  auto mac_option = [options](CLI::App* command) {
    command->add_option("--mac", options->mac_text, "Hardware address of the device, 00:11:22:33:44:55")
        ->required()
        ->check(mac_validator());
  };

  add_write_command(app, run, options, common);
  add_backup_commands(app, run, options, common);
  add_provision_command(app, run, options, common);
  add_line_command(app, run, options, common);

  CLI::App* store = app.add_subcommand("store-record", "Write a device's own record back to it, with its password");
  mac_option(store);
  store->add_option("--password-file", options->password_file, "File whose first line is the device password");
  add_record_options(store, *options);
  common(store);
  bind(store, &run_store_record);

  CLI::App* defaults = app.add_subcommand("factory-defaults", "Write a model's factory defaults into a device");
  mac_option(defaults);
  defaults->add_option("--model", options->model, "Model code (for example 32)")->required();
  add_record_options(defaults, *options);
  common(defaults);
  bind(defaults, &run_factory_defaults);

  CLI::App* passwords = app.add_subcommand("set-passwords", "Write a device's two password slots");
  mac_option(passwords);
  passwords->add_option("--password-file", options->password_file, "File with the password in force");
  // The option is kept so that --clear-new-password can exclude it. An empty new password thus has
  // to be asked for by name and cannot be given together with a file.
  auto* new_file =
      passwords->add_option("--new-password-file", options->new_password_file,
                            "File with the new password (never empty: --clear-new-password removes it)");
  passwords->add_flag("--clear-new-password", options->clear_new_password, "Write an empty new password (no protection)")
      ->excludes(new_file);
  add_record_options(passwords, *options);
  common(passwords);
  bind(passwords, &run_set_passwords);

  CLI::App* models = app.add_subcommand("models", "List the model codes with their names");
  models->add_flag("--json", options->json, "Print one JSON document");
  // run_models takes only the flag and not the whole options object, so `bind` does not fit its
  // signature.
  models->callback([&run, options] { run = [options] { return run_models(options->json); }; });

  CLI::App* data = app.add_subcommand("read-data", "Read a device's data block and rows");
  mac_option(data);
  common(data);
  bind(data, &run_read_data);

  add_record_commands(app, run, options);
}

// Every command added to `app`; `run` receives the chosen command's action,
// which works with `station`.
void add_commands(CLI::App& app, std::function<int()>& run, station::Station& station) {
  add_file_commands(app, run);
  add_device_commands(app, run, station);
  add_help_command(app, run);
}

}  // namespace

// The order of the steps matters: the settings of `app` come before the commands, the words are
// looked over before CLI11 parses them, and the key base is set before the action runs. Returns
// the action's own status, or EXIT_USAGE when the command line or the key base is at fault.
int run_command_line(int argc, char** argv) {
  // A file-size limit must fail the write with EFBIG, which the tool reports
  // and cleans up after, not end the process.
  platform::survive_file_size_limit();
  CLI::App app{"kavesh-cli: check environment files and write them into Orvix device servers", "kavesh-cli"};
  use_folded_help(app);
  app.set_version_flag("--version", kavesh::program_name_and_version("kavesh-cli"));
  app.require_subcommand(1);
  // Lets options of the program stand behind the command, as in `info FILE --key-base-file K`.
  // Subcommands take this setting over when they are created, so it has to be made before
  // add_commands.
  app.fallthrough();
  app.failure_message(failure_text);
  // The optional tells an option that was not given from one given with an empty value.
  std::optional<std::string> key_base_hex;
  std::string key_base_file;
  auto* key_base_option = app.add_option(
      "--key-base", key_base_hex,
      "Key base as 28 hex digits (overrides the environment variable KAVESH_KEY_BASE); visible to other users, "
      "prefer --key-base-file");
  // The parser refuses both sources at once, so neither has to win silently.
  app.add_option("--key-base-file", key_base_file, "File whose first line is the key base (28 hex digits)")
      ->excludes(key_base_option);

  // The command line's station: its device library is the one every
  // command uses; its settings last as long as the command.
  station::MemorySettings settings;
  // Declared after its settings and before `run`: locals are destroyed in reverse, so the closures
  // that point to the station go first.
  station::Station station(settings);
  // Stays empty until the callback of the chosen command fills it during the parse.
  std::function<int()> run;
  add_commands(app, run, station);

  // Without a command the list of commands is the most useful answer; a
  // misspelt command or option is named with the nearest.
  const WordsRead read = read_words(app, argc, argv);
  // This comes before app.parse, whose own message would otherwise be the first to report a
  // misspelt word.
  if (!read.error.empty()) return std::cerr << "kavesh-cli: " << read.error << "\n", EXIT_USAGE;
  // The help shown belongs to the command the words reached, not necessarily to the whole program.
  // It goes to standard error with a usage status, so a script does not take it for a result.
  if (lacks_its_command(*read.command) && !read.asks_itself) return std::cerr << help_of(*read.command), EXIT_USAGE;

  try {
    // Fills the options, applies the validators and then runs the chosen command's callback, which
    // sets `run`.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help and --version by throwing, with code 0; exit() prints the text
    // that fits and returns the code. Its many nonzero codes, such as 106 for a missing option,
    // all become EXIT_USAGE.
    const int status = app.exit(e);
    return status == 0 ? EXIT_OK : EXIT_USAGE;
  }
  // From here on the process holds the key base, and later passwords.
  platform::forbid_core_dumps();
  // Follows the ban on core dumps, so that the key base is read only once a crash can no longer
  // leave it in a dump, and precedes `run`, so that every action finds it configured.
  const std::string key_error = configure_key_base_from(key_base_hex, key_base_file);
  if (!key_error.empty()) {
    std::cerr << "kavesh-cli: " << key_error << "\n";
    return EXIT_USAGE;
  }
  // The test is needed because calling an empty std::function throws.
  return run ? run() : EXIT_USAGE;
}

}  // namespace kavesh::cli
