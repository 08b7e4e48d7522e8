/*
 * Obtains passwords and key material from files, standard input or the terminal, and asks the
 * yes/no question before writes. Sources read as files share one path: read_limited fetches a
 * bounded number of bytes, first_line cuts out the secret, and the raw buffer is wiped once the
 * secret is in a SecretBuffer. Password functions add the station's password rules, which key
 * files skip. Failures come back as an empty optional with a reason in error, while an empty
 * SecretBuffer means that no password is given.
 */
#include "cli/secrets.h"

#include <cerrno>
#include <iostream>
#include <vector>

#include "cli/messages.h"
#include "kavesh/key_base.h"
#include "kavesh/device_summary.h"
#include "kavesh/files.h"
#include "kavesh/process.h"
#include "kavesh/system_error.h"
#include "station/checks.h"

namespace kavesh::cli {
namespace {

SecretBuffer read_line_without_echo() {
  std::string line;
  {
    // The block ends this object's life right after the read, so typing is visible again before
    // anything else is printed.
    const platform::TypingHidden hidden;
    std::getline(std::cin, line);
  }
  // The Enter that ended the line was not echoed, so the cursor still stands behind the prompt.
  std::cerr << "\n";
  SecretBuffer secret(line);
  wipe_bytes(line.data(), line.size());
  return secret;
}

// The first line of what was read, without its line end.
SecretBuffer first_line(const std::vector<char>& content) {
  // For "abc\r\n" the loop stops at 4 and the carriage return takes end back to 3, leaving "abc".
  // Without a line end the whole content counts, and empty content gives an empty secret.
  std::size_t end = 0;
  while (end < content.size() && content[end] != '\n') ++end;
  if (end > 0 && content[end - 1] == '\r') --end;
  return SecretBuffer(std::string_view(content.data(), end));
}

// Reads at most SECRET_FILE_LIMIT + 1 bytes, so that a longer source is told.
std::optional<std::vector<char>> read_limited(const std::string& file, std::string& error) {
  std::vector<char> content(SECRET_FILE_LIMIT + 1);
  std::size_t got = 0;
  if (file == "-") {
    if (const int code = platform::read_standard_input(std::span(reinterpret_cast<std::uint8_t*>(content.data()),
                                                                 content.size()),
                                                       got);
        code != 0) {
      wipe_bytes(content.data(), content.size());
      error = "standard input cannot be read: " + file_problem(code);
      return std::nullopt;
    }
  } else {
    platform::ReadOnlyFile in;
    if (const int code = in.open(file); code != 0) {
      error = quoted_text(file) + ": " + file_problem(code);
      return std::nullopt;
    }
    // A file longer than the buffer fills it, so got becomes SECRET_FILE_LIMIT + 1 and the check
    // below refuses it without reading the rest.
    got = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), content.size()));
    if (!in.read_at(0, std::span(reinterpret_cast<std::uint8_t*>(content.data()), got))) {
      error = quoted_text(file) + ": cannot be read";
      return std::nullopt;
    }
  }
  if (got > SECRET_FILE_LIMIT) {
    wipe_bytes(content.data(), content.size());
    error = quoted_text(file) + ": longer than " + std::to_string(SECRET_FILE_LIMIT) + " bytes; not a password or key file";
    return std::nullopt;
  }
  // Shrinking a vector does not reallocate and the return moves it, so no second copy of the
  // secret is left behind for the caller to wipe.
  content.resize(got);
  return content;
}

}  // namespace

bool on_terminal() {
  // Standard output is not asked about: prompts go to standard error, so a command with redirected
  // output can still ask.
  return platform::is_terminal(platform::StandardStream::input) && platform::is_terminal(platform::StandardStream::error);
}

std::optional<SecretBuffer> read_secret_file(const std::string& file, std::string& error) {
  // The conventional empty file is a device; every other device is refused.
  if (file == "/dev/null") return SecretBuffer();
  auto content = read_limited(file, error);
  if (!content) return std::nullopt;
  SecretBuffer secret = first_line(*content);
  wipe_bytes(content->data(), content->size());
  return secret;
}

std::optional<SecretBuffer> read_password_file(const std::string& file, std::string& error) {
  // Decided here because the check for an empty secret below would otherwise refuse the one name
  // that means "no password" on purpose.
  if (file == "/dev/null") return SecretBuffer();
  auto secret = read_secret_file(file, error);
  if (!secret) return std::nullopt;
  const std::string name = file == "-" ? "standard input" : quoted_text(file);
  if (secret->empty()) {
    error = name + " holds no password (/dev/null gives none)";
    return std::nullopt;
  }
  if (const std::string problem = station::password_problem(secret->view()); !problem.empty()) {
    // password_problem's text is the end of a sentence, which is why it is joined to a subject
    // here and in read_password.
    error = "the password in " + name + " " + problem;
    return std::nullopt;
  }
  return secret;
}

std::optional<SecretBuffer> read_password(const std::string& file, const std::string& prompt, TypedNone none_typed,
                                          std::string& error) {
  if (!file.empty()) return read_password_file(file, error);
  // Without a terminal nobody can be asked, and that is not an error: the result is an empty
  // password, even when none_typed is refused.
  if (!on_terminal()) return SecretBuffer();
  std::cerr << prompt << std::flush;
  SecretBuffer typed = read_line_without_echo();
  if (typed.empty() && none_typed == TypedNone::refused) return error = "no password was typed", std::nullopt;
  // An empty entry that got this far is allowed, so whatever the rules say about it is ignored.
  if (const std::string problem = station::password_problem(typed.view()); !typed.empty() && !problem.empty())
    return error = "the password typed " + problem, std::nullopt;
  return typed;
}

std::string configure_key_base_from(const std::optional<std::string>& hex, const std::string& file) {
  // The file wins over the hex value, and the default applies when neither is given. With both,
  // the hex value is not used and no warning appears.
  if (!file.empty()) {
    std::string error;
    const auto secret = read_secret_file(file, error);
    if (!secret) return "--key-base-file " + error;
    return configure_key_base(secret->view(), "--key-base-file");
  }
  if (hex) {
    std::cerr << "kavesh-cli: warning: --key-base is visible to other users of this machine (ps, /proc); "
                 "use --key-base-file\n";
    return configure_key_base(std::string_view(*hex));
  }
  return configure_key_base();
}

bool confirm(const std::string& question) {
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  // "y" and "Yes" agree; an empty line, end of input or a leading space counts as no.
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace kavesh::cli
