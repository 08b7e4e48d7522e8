// kavesh-cli: the scriptable command line of the tool.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>

#include "cli/command_line.h"
#include "cli/help.h"
#include "cli/messages.h"
#include "cli/secrets.h"
#include "kavesh/process.h"
#include "station/station.h"

int main(int argc, char** argv) {
  using namespace kavesh;
  // A file-size limit must fail the write with EFBIG, which the tool reports
  // and cleans up after, not end the process.
  platform::survive_file_size_limit();
  CLI::App app{"kavesh-cli: check environment files and write them into Orvix device servers", "kavesh-cli"};
  cli::use_folded_help(app);
  app.set_version_flag("--version", "kavesh-cli " KAVESH_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  std::optional<std::string> key_base_hex;
  std::string key_base_file;
  auto* key_base_option = app.add_option(
      "--key-base", key_base_hex,
      "Key base as 28 hex digits (overrides the environment variable KAVESH_KEY_BASE); visible to other users, "
      "prefer --key-base-file");
  app.add_option("--key-base-file", key_base_file, "File whose first line is the key base (28 hex digits)")
      ->excludes(key_base_option);

  // The command line's station: its device library is the one every
  // command uses; its settings last as long as the command.
  station::MemorySettings settings;
  station::Station station(settings);
  std::function<int()> run;
  cli::add_commands(app, run, station.library());

  // Without a command the list of commands is the most useful answer; a
  // misspelt one is named with the nearest.
  const auto word = cli::command_word(argc, argv, {"--key-base", "--key-base-file"});
  if (!word) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool asks_itself = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
      return a == "--help" || a == "-h" || a == "--version";
    });
    if (!asks_itself) return std::cerr << app.help(), cli::EXIT_USAGE;
  } else if (!cli::is_command(app, *word)) {
    cli::say_unknown_command(app, *word);
    return cli::EXIT_USAGE;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? cli::EXIT_OK : cli::EXIT_USAGE;
  }
  // From here on the process holds the key base, and later passwords.
  platform::forbid_core_dumps();
  const std::string key_error = cli::configure_key_base_from(key_base_hex, key_base_file);
  if (!key_error.empty()) {
    std::cerr << "kavesh-cli: " << key_error << "\n";
    return cli::EXIT_USAGE;
  }
  return run ? run() : cli::EXIT_USAGE;
}
