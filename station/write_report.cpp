#include "station/write_report.h"

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "station/messages.h"
#include "kavesh/clock.h"
#include "kavesh/device_summary.h"
#include "kavesh/process.h"

namespace kavesh::station {
namespace {

constexpr const char* CSV_HEADER =
    "time,host,operator,write_id,step,file,file_sha256,mac,address,product,values,result,error,message,verified,"
    "attempt,duration_ms\n";

std::string utc_now() {
  const std::tm utc = platform::utc_time_now();
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool has_csv_ending(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string failure_text(const std::string& path, int code) {
  return "cannot write the report " + quoted_text(path) + ": " + file_problem(code);
}

std::string csv_line(const record::Event& l, const std::string& verified) {
  const auto number = [](long long n) { return std::to_string(n); };
  const std::string cells[] = {csv_cell(utc_now()),
                               csv_cell(platform::host_name()),
                               csv_cell(platform::user_name()),
                               csv_cell(l.attempt_id),
                               csv_cell(l.operation),
                               csv_cell(l.file),
                               csv_cell(l.file_sha256),
                               csv_cell(l.mac),
                               csv_cell(l.address_before),
                               number(l.product),
                               csv_cell(l.values),
                               number(l.result),
                               number(l.error),
                               csv_cell(l.message),
                               csv_cell(verified),
                               number(l.attempt),
                               number(l.duration_ms)};
  std::string text;
  for (const std::string& cell : cells) text += (&cell == cells ? "" : ",") + cell;
  return text;
}

std::string json_line(const record::Event& l) {
  const nlohmann::json doc = {{"time", utc_now()},
                              {"host", platform::host_name()},
                              {"operator", platform::user_name()},
                              {"write_id", l.attempt_id},
                              {"step", l.operation},
                              {"file", l.file},
                              {"file_sha256", l.file_sha256},
                              {"mac", l.mac},
                              {"address", l.address_before},
                              {"product", l.product},
                              {"values", l.values},
                              {"result", l.result},
                              {"error", l.error},
                              {"message", l.message},
                              {"verified", l.verified ? nlohmann::json(*l.verified) : nlohmann::json()},
                              {"attempt", l.attempt},
                              {"duration_ms", l.duration_ms}};
  // Texts from devices and files may hold any bytes; invalid UTF-8 is replaced.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool names_same_file(const std::string& a, const std::string& b) {
  if (platform::same_file(a, b)) return true;
  std::error_code first, second;
  const auto place_a = std::filesystem::weakly_canonical(a, first);
  const auto place_b = std::filesystem::weakly_canonical(b, second);
  return !first && !second && place_a == place_b;
}

bool WriteReport::open(const std::string& path, const std::vector<std::string>& inputs, std::string& error) {
  for (const std::string& input : inputs)
    if (!input.empty() && names_same_file(path, input))
      return error = "the report " + quoted_text(path) + " is " + quoted_text(input) +
                     ", which this command reads; name another file", false;
  if (const int code = file_.open(path); code != 0) return error = failure_text(path, code), false;
  path_ = path;
  csv_ = has_csv_ending(path);
  if (csv_ && file_.size() == 0)
    if (const int code = file_.append(bytes_of(CSV_HEADER)); code != 0) return error = failure_text(path, code), false;
  return true;
}

bool WriteReport::add(const record::Event& l) {
  if (in_memory_) return kept_.push_back(json_line(l) + "\n"), true;
  if (!file_.is_open()) return false;
  const std::string verified = l.verified ? (*l.verified ? "true" : "false") : "";
  const std::string text = (csv_ ? csv_line(l, verified) : json_line(l)) + "\n";
  if (const int code = file_.append(bytes_of(text)); code != 0) return error_ = failure_text(path_, code), false;
  return true;
}

std::string csv_cell(const std::string& text) {
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  const std::string shown = formula ? "'" + text : text;
  if (shown.find_first_of(",\"\r\n") == std::string::npos) return shown;
  std::string quoted = "\"";
  for (const char c : shown) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace kavesh::station
