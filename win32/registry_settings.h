#pragma once
// The station's settings in the registry, per user:
// HKEY_CURRENT_USER\Software\VarnelSystems\kavesh, a key per section ("ENV"),
// a string value per setting. A setting "ENV/PATH" is value "PATH" of key ENV.

#include <string>

#include "station/station.h"

namespace kavesh::win32 {

class RegistrySettings : public station::Settings {
 public:
  std::string value(const std::string& key, const std::string& fallback) const override;
  void set_value(const std::string& key, const std::string& value) override;
};

}  // namespace kavesh::win32
