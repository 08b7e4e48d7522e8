#pragma once
// The record of every write for a production line's traceability: one line
// per device and attempt appended to a file, JSON Lines, or CSV when the
// file's name ends in .csv. Never a password or a key.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace kavesh::cli {

struct ReportLine {
  std::string file;         // the environment file written
  std::string file_sha256;  // of the whole file
  std::string mac;
  std::string address;
  int product = 0;
  std::string values;  // the per-device values set, "name=value" separated by "; "
  int result = 0;
  int error = 0;
  std::string message;
  std::optional<bool> verified;  // none: not asked
  int attempt = 1;
  long long duration_ms = 0;
};

class WriteReport {
 public:
  // Opens `path` for appending; false with the reason. Found before anything
  // is sent, so that no write goes unrecorded.
  bool open(const std::string& path, std::string& error);
  bool active() const { return file_ != nullptr; }
  // Adds the line with the time (UTC, ISO 8601), this host's name and the
  // operator ($USER); false when it could not be written.
  bool add(const ReportLine& line);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  bool csv_ = false;
};

}  // namespace kavesh::cli
