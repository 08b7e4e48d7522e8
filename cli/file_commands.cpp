/*
 * Reads environment files to describe, dump or encipher them, and writes a model's factory
 * defaults as a new one. Each command builds one Output from its JSON flag and sends its single
 * success or failure through it. The three that take an input file load it with read_or_report,
 * which has already reported a refusal when it returns null, so they just return EXIT_FAILED. The
 * two that write check the output's name before touching the disk. An unsuitable output name or
 * unknown model ends in EXIT_USAGE, a failed read or write in EXIT_FAILED.
 */
#include "cli/file_commands.h"

#include <iostream>
#include <memory>

#include "cli/messages.h"
#include "cli/output.h"
#include "production/record_view.h"
#include "strings/string_table.h"
#include "kavesh/env_file.h"
#include "kavesh/env_reader.h"
#include "kavesh/env_writer.h"
#include "kavesh/model_defaults.h"
#include "kavesh/product_models.h"
#include "kavesh/clock.h"
#include "kavesh/files.h"
#include "kavesh/system_error.h"

namespace kavesh::cli {
namespace {

using nlohmann::json;
using namespace production;

// Reads a file as the dialog does; on a refusal reports it and returns null.
std::unique_ptr<EnvFile> read_or_report(const std::string& path, Output& out) {
  // The reader leaves its result and any system error in the EnvFile itself, so the object must
  // still exist when the failure is put together below.
  auto file = std::make_unique<EnvFile>();
  if (read_env_file(path, *file) == ENV_FILE_OK) return file;
  json failure = {{"file_result", file->result}, {"message", reader_message(*file, path)}};
  // The system's error code is added only for this result; for the other refusals the key is
  // absent.
  if (file->result == ENV_FILE_SYSTEM_ERROR) failure["system_error"] = file->system_error;
  out.fail(failure);
  return nullptr;
}

std::string version_text(const EnvFile& f) {
  return std::to_string(f.version[0]) + "." + std::to_string(f.version[1]) + "." + std::to_string(f.version[2]);
}

}  // namespace

// The JSON document is built first and the text form takes the program type, model and stamp back
// out of it, so the two forms agree on those values.
int run_info(const FileOptions& o) {
  Output out(o.json);
  const auto file = read_or_report(o.path, out);
  if (!file) return EXIT_FAILED;
  const json doc = {{"program_type", std::string(1, static_cast<char>(file->program_type))},
                    {"version", file->version},
                    {"product_code", file->product_code},
                    {"model", model_name(file->product_code)},
                    {"stamp", field_text({reinterpret_cast<const std::uint8_t*>(file->stamp.data()), file->stamp.size()})},
                    {"data_length", file->data_length}};
  out.succeed(doc, "File:         " + quoted_text(o.path) +
                       "\nProgram type: " + doc["program_type"].get<std::string>() +
                       "\nVersion:      " + version_text(*file) + "\nProduct:      " +
                       std::to_string(file->product_code) + " (" + doc["model"].get<std::string>() + ")" +
                       "\nStamp:        " + doc["stamp"].get<std::string>() + "\nData length:  " +
                       std::to_string(file->data_length) + " bytes\n");
  return EXIT_OK;
}

// Shows the block twice: item by item as stored, and as the record that parsing it fills in.
int run_dump(const FileOptions& o) {
  Output out(o.json);
  const auto file = read_or_report(o.path, out);
  if (!file) return EXIT_FAILED;
  // The block is parsed into a scratch record made for this call, whose target() is what the
  // parser writes through; the summaries below read that record.
  auto scratch = std::make_unique<ScratchEnvTarget>();
  // A result other than 1 does not fail the command: the items are still listed, and the JSON says
  // environment_parsed false.
  const int parsed = parse_env_block(file->block(), scratch->target());
  const json items = json::parse(item_list_json(file->block()));
  const json record = json::parse(record_summary_json(scratch->record));
  out.succeed({{"items", items}, {"record", record}, {"environment_parsed", parsed == 1}},
              item_list_text(file->block()) + "\n" + record_summary_text(scratch->record));
  return EXIT_OK;
}

namespace {

// The dialog's rule: the name ends in "bin" (or "kfg"), in either case.
bool has_ending(const std::string& path, const std::string& ending) {
  // Without this check a path shorter than the ending would make the unsigned subtraction below
  // wrap, and substr would throw.
  if (path.size() < ending.size()) return false;
  std::string tail = path.substr(path.size() - ending.size());
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of a non-ASCII name can be. Only the path is lowered, so `ending` must be given in lower
  // case.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ending;
}

// No dot is asked for, so "unit.BIN" and "unitbin" both pass; the output check below does want the
// dot.
bool has_bin_ending(const std::string& path) { return has_ending(path, "bin"); }

// A file written in one form must not carry the other's name, and a
// conversion must not replace its own input.
std::string output_name_problem(const std::string& output, bool kfg_form, const std::string& input = {}) {
  // The files are compared, not just the spelling of their names. `input` stays empty for a
  // command that has no input file.
  if (!input.empty() && platform::same_file(input, output))
    return "the output " + quoted_text(output) + " is the input file; give another name";
  if (kfg_form && !has_ending(output, ".kfg"))
    return "the output of this command is a .kfg file: " + quoted_text(output);
  // Reached with kfg_form only when the name already ends in .kfg, so this refusal concerns
  // commands that may write either form.
  if (!has_ending(output, ".kfg") && !has_ending(output, ".bin"))
    return "the output must end in .kfg (enciphered) or .bin (a bare block): " + quoted_text(output);
  // An empty text means the name is acceptable; callers test for that.
  return {};
}

void report_write_failure(const Output& out, const std::string& target, int error) {
  out.fail({{"output", target},
            {"system_error", error},
            {"message", "cannot write " + quoted_text(target) + ": " + file_problem(error)}});
}

}  // namespace

// The input's name is checked before it is opened, and the output's name before anything is
// written, so a refusal leaves the disk as it was.
int run_convert(const FileOptions& o) {
  Output out(o.json);
  if (o.path.empty()) return out.fail({{"message", text_of(StringId::open_file_first)}}), EXIT_FAILED;
  if (!has_bin_ending(o.path)) return out.fail({{"message", text_of(StringId::not_a_bin_file)}}), EXIT_FAILED;
  const auto file = read_or_report(o.path, out);
  if (!file) return EXIT_FAILED;
  // The name derived from the input goes through the same check as one given by the user.
  const std::string target = o.output.empty() ? kfg_name_for(o.path) : o.output;
  if (const std::string problem = output_name_problem(target, true, o.path); !problem.empty())
    return out.fail({{"message", problem}}), EXIT_USAGE;
  if (const int error = write_kfg_file(target, *file, platform::local_time_now()); error != 0) {
    report_write_failure(out, target, error);
    return EXIT_FAILED;
  }
  const std::string message = "Wrote " + quoted_text(target) + ", the enciphered form of " + quoted_text(o.path) + ".";
  out.succeed({{"output", target}, {"message", message}}, message + "\n");
  return EXIT_OK;
}

// A model's factory defaults as an environment file: .kfg when the name ends
// so, a bare .bin block otherwise.
int run_defaults(const FileOptions& o) {
  Output out(o.json);
  if (const std::string problem = output_name_problem(o.output, false); !problem.empty())
    return out.fail({{"message", problem}}), EXIT_USAGE;
  // The record, and the file below, are made on the heap, as everywhere else here.
  auto record = std::make_unique<EnvRecord>();
  // Zero means the model code is unknown; the command stops before any file is made.
  if (apply_model_defaults(o.model, false, *record) == 0) {
    out.fail({{"message", "unknown model code " + std::to_string(o.model)}});
    return EXIT_USAGE;
  }
  // Copies no more than the record's field holds: a longer comment is cut at the field's size. It
  // comes after the defaults, so they cannot overwrite it.
  std::copy_n(o.comment.begin(), std::min(o.comment.size(), record->comment.size()), record->comment.begin());
  const bool compact = code_is(record->product_id, Product::wmt);
  // The long form is asked for only when the product is wmt and its record has has_wlan at 1;
  // other products get neither flag.
  const WriterOptions options = {.long_form = compact && record->has_wlan == 1, .compact = compact};
  auto file = std::make_unique<EnvFile>();
  // The encoder fills the data and returns its length, which has to be stored with it before the
  // file is written or reported.
  file->data_length = static_cast<std::uint32_t>(encode_env_record(*record, options, file->data));
  file->product_code = static_cast<std::uint8_t>(record->product_id);
  const bool kfg = has_ending(o.output, ".kfg");
  // The name was checked above, so anything but .kfg is .bin here. The .kfg writer takes the whole
  // EnvFile and the time, the other only the bytes of the block.
  const int error = kfg ? write_kfg_file(o.output, *file, platform::local_time_now())
                        : platform::write_file_replacing(o.output, file->block());
  if (error != 0) {
    report_write_failure(out, o.output, error);
    return EXIT_FAILED;
  }
  out.succeed({{"output", o.output}, {"product_code", file->product_code},
               {"data_length", file->data_length}},
              "Wrote the defaults of " + std::string(model_name(record->product_id)) + " to " +
                  quoted_text(o.output) + "\n");
  return EXIT_OK;
}

}  // namespace kavesh::cli
