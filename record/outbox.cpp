#include "record/outbox.h"

#include <vector>

namespace kavesh::record {
namespace {

// Events per transaction: a push that is cut off loses one batch's work,
// never an event.
constexpr std::size_t EVENTS_PER_BATCH = 10000;

}  // namespace

PushOutcome push_waiting(LocalRecord& local, PlantRecord& plant) {
  PushOutcome outcome;
  std::vector<Event> batch;
  while (local.waiting(EVENTS_PER_BATCH, batch, outcome.error) && !batch.empty()) {
    if (!plant.push(batch, outcome.error)) break;
    std::vector<std::string> ids;
    ids.reserve(batch.size());
    for (const Event& e : batch) ids.push_back(e.id);
    if (!local.taken(ids, outcome.error)) break;
    outcome.pushed += static_cast<std::int64_t>(batch.size());
  }
  std::string count_error;
  outcome.waiting = local.waiting_count(count_error);
  if (outcome.error.empty() && outcome.waiting < 0) outcome.error = count_error;
  return outcome;
}

PushOutcome push_to_plant(LocalRecord& local, const PlantAddress& address) {
  PlantRecord plant;
  PushOutcome outcome;
  if (plant.connect(address.url, address.password_file, outcome.error)) return push_waiting(local, plant);
  std::string count_error;
  outcome.waiting = local.waiting_count(count_error);
  return outcome;
}

}  // namespace kavesh::record
