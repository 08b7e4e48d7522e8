/*
 * Maps each setting name to a registry key and value name, then reads or writes it as a string
 * under the current user. Reading falls back to the caller's default when the value is absent, is
 * not a plain string or cannot be read. Keys are opened for each call, so nothing is held between
 * calls.
 */
#include "win32/registry_settings.h"

#include <windows.h>

#include <vector>

#include "win32/wide.h"

namespace kavesh::win32 {
namespace {

constexpr const wchar_t* APPLICATION_KEY = L"Software\\VarnelSystems\\kavesh";

struct Place {
  std::wstring key;    // below the application's key
  std::wstring value;  // the value's name
};

// Only the first slash divides: "A/B/C" is value "B/C" of key A. Without a slash the value sits in
// the application's own key.
Place place_of(const std::string& setting) {
  const std::size_t slash = setting.find('/');
  if (slash == std::string::npos) return {APPLICATION_KEY, wide(setting)};
  return {std::wstring(APPLICATION_KEY) + L"\\" + wide(setting.substr(0, slash)), wide(setting.substr(slash + 1))};
}

}  // namespace

std::string RegistrySettings::value(const std::string& key, const std::string& fallback) const {
  const Place place = place_of(key);
  DWORD type = 0, size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, place.key.c_str(), place.value.c_str(), RRF_RT_REG_SZ, &type, nullptr, &size) !=
      ERROR_SUCCESS)
    return fallback;
  // The first call gives the size in bytes: 10 bytes make 5 characters, plus one spare zero.
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, place.key.c_str(), place.value.c_str(), RRF_RT_REG_SZ, &type, text.data(),
                   &size) != ERROR_SUCCESS)
    return fallback;
  return narrow(text.data());
}

void RegistrySettings::set_value(const std::string& key, const std::string& value) {
  const Place place = place_of(key);
  const std::wstring text = wide(value);
  HKEY handle = nullptr;
  // Creates the key if it is absent; on failure the setting stays unwritten and the caller is not
  // told.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, place.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return;
  // The size is in bytes and includes the terminator: "abc" takes 8.
  RegSetValueExW(handle, place.value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

}  // namespace kavesh::win32
