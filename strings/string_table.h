#pragma once
// The operator's texts, in English and Korean, by string id (101 to
// LAST_STRING_ID, but for the ids kept free below).
// The dialog and the command line both take their messages from here.

#include <string>
#include <string_view>

namespace kavesh {

enum class Language { english, korean };

// The string ids of the table.
enum class StringId : int {
  none = 0,
  about = 101,
  title = 102,
  sockets_failed = 103,
  no_response = 104,
  password_mismatch = 105,
  bad_local_address = 106,
  bad_macro = 107,
  bad_io_address = 108,
  local_ports_duplicated = 109,
  local_port_23 = 110,
  local_port_modbus = 111,
  local_port_80 = 112,
  local_port_50005 = 113,
  local_port_50006 = 114,
  product_mismatch = 115,
  unknown_response = 116,
  value_117 = 117,
  value_118 = 118,
  value_119 = 119,
  file_group = 120,
  product_caption = 121,
  open_file = 122,
  bin_to_kfg = 123,
  search = 124,
  search_all = 125,
  search_by_address = 126,
  address_label = 127,
  port_label = 128,
  results_group = 129,
  write = 130,
  confirm_exit = 131,
  searching = 132,
  wrong_file_size = 133,
  crc_error = 134,
  unknown_program = 135,
  unreadable_environment = 136,
  unknown_file_type = 137,
  open_file_first = 138,
  select_product = 139,
  write_done = 140,
  not_a_bin_file = 141,
  no_device_found = 142,
  write_failed = 143,
  confirm_write = 144,
  no_product_information = 145,
  data_too_large = 146,
  local_interface = 147,
  all_interfaces = 148,
  devices_left_out = 149,
  passwords_written = 150,
  writing_into = 151,
  about_title = 152,
  about_version = 153,
  about_purpose = 154,
  details = 155,
  back_up = 156,
  verify_after_write = 157,
  verify_differs = 158,
  verify_no_answer = 159,
  confirm_write_many = 160,
  write_results = 161,
  column_device = 162,
  column_result = 163,
  column_message = 164,
  result_written = 165,
  result_failed = 166,
  backup_kept = 167,
  backup_no_block = 168,
  backup_unreadable = 169,
  backup_too_long = 170,
  backup_not_read_back = 171,
  details_title = 172,
  result_verified = 173,
  devices_count = 174,
  result_answer_lost = 175,
  product_refused = 176,
  port_refused = 177,
  host_refused = 178,
  column_mac = 179,
  column_address = 180,
  column_model = 181,
  column_comment = 182,
  column_firmware = 183,
  column_adapter = 184,
  column_status = 185,
  filter_placeholder = 186,
  activity_log = 187,
  save_log = 188,
  cancel = 189,
  verifying = 190,
  batch_progress = 191,
  single_progress = 192,
  summary_verified = 193,
  summary_written = 194,
  summary_failed = 195,
  summary_not_sent = 196,
  result_not_sent = 197,
  failures_only = 198,
  confirm_file = 199,
  confirm_devices = 200,
  confirm_more = 201,
  file_filter = 202,
  ambiguous_status = 203,
  log_search = 204,
  log_opened = 205,
  log_files = 206,
  log_saved = 207,
  recorded_heading = 208,
  result_already_held = 209,
  result_not_confirmed = 210,
  passwords_unconfirmed = 211,
  device_not_among = 212,
  host_not_among = 213,
  address_question = 214,
  first_address = 215,
  count_addresses = 216,
  same_address = 217,
  first_address_refused = 218,
  nothing_written = 219,
  cancelling = 220,
  closing_after_job = 221,
  write_progress = 222,
  log_not_saved = 223,
  drop_refused = 224,
  close = 225,
  ok = 226,
  recorded_done = 227,
  recorded_unknown = 228,
  recorded_failed = 229,
  recorded_verified = 230,
  recorded_not_verified = 231,
  password_hint = 232,
  searching_again = 233,
  converted = 234,
  not_sent_stopped = 235,
  not_sent_record = 236,
  result_unknown = 237,
  unknown_problem = 238,
  summary_unknown = 239,
};

inline constexpr int FIRST_STRING_ID = static_cast<int>(StringId::about);
inline constexpr int LAST_STRING_ID = static_cast<int>(StringId::summary_unknown);

// The text of a string id, or an empty text for an id without one.
std::string_view string_text(StringId id, Language language = Language::english);

// The string of a file reader result 1 to 5 (wrong_file_size to unknown_file_type), else none.
StringId reader_result_string(int result);

// The string of a library error code (no_response to unknown_response, data_too_large), else none.
StringId error_string(int code);

// Words for the library's codes that have no string of their own, shown
// as "[code] text"; empty for any other code.
std::string_view library_code_text(int code, Language language = Language::english);


}  // namespace kavesh
