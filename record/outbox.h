#pragma once
// The way events reach the plant: always kept by the station first, then
// pushed from its outbox, so that a plant's record that cannot be reached
// loses nothing and an event pushed twice lands once.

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
  std::int64_t pushed = 0;   // events the plant's record took in this push
  std::int64_t waiting = 0;  // events still waiting after it
  std::string error;         // why the push stopped; empty when none waits
};

// Pushes every waiting event, oldest first, a batch per transaction.
PushOutcome push_waiting(LocalRecord& local, PlantRecord& plant);
// Connects to the plant's record and pushes.
PushOutcome push_to_plant(LocalRecord& local, const PlantAddress& plant);

}  // namespace kavesh::record
