// kavesh-cli: the scriptable command line of the tool.
#include <CLI/CLI.hpp>
#include <csignal>
#include <functional>
#include <iostream>
#include <optional>

#include "cli/device_commands.h"
#include "cli/file_commands.h"
#include "cli/messages.h"
#include "envdata/key_base.h"

int main(int argc, char** argv) {
  using namespace kavesh;
  // A file-size limit must fail the write with EFBIG, which the tool reports
  // and cleans up after, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"kavesh-cli: check environment files and write them into Orvix device servers"};
  app.require_subcommand(1);
  app.fallthrough();
  std::optional<std::string> key_base_hex;
  app.add_option("--key-base", key_base_hex,
                 "Key base as 28 hex digits (overrides the environment variable KAVESH_KEY_BASE)");

  std::function<int()> run;
  cli::add_file_commands(app, run);
  cli::add_device_commands(app, run);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? cli::EXIT_OK : cli::EXIT_USAGE;
  }
  const std::string key_error =
      key_base_hex ? configure_key_base(std::string_view(*key_base_hex)) : configure_key_base();
  if (!key_error.empty()) {
    std::cerr << "kavesh-cli: " << key_error << "\n";
    return cli::EXIT_USAGE;
  }
  return run ? run() : cli::EXIT_USAGE;
}
