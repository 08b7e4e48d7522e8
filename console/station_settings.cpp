#include "console/station_settings.h"

namespace kavesh {

std::string QtStationSettings::value(const std::string& key, const std::string& fallback) const {
  return settings_.value(QString::fromStdString(key), QString::fromStdString(fallback)).toString().toStdString();
}

void QtStationSettings::set_value(const std::string& key, const std::string& value) {
  settings_.setValue(QString::fromStdString(key), QString::fromStdString(value));
}

QString setting_text(const station::Settings& settings, const char* key, const char* fallback) {
  return QString::fromStdString(settings.value(key, fallback));
}

void set_setting_text(station::Settings& settings, const char* key, const QString& value) {
  settings.set_value(key, value.toStdString());
}

}  // namespace kavesh
