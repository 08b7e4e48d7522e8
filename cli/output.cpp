#include "cli/output.h"

#include <iostream>

namespace kavesh::cli {

std::string to_json_text(const nlohmann::json& doc) {
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Output::succeed(const nlohmann::json& doc, const std::string& text) const {
  if (json_) std::cout << to_json_text(doc) << "\n";
  else std::cout << text;
}

void Output::fail(const nlohmann::json& doc) const {
  if (json_) std::cout << to_json_text(doc) << "\n";
  else std::cerr << "kavesh-cli: " << doc.value("message", std::string("failed")) << "\n";
}

}  // namespace kavesh::cli
