#include "record/outbox.h"

#include <algorithm>
#include <set>
#include <vector>

namespace kavesh::record {
namespace {

// Events per transaction: a push that is cut off loses one batch's work,
// never an event.
constexpr std::size_t EVENTS_PER_BATCH = 10000;
// Events the plant took before they leave the outbox together: each
// removal touches pages all over the outbox's index, so fewer and larger
// ones cost much less. A push cut off before the removal sends them again,
// and the plant's record counts them present.
constexpr std::size_t TAKEN_PER_REMOVAL = 100000;
// A push reads the outbox and its events while it removes what the plant
// took: with SQLite's 2 MiB of cache it read the same pages from the system
// again and again, a million events' push spending most of its own time so.
constexpr int PUSH_PAGE_CACHE_KIB = 24 << 10;

// Pushes `events`; a batch the server refuses is halved until the events it
// refuses are found alone and set aside. False when the push must stop.
bool push_batch(LocalRecord& local, PlantRecord& plant, const std::vector<Event>& events, PushOutcome& outcome,
                std::vector<std::string>& taken) {
  PushCounts counts;
  std::vector<RefusedEvent> refused;
  switch (plant.push(events, counts, refused, outcome.error)) {
    case PushResult::failed:
      return false;
    case PushResult::taken: {
      std::set<std::string> set_aside;
      for (const RefusedEvent& r : refused) set_aside.insert(r.id);
      for (const Event& e : events)
        if (!set_aside.contains(e.id)) taken.push_back(e.id);
      outcome.added += counts.added;
      outcome.present += counts.present;
      if (refused.empty()) return true;
      break;
    }
    case PushResult::refused:
      if (events.size() > 1) {
        outcome.error.clear();
        const auto half = events.begin() + static_cast<std::ptrdiff_t>(events.size() / 2);
        return push_batch(local, plant, {events.begin(), half}, outcome, taken) &&
               push_batch(local, plant, {half, events.end()}, outcome, taken);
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
  local.set_page_cache(PUSH_PAGE_CACHE_KIB);
  std::vector<Event> batch;
  std::vector<std::string> taken;
  std::int64_t read_up_to = -1;
  // Taken events leave the outbox in the end whatever stopped the push.
  const auto remove_taken = [&] {
    std::string error;
    const bool removed = local.taken(taken, error);
    if (!removed && outcome.error.empty()) outcome.error = error;
    taken.clear();
    return removed;
  };
  while (local.waiting(EVENTS_PER_BATCH, batch, outcome.error, &read_up_to) && !batch.empty()) {
    if (!push_batch(local, plant, batch, outcome, taken)) break;
    if (taken.size() >= TAKEN_PER_REMOVAL && !remove_taken()) break;
  }
  remove_taken();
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
