#pragma once
// The station's settings in QSettings, per user: on Linux
// ~/.config/VarnelSystems/kavesh.conf, under the section "ENV".

#include <QSettings>
#include <QString>

#include "station/station.h"

namespace kavesh {

class QtStationSettings : public station::Settings {
 public:
  std::string value(const std::string& key, const std::string& fallback) const override;
  void set_value(const std::string& key, const std::string& value) override;

 private:
  mutable QSettings settings_;
};

// A setting as the dialog shows it, and back.
QString setting_text(const station::Settings& settings, const char* key, const char* fallback = "");
void set_setting_text(station::Settings& settings, const char* key, const QString& value);

}  // namespace kavesh
