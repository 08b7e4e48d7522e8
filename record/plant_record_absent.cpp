#include "record/plant_record.h"

// A build without a PostgreSQL client: the station keeps its record, and
// every step towards the plant's says why it cannot be taken.
namespace kavesh::record {
namespace {

bool no_client(std::string& error) {
  error = "this build of kavesh has no PostgreSQL client: push the station's record from a Linux station";
  return false;
}

}  // namespace

bool check_plant_url(const std::string&, std::string& error) { return no_client(error); }
std::string without_password(const std::string& text) { return text; }
PlantRecord::~PlantRecord() = default;
bool PlantRecord::connect(const std::string&, const std::string&, std::string& error) { return no_client(error); }
bool PlantRecord::init(std::string& error, int) { return no_client(error); }
int PlantRecord::schema_version(std::string& error) { return no_client(error), -1; }
bool PlantRecord::add_station(const std::string&, const std::string&, const std::string&, std::string& error) {
  return no_client(error);
}
PushResult PlantRecord::push(const std::vector<Event>&, PushCounts&, std::vector<RefusedEvent>&, std::string& error) {
  return no_client(error), PushResult::failed;
}
bool PlantRecord::history(const HistoryQuery&, const EventSink&, std::string& error) { return no_client(error); }
bool PlantRecord::link(PlantLink&, std::string& error) { return no_client(error); }

}  // namespace kavesh::record
