#pragma once
// Where a command's outcome goes: one JSON document on standard output, or
// text on standard output and messages on standard error.

#include <nlohmann/json.hpp>
#include <string>

namespace kavesh::cli {

class Output {
 public:
  explicit Output(bool json) : json_(json) {}
  // A success: the document with "result": 1, or the text.
  void succeed(const nlohmann::json& doc, const std::string& text) const;
  // A failure: the document (which carries "message") with "result": -1, or
  // its message on standard error.
  void fail(const nlohmann::json& doc) const;

 private:
  bool json_;
};

// Texts from devices and files may hold any bytes; invalid UTF-8 is replaced.
std::string to_json_text(const nlohmann::json& doc);

// The command's exit status once standard output is flushed and closed: an
// output cut short (a full disk, a closed pipe, a write error) fails the
// command, said on standard error (but for a closed pipe, whose reader
// has gone), so that no script takes a cut document for a whole one.
int status_after_output(int status);

}  // namespace kavesh::cli
