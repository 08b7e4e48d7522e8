#pragma once
// Environment variables set or removed for a test, on either system, and
// the variable that names the user's data folder there.

#include <cstdlib>
#include <optional>
#include <string>

namespace kavesh::test {

#ifdef _WIN32
inline constexpr const char* DATA_FOLDER_VARIABLE = "LOCALAPPDATA";
#else
inline constexpr const char* DATA_FOLDER_VARIABLE = "XDG_DATA_HOME";
#endif

inline void set_variable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

inline void unset_variable(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes the variable there
#else
  unsetenv(name);
#endif
}

// A variable set while the object lives, as it was again afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    set_variable(name, value.c_str());
  }
  ~ScopedVariable() {
    if (before_) set_variable(name_, before_->c_str());
    else unset_variable(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

}  // namespace kavesh::test
