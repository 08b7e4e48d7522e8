#pragma once
// The version every program says (--version, the About box) and the record
// keeps with each event. One translation unit holds it, so that a build of
// another version (the installer's upgrade test) recompiles that unit alone.

#include <string>

namespace kavesh {

const char* program_version();

// "NAME VERSION", as --version prints it.
std::string program_name_and_version(const char* program);

}  // namespace kavesh
