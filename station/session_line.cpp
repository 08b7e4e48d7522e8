// The operator session's Line mode: the hands-free line on the station's
// worker, its verdicts shown large as they come, with a sound each.
#include <cstdio>
#include <memory>

#include "kavesh/product_models.h"
#include "station/messages.h"
#include "station/operator_session.h"
#include "station/session_rows.h"

namespace kavesh::station {
namespace {

// The list keeps a shift's devices; the oldest go past this many.
constexpr std::size_t LINE_ROWS_KEPT = 10000;

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

}  // namespace

void OperatorSession::start_line(const std::string& path) {
  if (busy()) return;
  if (path.empty()) return warn(StringId::open_file_first);
  // The steps after this one read station_.file(), so the file must be open before them. The
  // record is checked before the operator is asked about addresses, and a problem with it ends the
  // start with no job made.
  if (!open_or_report(path)) return;
  if (const std::string problem = station_.record_problem(); !problem.empty()) {
    note(problem);
    return fail(fill_text(text(StringId::nothing_written), {problem}));
  }
  LineSettings settings;
  bool same_address = false;
  if (!line_addresses_chosen(settings, same_address)) return;
  start_line_job(settings, same_address);
}

// A file that gives one fixed address would give it to every device of the
// line: each gets its own from a first one (the pool), or the same one when
// the operator says so knowingly.
bool OperatorSession::line_addresses_chosen(LineSettings& settings, bool& same_address) {
  // A file without a fixed address needs no question: settings and same_address keep the caller's
  // defaults.
  const std::string address = address_given(station_.file()->block());
  if (address.empty()) return true;
  AddressQuestion question =
      fixed_address_question(fill_text(text(StringId::line_address_question), {address}), address);
  // Asks again until the operator cancels, accepts the same address or types a usable first one.
  // False means cancelled, and no line starts.
  for (;;) {
    const AddressChoice choice = prompts_.choose_addresses(question);
    if (choice.kind == AddressChoice::Kind::cancel) return false;
    if (choice.kind == AddressChoice::Kind::same) return same_address = true;
    production::ValueSetting pool;
    std::string error;
    if (production::parse_value_setting("ip=" + trimmed_text(choice.first) + "+", pool, error) && pool.counting) {
      settings.settings = {pool};
      return true;
    }
    prompts_.tell(fill_text(text(StringId::first_address_refused), {printable_text(choice.first), "1"}),
                  Notice::warning);
    // The next question offers what was just typed, so a slip can be corrected instead of typed
    // anew.
    question.proposed_first = choice.first;
  }
}

void OperatorSession::start_line_job(const LineSettings& settings, bool same_address) {
  const std::string product(model_name(station_.file()->product_code));
  // A fresh board drops the rows and the verdict of an earlier line before the new labels go in.
  board_ = LineBoard{};
  board_.title = fill_text(text(StringId::line_watching), {product, file_name_of(station_.file_path())});
  board_.verdict = text(StringId::line_waiting);
  board_.counts = line_counts_text({}, language_);
  board_.stop = text(StringId::line_stop);
  board_.retry_failed = text(StringId::line_retry_failed);
  board_.columns = {text(StringId::column_verdict), text(StringId::column_mac), text(StringId::column_address),
                    text(StringId::column_seconds), text(StringId::column_message)};
  // Cleared before the worker starts, so a request left from an earlier line does not set off a
  // retry in this one.
  retry_failed_ = false;
  note(board_.title);
  // Shared by the worker, which fills in the end and its reason, and by the job's done step, which
  // reads them after the worker has finished. The shared pointer keeps the pair alive after this
  // function returns.
  auto ended = std::make_shared<std::pair<LineEnd, std::string>>(LineEnd::stopped, std::string());
  SessionJob job = job_of(StringId::none, 0, [this, ended] { line_ended(ended->first, ended->second); });
  job.text = board_.title;
  // This mark is what retry_failed() looks for; without it the request would be ignored.
  job.line = true;
  // The hooks are called from the worker, while the board and the view belong to the interface
  // thread. They therefore post their work, and capture the verdict, counts or text by value
  // because the reference may be gone when the posted work runs.
  LineHooks hooks{
      .verdict = [this](const LineVerdict& v) { post([this, v] { line_verdict(v); }); },
      .counts =
          [this](const LineCounts& counts) {
            post([this, counts] {
              board_.counts = line_counts_text(counts, language_);
              show_board();
            });
          },
      .record_said = [this](const std::string& said) { post([this, said] { note(said); }); },
      .retry_failed = &retry_failed_};
  // Settings and hooks are copied into the work, as this function returns while the line still
  // runs. retry_failed_ is reached by pointer, so it must outlive the job; it is atomic because
  // both threads use it.
  start_job(std::move(job), [this, settings, same_address, hooks, ended](DeviceLibrary& library,
                                                                        std::atomic<bool>& stop) {
    ended->first = run_line(station_, library, settings, same_address, stop, hooks, ended->second);
  });
}

void OperatorSession::retry_failed() {
  // Just raises the flag that the running line was given through its hooks; no new job starts.
  // Without a line in flight it does nothing.
  if (job_ && job_->line) retry_failed_ = true;
}

// Runs on the interface thread, posted by the verdict hook. The large verdict, the new row and the
// log line are built from the same texts, so they agree.
void OperatorSession::line_verdict(const LineVerdict& v) {
  board_.any = true;
  ++board_.given;
  board_.kind = v.verdict;
  board_.verdict = verdict_text(v.verdict, language_);
  board_.reason = v.reason(language_);
  board_.device = mac_label(v.mac) + "  " + v.address;
  // Newest first, so the row dropped at the limit is the oldest. board_.given goes on counting
  // past the rows kept.
  board_.rows.insert(board_.rows.begin(), {mac_label(v.mac), v.address, board_.verdict, board_.reason,
                                           seconds_text(v.seconds), v.verdict});
  if (board_.rows.size() > LINE_ROWS_KEPT) board_.rows.pop_back();
  note(board_.device + ": " + board_.verdict + " - " + board_.reason);
  view_.sound(v.verdict);
  show_board();
}

void OperatorSession::show_board() {
  // Worked out anew at each showing, so a board shown after a cancel says that the line is
  // stopping; with no job it is false.
  board_.stopping = job_ && job_->cancelling;
  view_.show_line(board_);
}

void OperatorSession::line_ended(LineEnd end, const std::string& why) {
  const std::string said = fill_text(text(StringId::line_ended), {line_end_text(end, why, language_)});
  note(said + " (" + board_.counts + ")");
  // These three ends are also reported as failures; the others are just noted in the log with the
  // last counts.
  if (end == LineEnd::pool_exhausted || end == LineEnd::record_failed || end == LineEnd::not_started) fail(said);
}

}  // namespace kavesh::station
