#include "cli/write_report.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/output.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/system_error.h"

namespace kavesh::cli {
namespace {

constexpr const char* CSV_HEADER =
    "time,host,operator,file,file_sha256,mac,address,product,values,result,error,message,verified,attempt,"
    "duration_ms\n";

std::string utc_now() {
  const std::tm utc = platform::utc_time_now();
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A CSV cell: quoted when it holds a separator, a quote or a line end.
std::string csv_cell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

bool has_csv_ending(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
}

}  // namespace

bool WriteReport::open(const std::string& path, std::string& error) {
  file_.reset(std::fopen(path.c_str(), "a"));
  if (!file_) return error = "cannot write the report " + path + ": " + platform::format_system_error(errno), false;
  csv_ = has_csv_ending(path);
  std::fseek(file_.get(), 0, SEEK_END);
  if (csv_ && std::ftell(file_.get()) == 0) std::fputs(CSV_HEADER, file_.get());
  return std::fflush(file_.get()) == 0;
}

bool WriteReport::add(const ReportLine& l) {
  if (!file_) return false;
  const std::string verified = l.verified ? (*l.verified ? "true" : "false") : "";
  std::string text;
  if (csv_) {
    const std::vector<std::string> cells = {utc_now(), platform::host_name(), platform::user_name(), l.file, l.file_sha256, l.mac,
                                            l.address, std::to_string(l.product), l.values, std::to_string(l.result),
                                            std::to_string(l.error), l.message, verified, std::to_string(l.attempt),
                                            std::to_string(l.duration_ms)};
    for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "," : "") + csv_cell(cells[i]);
  } else {
    nlohmann::json doc = {{"time", utc_now()},  {"host", platform::host_name()}, {"operator", platform::user_name()},
                          {"file", l.file},     {"file_sha256", l.file_sha256}, {"mac", l.mac},
                          {"address", l.address}, {"product", l.product},  {"values", l.values},
                          {"result", l.result}, {"error", l.error},        {"message", l.message},
                          {"verified", l.verified ? nlohmann::json(*l.verified) : nlohmann::json()},
                          {"attempt", l.attempt}, {"duration_ms", l.duration_ms}};
    text = to_json_text(doc);
  }
  text += "\n";
  return std::fputs(text.c_str(), file_.get()) >= 0 && std::fflush(file_.get()) == 0;
}

}  // namespace kavesh::cli
