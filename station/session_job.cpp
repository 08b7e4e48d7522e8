/*
 * Keeps the counts of a running job and turns them, with the clock, into what a progress window
 * shows. count_done() takes in a device's last attempt, and progress() reads the counters without
 * changing them. A job of more than one device fills its bar by devices, another by time against
 * its expected seconds. search_and_count() is separate: it runs a search and may follow it with a
 * second, wider one.
 */
#include "station/session_job.h"

#include <algorithm>
#include <cstdio>

#include "kavesh/error_codes.h"
#include "station/messages.h"

namespace kavesh::station {
namespace {

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

void SessionJob::count_done(const Attempt& last) {
  ++finished;
  // A device can finish without count_written() having been called for it; raising written keeps
  // it from falling behind finished. Outcomes other than the three tested below count as finished
  // alone.
  written = std::max(written, finished);
  const Outcome outcome = outcome_of(last);
  if (outcome == Outcome::verified) ++verified;
  if (outcome == Outcome::failed || outcome == Outcome::not_sent) ++failed;
}

ProgressState SessionJob::progress(std::uint32_t now_ms, Language language) const {
  ProgressState state;
  // Cancelling wins over verifying, and the job's own text shows when neither holds.
  const StringId phase = cancelling ? StringId::cancelling : verifying ? StringId::verifying : StringId::none;
  state.text = phase != StringId::none ? std::string(string_text(phase, language)) : text;
  state.can_cancel = can_cancel;
  state.cancelling = cancelling;
  // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFF00 to
  // 0x00000100 is 512 ms.
  const std::uint32_t elapsed_ms = now_ms - started_ms;
  if (total > 1) {
    const double rate = static_cast<double>(finished) * 1000.0 / std::max<std::uint32_t>(elapsed_ms, 1);
    state.detail = fill_text(string_text(StringId::write_progress, language),
                             {std::to_string(written), std::to_string(total), std::to_string(verified),
                              std::to_string(failed), one_decimal(rate)});
    // With verification each device counts twice: once written, once checked.
    const std::size_t steps = verify ? written + finished : 2 * finished;
    // Two steps of 500 a device make 1000. With verification, 4 devices, 3 written and 1 finished
    // give 4 * 500 / 4 = 500.
    state.permille = static_cast<int>(steps * 500 / total);
    return state;
  }
  // At least one second, since the deadline divides below. With 5 seconds, 1500 ms gives 1500 *
  // 1000 / 5000 = 300, and past the deadline the bar stays at 1000.
  const int deadline_ms = std::max(seconds, 1) * 1000;
  state.detail = fill_text(string_text(StringId::single_progress, language),
                           {one_decimal(elapsed_ms / 1000.0), std::to_string(seconds)});
  state.permille = static_cast<int>(std::min<std::uint32_t>(elapsed_ms, static_cast<std::uint32_t>(deadline_ms)) *
                                    1000 / static_cast<std::uint32_t>(deadline_ms));
  return state;
}

SearchFound search_and_count(DeviceLibrary& library, const SearchRequest& request, const std::atomic<bool>& stop) {
  SearchFound found;
  found.outcome = search(library, request);
  // Devices that answer tell the operator that the line works and the
  // device named is missing, which the no-response text does not.
  if (request.host && !found.outcome.succeeded() && found.outcome.error == ERR_NO_RESPONSE && !stop)
    found.answered = devices_answering(library, request.port);
  return found;
}

}  // namespace kavesh::station
