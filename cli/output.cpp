#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "cli/messages.h"
#include "kavesh/system_error.h"

namespace kavesh::cli {

std::string to_json_text(const nlohmann::json& doc) {
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// "result" means the same in every command's document: 1 when the command
// did what it was asked (exit status 0), -1 when it did not.
std::string with_result(nlohmann::json doc, int result) {
  doc["result"] = result;
  return to_json_text(doc);
}

}  // namespace

int status_after_output(int status) {
  errno = 0;
  std::cout.flush();
  bool whole = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  int error = errno;
  if (std::fclose(stdout) != 0) {
    whole = false;
    if (error == 0) error = errno;
  }
  if (whole) return status;
  if (error != EPIPE) {
    std::cerr << "kavesh-cli: standard output could not be written whole";
    if (error != 0) std::cerr << ": " << platform::system_error_text(error);
    std::cerr << "\n";
  }
  return status == EXIT_OK ? EXIT_FAILED : status;
}

void Output::succeed(const nlohmann::json& doc, const std::string& text) const {
  if (json_) std::cout << with_result(doc, 1) << "\n";
  else std::cout << text;
}

void Output::fail(const nlohmann::json& doc) const {
  if (json_) std::cout << with_result(doc, -1) << "\n";
  else std::cerr << "kavesh-cli: " << doc.value("message", std::string("failed")) << "\n";
}

}  // namespace kavesh::cli
