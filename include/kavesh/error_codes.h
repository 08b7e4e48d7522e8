#pragma once
// The library's own error codes. Positive numbers are the platform's error
// numbers passed through; resolver codes are small negative numbers above -100.

#include <cstdint>

namespace kavesh {

// Each code once, with its value; the list below walks them all (the
// string table's test checks that every code has its words).
#define KAVESH_ERROR_CODES(X)                                                                                \
  X(ERR_PASSWORD_MISMATCH, -100)                                                                             \
  X(ERR_NO_RESPONSE, -200)                                                                                   \
  X(ERR_LOCAL_IP, -300)                                                                                      \
  X(ERR_MACRO_SYNTAX, -400)                                                                                  \
  X(ERR_IO_ADDRESS, -500)                                                                                    \
  X(ERR_LOCAL_PORT_DUPLICATE, -600)                                                                          \
  X(ERR_LOCAL_PORT_23, -601)                                                                                 \
  X(ERR_MODBUS_PORT, -602)                                                                                   \
  X(ERR_LOCAL_PORT_80, -603)                                                                                 \
  X(ERR_LOCAL_PORT_50005, -604)                                                                              \
  X(ERR_LOCAL_PORT_50006, -605)                                                                              \
  X(ERR_PRODUCT_MISMATCH, -700)                                                                              \
  X(ERR_UNKNOWN_RESPONSE, -800)                                                                              \
  X(ERR_NO_DEVICE, -900)                                                                                     \
  X(ERR_NO_INTERFACE, -903)                                                                                  \
  X(ERR_DEVICE_RESULT_4, -904)                                                                               \
  X(ERR_PASSWORD_LENGTH, -905)                                                                               \
  X(ERR_DEVICE_RESULT_5, -906)                                                                               \
  X(ERR_DEVICE_RESULT_1, -907)                                                                               \
  X(ERR_DATA_TOO_LONG, -908)                                                                                 \
  /* The device's answer came from another address or port than the one it was found at; it is not taken  \
     (another host could send it), search again. */                                                          \
  X(ERR_ANSWER_FROM_ELSEWHERE, -909)                                                                         \
  /* The device's data block did not read whole. */                                                         \
  X(ERR_DATA_UNREADABLE, -910)                                                                               \
  /* Another process of this host (network namespace) kept the devices' ports for longer than the wait     \
     allowed. */                                                                                             \
  X(ERR_PORTS_BUSY, -911)                                                                                    \
  /* Two hosts answered the last search with the device's hardware address (from different addresses):     \
     nothing is sent to it by that address. */                                                               \
  X(ERR_AMBIGUOUS_DEVICE, -912)                                                                              \
  /* The device answered a password write with success, but the environment in its answer says otherwise   \
     about the password in force. */                                                                         \
  X(ERR_PASSWORDS_NOT_IN_FORCE, -913)                                                                        \
  /* No key base is in force (a malformed KAVESH_KEY_BASE in a program that configured none): nothing is     \
     sent or deciphered. */                                                                                  \
  X(ERR_KEY_BASE, -914)

#define KAVESH_ERROR_ENUMERATOR(name, value) name = (value),
enum : std::int32_t { KAVESH_ERROR_CODES(KAVESH_ERROR_ENUMERATOR) };
#undef KAVESH_ERROR_ENUMERATOR

#define KAVESH_ERROR_LISTED(name, value) name,
inline constexpr std::int32_t LIBRARY_ERROR_CODES[] = {KAVESH_ERROR_CODES(KAVESH_ERROR_LISTED)};
#undef KAVESH_ERROR_LISTED

}  // namespace kavesh
