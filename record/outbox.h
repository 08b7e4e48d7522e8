#pragma once
// The way events reach the plant: always kept by the station first, then
// pushed from its outbox, so that a plant's record that cannot be reached
// loses nothing and an event pushed twice lands once.

#include <chrono>
#include <cstdint>
#include <string>

#include "record/local_record.h"
#include "record/plant_record.h"

namespace kavesh::record {

// Where the plant's record is and how a station logs in to it.
struct PlantAddress {
  std::string url;            // postgresql://...; empty: the station keeps its record alone
  std::string password_file;  // empty: libpq's own password file, if any
};

struct PushOutcome {
  std::int64_t added = 0;    // events new to the plant's record in this push
  std::int64_t present = 0;  // events it held already, as they are
  std::int64_t refused = 0;  // events it would not take, set aside in this push
  std::int64_t waiting = 0;  // events still waiting after it
  std::int64_t held = 0;     // events set aside, this push's and earlier ones
  std::string error;         // why the push stopped; empty when none waits
};

// Pushes every waiting event, oldest first, a batch per transaction. An
// event the plant's record refuses is set aside with its reason, and the
// others go on.
PushOutcome push_waiting(LocalRecord& local, PlantRecord& plant);
// Connects to the plant's record and pushes, giving up the plant (the
// events wait) at `deadline`.
PushOutcome push_to_plant(LocalRecord& local, const PlantAddress& plant,
                          std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace kavesh::record
