#pragma once
// The device library's seven operations. Each returns 1, or -1 with a code in
// `err_out`: a library code (ERR_...), a positive system error number, or a
// resolver code. One operation at a time in the process.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "envdata/env_reader.h"
#include "protocol/device_table.h"
#include "protocol/discovery.h"
#include "protocol/error_codes.h"

namespace kavesh {

// A password slot: 0 or 4 to 8 characters, zero-filled to ten bytes.
using PasswordBuffer = std::array<std::uint8_t, 10>;

// The result of the last data read.
struct DeviceDataArea {
  Blob blob;
  std::int32_t table49_count;
  Table49 table49;
  std::int32_t table51_count;
  Table51 table51;
};

const DeviceDataArea& device_data_area();
void clear_device_data_area();

// The password rule: none or empty gives ten zero bytes, 4 to 8 characters
// are copied, any other length is refused.
std::optional<PasswordBuffer> password_buffer(const char* password);

int StoreDeviceRecord(const DeviceId& target, const char* password, int port, int& err_out);
int ReadDeviceData(const DeviceId& target, int port, int& err_out);
int WritePasswords(const DeviceId& target, const char* password, const char* second_password, int port,
                   int& err_out);
int WriteFactoryDefaults(const DeviceId& target, int model_code, int port, int& err_out);
int SendEnvironmentData(int list_kind, const DeviceId& target, int product_code, const std::uint8_t* data,
                        int data_length, int port, int& err_out);

}  // namespace kavesh
