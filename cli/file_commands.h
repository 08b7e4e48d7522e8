#pragma once
// The commands that work on environment files: info, dump, convert, and
// defaults (a model's factory defaults written out as a file).

#include <string>

namespace kavesh::cli {

struct FileOptions {
  std::string path;
  std::string output;
  bool json = false;
  int model = 0;
  std::string comment;
};

int run_info(const FileOptions& o);
int run_dump(const FileOptions& o);
int run_convert(const FileOptions& o);
int run_defaults(const FileOptions& o);

}  // namespace kavesh::cli
