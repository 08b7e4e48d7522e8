#pragma once
// Secrets for the commands: passwords and the key base, from files (a
// readable regular file, "-" for standard input, /dev/null for the empty
// secret) or typed at a terminal without echo. Never from the command line,
// never printed, wiped when they go.

#include <optional>
#include <string>

#include "kavesh/secret_buffer.h"

namespace kavesh::cli {

// The most a secret file may hold: a password has at most 8 characters and a
// key base 28 hex digits; a longer file is not such a file.
inline constexpr std::size_t SECRET_FILE_LIMIT = 256;

// The first line of a secret file. None, with the reason in `error`, for a
// file that is not a readable regular file (a directory, a FIFO, a device
// other than /dev/null), standard input that cannot be read (closed, a
// folder), or more than SECRET_FILE_LIMIT bytes.
std::optional<SecretBuffer> read_secret_file(const std::string& file, std::string& error);

// A device's password from `file`: /dev/null gives none; anything else must
// hold one on its first line. None, with the reason in `error`, for a file
// that cannot be read, an empty one (an input that lost its text must not
// pass for "no password") or a password a device cannot hold.
std::optional<SecretBuffer> read_password_file(const std::string& file, std::string& error);

// A password from `file` when one is given; else, on a terminal, what the
// operator types after `prompt` (nothing typed: none, when `none_typed` is
// allowed); else none. None, with the reason in `error`, when the file or
// what was typed cannot be used.
enum class TypedNone { allowed, refused };
std::optional<SecretBuffer> read_password(const std::string& file, const std::string& prompt, TypedNone none_typed,
                                          std::string& error);

// Puts the key base in force from --key-base-file, or --key-base (with a
// warning on standard error: the command line is visible to other users),
// or the environment or the build setting. An error text, or empty.
std::string configure_key_base_from(const std::optional<std::string>& hex, const std::string& file);

// Asks a yes/no question on the terminal; true only for an answer starting with y.
bool confirm(const std::string& question);

bool on_terminal();

}  // namespace kavesh::cli
