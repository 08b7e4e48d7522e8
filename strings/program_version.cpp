/*
 * Returns KAVESH_VERSION, which the build must define, alone or after a program's name.
 */
#include "strings/program_version.h"

namespace kavesh {

const char* program_version() { return KAVESH_VERSION; }

std::string program_name_and_version(const char* program) {
  return std::string(program) + ' ' + program_version();
}

}  // namespace kavesh
