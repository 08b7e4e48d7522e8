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

}  // namespace kavesh::cli
