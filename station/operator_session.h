#pragma once
// The operator's session: everything a dialog does for its operator, once
// for every face. It opens and checks the file, searches, asks before a
// write and refuses what must not be sent, runs one job at a time on the
// station's worker and counts it as it goes, keeps the table's rows and
// their outcomes, and says everything in the operator's language. A face
// gives it its two ports and a way to post work to its interface thread,
// and calls it from that thread only; the worker never waits for the face.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kavesh/net.h"
#include "station/operator_ports.h"
#include "station/session_job.h"
#include "station/station.h"
#include "strings/string_table.h"

namespace kavesh::station {

// What the search boxes held, as the operator typed them.
struct SearchForm {
  bool by_address = false;
  std::string host;
  std::string port;
  std::string interface_address;  // dotted; empty: every adapter
};

// The boxes as the operator left them, with the defaults of a first start.
struct RememberedForm {
  SearchForm search;
  bool verify = true;
  std::string path;
};

// A line of the adapter chooser: its label and the address searched through
// (empty for the first line, every adapter).
struct AdapterChoice {
  std::string label;
  std::string address;
};

class OperatorSession {
 public:
  OperatorSession(Settings& settings, OperatorPrompts& prompts, OperatorView& view, PostToInterface post,
                  Language language);
  // Stops the job in flight and waits for the worker: work it posted and
  // that has not run yet does nothing then.
  ~OperatorSession();
  OperatorSession(const OperatorSession&) = delete;
  OperatorSession& operator=(const OperatorSession&) = delete;

  Language language() const { return language_; }
  // A text of the table in the session's language (the face's labels).
  std::string text(StringId id) const;
  // The settings, safe to use from the interface thread while a job runs.
  Settings& settings() { return station_.settings(); }
  Station& station() { return station_; }

  // Start-up: the remembered boxes and the adapters the search may use.
  RememberedForm remembered() const;
  std::vector<AdapterChoice> adapters() const;
  // The boxes are kept for the next start (on a search and on closing).
  void keep(const SearchForm& form, bool verify);

  // The commands. `path` is what the path box holds; `rows` are indices into
  // rows(), the devices the operator selected.
  void open(const std::string& path);
  void drop(const std::vector<std::string>& paths);
  void convert(const std::string& path);
  void search(const SearchForm& form);
  void write(const std::string& path, const std::vector<std::size_t>& rows, bool verify);
  void details(const std::vector<std::size_t>& rows);
  void back_up(const std::vector<std::size_t>& rows);
  void save_log();
  // Cancel in the progress window: the job stops within a second. In Line
  // mode, Stop: the line ends once the devices in flight are done.
  void cancel();
  // Line mode: each device of the file's product plugged in is written,
  // verified and recorded once, as kavesh-cli line does it.
  void start_line(const std::string& path);
  // The devices that failed are written once more while they stay.
  void retry_failed();
  // The operator asks to close: false when they said no. With a job in
  // flight the job is stopped and the window closes once it has ended.
  bool close();
  // The progress clock, every 100 ms while the progress window shows.
  void tick();

  bool busy() const { return job_ != nullptr; }
  const std::vector<DeviceRow>& rows() const { return rows_; }

  // The progress window's clock, in ticks of this length.
  static constexpr int TICK_MS = 100;

 private:
  void start_job(SessionJob job, std::function<void(DeviceLibrary&, std::atomic<bool>&)> work);
  SessionJob job_of(StringId what, int seconds, std::function<void()> done) const;
  void job_ended();
  void post(std::function<void()> work);
  void show_progress();

  std::vector<FileFilter> file_filters() const;
  bool open_or_report(const std::string& path);
  void show_search_result(const SearchFound& found, const SearchRequest& request);
  void replace_rows(bool answered, bool by_address);
  void refresh_rows(const std::vector<MacAddress>& macs);
  void set_status(const MacAddress& mac, const std::string& status, bool failed);
  std::vector<DeviceSummary> devices_of(const std::vector<std::size_t>& rows) const;
  bool one_device(const std::vector<std::size_t>& rows, DeviceSummary& device);
  void show_details_of(const DeviceSummary& device);

  bool refuse_other_products(const std::vector<DeviceSummary>& devices, const std::string& file_name);
  bool plans_fit(const std::vector<DeviceSummary>& devices, const std::vector<production::ValueSetting>& values,
                 std::string* error = nullptr);
  bool addresses_chosen(std::vector<DeviceSummary>& devices, std::vector<production::ValueSetting>& values);
  void start_write(const std::vector<DeviceSummary>& devices, std::vector<production::ValueSetting> values,
                   bool verify);
  WriteHooks write_hooks();
  void device_written(const DeviceSummary& device);
  void device_done(const DeviceSummary& device, const Attempt& attempt);
  void write_ended(const WriteBatch& batch);
  std::string problem_of(const Attempt& attempt) const;

  AddressQuestion fixed_address_question(const std::string& text, const std::string& address) const;
  bool line_addresses_chosen(LineSettings& settings, bool& same_address);
  void start_line_job(const LineSettings& settings, bool same_address);
  void line_verdict(const LineVerdict& verdict);
  void line_ended(LineEnd end, const std::string& why);
  void show_board();

  void note(const std::string& line);
  void warn(StringId id);
  void fail(const std::string& text);
  std::string now_text() const;

  Station station_;
  OperatorPrompts& prompts_;
  OperatorView& view_;
  PostToInterface post_;
  Language language_;
  // Posted work holds the token: once the session is gone it does nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  const std::weak_ptr<int> alive_token_ = alive_;
  std::vector<DeviceRow> rows_;
  std::unique_ptr<SessionJob> job_;
  LineBoard board_;
  std::atomic<bool> retry_failed_{false};
  bool close_when_done_ = false;
};

}  // namespace kavesh::station
