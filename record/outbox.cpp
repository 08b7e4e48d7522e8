#include "record/outbox.h"

#include <algorithm>
#include <set>
#include <vector>

namespace kavesh::record {
namespace {

// Events per transaction: a push that is cut off loses one batch's work,
// never an event.
constexpr std::size_t EVENTS_PER_BATCH = 10000;

// Pushes `events`; a batch the server refuses is halved until the events it
// refuses are found alone and set aside. False when the push must stop.
bool push_batch(LocalRecord& local, PlantRecord& plant, const std::vector<Event>& events, PushOutcome& outcome) {
  PushCounts counts;
  std::vector<RefusedEvent> refused;
  switch (plant.push(events, counts, refused, outcome.error)) {
    case PushResult::failed:
      return false;
    case PushResult::taken: {
      std::set<std::string> set_aside;
      for (const RefusedEvent& r : refused) set_aside.insert(r.id);
      std::vector<std::string> ids;
      for (const Event& e : events)
        if (!set_aside.contains(e.id)) ids.push_back(e.id);
      if (!local.taken(ids, outcome.error)) return false;
      outcome.added += counts.added;
      outcome.present += counts.present;
      if (refused.empty()) return true;
      break;
    }
    case PushResult::refused:
      if (events.size() > 1) {
        outcome.error.clear();
        const auto half = events.begin() + static_cast<std::ptrdiff_t>(events.size() / 2);
        return push_batch(local, plant, {events.begin(), half}, outcome) &&
               push_batch(local, plant, {half, events.end()}, outcome);
      }
      refused.push_back({events.front().id, outcome.error});
      break;
  }
  outcome.error.clear();
  outcome.refused += static_cast<std::int64_t>(refused.size());
  return local.hold(refused, outcome.error);
}

void count_what_is_left(LocalRecord& local, PushOutcome& outcome) {
  std::string count_error;
  outcome.waiting = local.waiting_count(count_error);
  outcome.held = local.held_count(count_error);
  if (outcome.error.empty() && (outcome.waiting < 0 || outcome.held < 0)) outcome.error = count_error;
}

}  // namespace

PushOutcome push_waiting(LocalRecord& local, PlantRecord& plant) {
  PushOutcome outcome;
  std::vector<Event> batch;
  while (local.waiting(EVENTS_PER_BATCH, batch, outcome.error) && !batch.empty())
    if (!push_batch(local, plant, batch, outcome)) break;
  count_what_is_left(local, outcome);
  return outcome;
}

PushOutcome push_to_plant(LocalRecord& local, const PlantAddress& address,
                          std::chrono::steady_clock::time_point deadline) {
  PlantRecord plant;
  plant.set_deadline(deadline);
  PushOutcome outcome;
  if (plant.connect(address.url, address.password_file, outcome.error)) return push_waiting(local, plant);
  count_what_is_left(local, outcome);
  return outcome;
}

}  // namespace kavesh::record
