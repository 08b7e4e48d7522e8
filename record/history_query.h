#pragma once
// The questions a line asks of a record, answered alike by the station's
// database and the plant's.

#include <functional>
#include <string>
#include <vector>

#include "record/event.h"

namespace kavesh::record {

// Takes the events of an answer one at a time, as they are read; false when
// it wants no more (its reader has gone), which ends the reading early
// without an error.
using EventSink = std::function<bool(const Event&)>;

// A sink that keeps every event in `out`, for answers short enough to hold.
inline EventSink collect_into(std::vector<Event>& out) {
  out.clear();
  return [&out](const Event& e) { return out.push_back(e), true; };
}

struct HistoryQuery {
  std::string mac;      // 00:1a:2b:00:00:05, or empty for every device
  std::string station;  // empty for every station
  std::string since;    // normalised time (event.h): events at or after it
  std::string until;    // events before it
  bool failed_only = false;  // only what failed (a planned write's outcome is not a failure)
  int last = 0;  // only the newest so many (0: all); the answer stays oldest first
};

// The filter and order of the query, with `mark(k)` writing the k-th
// parameter's placeholder (from 1) as the store's SQL spells it; the
// parameters, in order, are added to `params`. Only fixed text is put in
// the SQL: every value goes as a parameter.
template <typename Mark>
std::string history_clauses(const HistoryQuery& q, Mark mark, std::vector<std::string>& params) {
  std::string where;
  const auto join = [&](const char* condition) {
    where += where.empty() ? " WHERE " : " AND ";
    where += condition;
  };
  const auto add = [&](const char* condition, const std::string& value) {
    params.push_back(value);
    join(condition);
    where += mark(params.size());
  };
  if (!q.mac.empty()) add("mac = ", q.mac);
  if (!q.station.empty()) add("station = ", q.station);
  if (!q.since.empty()) add("time >= ", q.since);
  if (!q.until.empty()) add("time < ", q.until);
  if (q.failed_only) join("result < 0");
  if (q.last <= 0) return where + " ORDER BY time, id";
  params.push_back(std::to_string(q.last));
  return where + " ORDER BY time DESC, id DESC LIMIT " + mark(params.size());
}

}  // namespace kavesh::record
