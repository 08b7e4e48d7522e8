#include "station/station.h"

#include <cerrno>
#include <memory>
#include <system_error>

#include "kavesh/product_models.h"

namespace kavesh::station {

std::string MemorySettings::value(const std::string& key, const std::string& fallback) const {
  const auto found = values_.find(key);
  return found == values_.end() ? fallback : found->second;
}

void MemorySettings::set_value(const std::string& key, const std::string& value) { values_[key] = value; }

Station::Station(Settings& settings) : settings_(settings) {}

Station::~Station() { wait(); }

int Station::start(Job job, std::function<void()> done) {
  if (busy_.exchange(true)) return EBUSY;
  if (worker_.joinable()) worker_.join();
  stop_ = false;
  try {
    worker_ = std::thread([this, job = std::move(job), done = std::move(done)] {
      job(library_, stop_);
      busy_ = false;
      if (done) done();
    });
  } catch (const std::system_error& e) {
    busy_ = false;
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  return 0;
}

void Station::wait() {
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void Station::note(const MacAddress& mac, const Attempt& last) {
  const std::lock_guard<std::mutex> hold(history_lock_);
  history_[mac] = {.when = std::time(nullptr),
                   .result = last.result,
                   .error = last.error,
                   .verified = last.verified,
                   .message = last.message()};
}

std::optional<DeviceHistory> Station::history(const MacAddress& mac) const {
  const std::lock_guard<std::mutex> hold(history_lock_);
  const auto found = history_.find(mac);
  if (found == history_.end()) return std::nullopt;
  return found->second;
}

std::string product_mismatch(const DeviceLibrary& library, const DeviceSummary& device, const EnvFile& file) {
  auto details = std::make_unique<DeviceDetails>();
  if (!library.details(device, *details) || details->env.product_id == file.product_code) return {};
  return "the device is a " + std::string(model_name(details->env.product_id)) + ", the file is for " +
         std::string(model_name(file.product_code));
}

}  // namespace kavesh::station
