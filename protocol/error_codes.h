#pragma once
// The library's own error codes. Positive numbers are the platform's error
// numbers passed through; resolver codes are small negative numbers above -100.

#include <cstdint>

namespace kavesh {

enum : std::int32_t {
  ERR_PASSWORD_MISMATCH = -100,
  ERR_NO_RESPONSE = -200,
  ERR_LOCAL_IP = -300,
  ERR_MACRO_SYNTAX = -400,
  ERR_IO_ADDRESS = -500,
  ERR_LOCAL_PORT_DUPLICATE = -600,
  ERR_LOCAL_PORT_23 = -601,
  ERR_MODBUS_PORT = -602,
  ERR_LOCAL_PORT_80 = -603,
  ERR_LOCAL_PORT_50005 = -604,
  ERR_LOCAL_PORT_50006 = -605,
  ERR_PRODUCT_MISMATCH = -700,
  ERR_UNKNOWN_RESPONSE = -800,
  ERR_NO_DEVICE = -900,
  ERR_NO_INTERFACE = -903,
  ERR_DEVICE_RESULT_4 = -904,
  ERR_PASSWORD_LENGTH = -905,
  ERR_DEVICE_RESULT_5 = -906,
  ERR_DEVICE_RESULT_1 = -907,
  ERR_DATA_TOO_LONG = -908,
  // The device's answer came from another address or port than the one it
  // was found at; it is not taken (another host could send it), search again.
  ERR_ANSWER_FROM_ELSEWHERE = -909,
  // The device's data block did not read whole.
  ERR_DATA_UNREADABLE = -910,
  // Another process of this host (network namespace) kept the devices' ports
  // for longer than the wait allowed.
  ERR_PORTS_BUSY = -911,
  // Two hosts answered the last search with the device's hardware address
  // (from different addresses): nothing is sent to it by that address.
  ERR_AMBIGUOUS_DEVICE = -912,
  // The device answered a password write with success, but the environment
  // in its answer says otherwise about the password in force.
  ERR_PASSWORDS_NOT_IN_FORCE = -913,
};

}  // namespace kavesh
