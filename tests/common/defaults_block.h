#pragma once
// A model's factory defaults as an environment block, with a comment and a
// first password, the way a device or a file would hold them.

#include <memory>
#include <string_view>
#include <vector>

#include "kavesh/env_writer.h"
#include "kavesh/model_defaults.h"

namespace kavesh::test {

inline std::vector<std::uint8_t> defaults_block(int model, std::string_view comment = "",
                                                std::string_view password = "") {
  auto record = std::make_unique<EnvRecord>();
  apply_model_defaults(model, false, *record);
  std::copy(comment.begin(), comment.end(), record->comment.begin());
  std::copy(password.begin(), password.end(), record->password_1.begin());
  std::vector<std::uint8_t> block(env_writer_max_block());
  block.resize(encode_env_record(*record, {}, block));
  return block;
}

}  // namespace kavesh::test
