/*
 * Looks up operator messages in fixed English and Korean tables and maps numeric results onto
 * them. A library code can go through error_string to get an id, which string_text turns into
 * words; a code without an id comes back as StringId::none, for which string_text gives an empty
 * view, and library_code_text then has words for some of those codes. A file reader result goes
 * through reader_result_string to string_text instead. The tables are constants and the functions
 * keep no state, so calls may come in any order and from several threads at once.
 */
#include "strings/string_table.h"

#include <algorithm>
#include <array>

#include "kavesh/error_codes.h"

namespace kavesh {
namespace {

// One message in both languages. The views only point at their text, so a row must be built from
// string literals or other storage that lasts as long as the program; a view of a temporary string
// would dangle. The rows of ENTRIES fill the members by position, and both texts have the same
// type: swapping them compiles and shows each language in place of the other.
struct Entry {
  StringId id;
  std::string_view english;
  std::string_view korean;
};

// The compiler joins neighbouring literals with nothing between them, so the space that ends the
// first one is needed to get "your PC". The \r\n pairs are part of the text and make its blank
// lines. This constant and the next must stand before ENTRIES, whose constexpr initializer copies
// the two views into the no_response row.
constexpr std::string_view NO_RESPONSE_EN =
    "No respone from the Orvix(s).\r\n\r\nPlease check the LAN cable and the setting of the firewall on your "
    "PC.\r\n\r\n\r\nThis program only works for the products with the prefixes such as \"XKA\", \"XKB\" or \"XKC\".";
// Worded and spaced on its own rather than line by line after the English: three \r\n in a row
// leave two blank lines here, where the English text has a single one after its first sentence.
// The prefixes XKA, XKB and XKC are spelled out in both texts, so a change to them has to be made
// twice.
constexpr std::string_view NO_RESPONSE_KO =
    "제품(Orvix)으로 부터 응답이 없습니다.\r\n\r\n\r\n랜케이블 연결상태와 PC 방화벽을 확인하세요.\r\n\r\n\r\n"
    "이 프로그램은 제품이름이 XKA, XKB, XKC로 시작하는 제품을 위한 설정 프로그램 입니다.";

// The size is written by hand: more than 196 rows fail to compile, while fewer leave rows at the
// end with id none and empty texts, so a lookup of none is empty either way. Of two rows with the
// same id, the first hides the other. The numbered places let each language pick its own word
// order: with %1 = 3 and %2 = 10, batch_progress reads "3 of 10 done" in English, while the Korean
// text begins with the 10. A translation must therefore keep the numbers of the places, not their
// sequence.
constexpr std::array<Entry, 196> ENTRIES = {{
    {StringId::about, "About(&A) Kavesh...", "Kavesh 정보(&A)..."},
    {StringId::title, "Kavesh v2.1B (2017.01.02)", "Kavesh v2.1B (2017.01.02)"},
    {StringId::sockets_failed, "Windows sockets initialization failed.", "Windows 소켓을 초기화하지 못했습니다."},
    {StringId::no_response, NO_RESPONSE_EN, NO_RESPONSE_KO},
    {StringId::password_mismatch, "Writing has failed.[password mismatch]",
     "비밀번호가 일치하지 않으므로 제품 설정 값을 변경할 수 없습니다."},
    {StringId::bad_local_address, "Writing has failed.[incorrect local IP address]",
     "제품 IP 주소 설정이 잘 못 되었습니다."},
    {StringId::bad_macro, "Writing has failed.[incorrect macro syntax]", "매크로 문법이 올바르지 않습니다."},
    {StringId::bad_io_address, "Writing has failed.[incorrect input and output port address]",
     "입력 포트와 출력 포트의 주소값이 올바르지 않습니다."},
    {StringId::local_ports_duplicated, "The Local Port numbers are duplicated.", "제품 로컬 포트가 중복 되었습니다."},
    {StringId::local_port_23, "The port number 23 is not available to Local Port.",
     "제품 로컬 포트로 23을 사용할 수 없습니다."},
    {StringId::local_port_modbus, "Local and Modbus/TCP Port numbers are duplicated.",
     "제품 로컬 포트와 Modbus/TCP 포트가 중복 되었습니다."},
    {StringId::local_port_80, "The port number 80 is not available to Local Port.",
     "제품 로컬 포트로 80을 사용할 수 없습니다."},
    {StringId::local_port_50005, "The port number 50005 is not available to Local Port.",
     "제품 로컬 포트로 50005을 사용할 수 없습니다."},
    {StringId::local_port_50006, "The port number 50006 is not available to Local Port.",
     "제품 로컬 포트로 50006을 사용할 수 없습니다."},
    {StringId::product_mismatch, "Writing has failed.[product ID mismatch]", "제품(Orvix) 아이디가 일치하지 않습니다."},
    {StringId::unknown_response, "Unknown response from the Orvix(s).",
     "제품(Orvix)으로부터 알 수 없는 응답을 수신했습니다."},
    {StringId::value_117, "2", "2"},
    {StringId::value_118, "1", "1"},
    {StringId::value_119, "2", "2"},
    {StringId::file_group, "Environment variable file", "환경변수 파일 선택"},
    {StringId::product_caption, "Product : ", "제품명 : "},
    {StringId::open_file, "Open file", "환경변수 파일열기"},
    {StringId::bin_to_kfg, "BIN 파일을 KFG으로 저장", "BIN 파일을 KFG으로 저장"},
    {StringId::search, "Search", "제품검색"},
    {StringId::search_all, "MAC address", "전체검색"},
    {StringId::search_by_address, "IP address", "IP 주소 검색"},
    {StringId::address_label, "IPv4 Address", "제품 IP 주소"},
    {StringId::port_label, "Port Number", "포트번호"},
    {StringId::results_group, "Search Results", "검색결과"},
    {StringId::write, "Write", "환경변수 저장"},
    {StringId::confirm_exit, "Are you sure to exit the program?", "프로그램을 종료하시겠습니까?"},
    {StringId::searching, "Searching for the Orvix(s)...", "제품을 검색 중 입니다..."},
    {StringId::wrong_file_size,
     "Wrong file size: the file is shorter than 4 bytes or than its own length says, or longer than 65535 bytes. "
     "A copy may have been cut off: take the file again from where it was saved.",
     "파일 크기가 잘 못 되었습니다. 파일이 4바이트 또는 파일에 적힌 길이보다 짧거나 65535바이트보다 깁니다. "
     "복사하다가 잘렸을 수 있으니 저장된 곳에서 파일을 다시 가져오세요."},
    {StringId::crc_error, "CRC error.", "CRC 에러 입니다."},
    {StringId::unknown_program, "Unknown program.", "알 수 없는 설정 프로그램입니다."},
    {StringId::unreadable_environment, "Fail to read environment variables.", "설정 값 분석 실패."},
    {StringId::unknown_file_type, "Unknown file type.", "알 수 없는 파일 종류 입니다."},
    {StringId::open_file_first, "Open environment variable file.", "환경변수 파일을 선택하세요."},
    {StringId::select_product, "Select product.", "Orvix를 선택하세요."},
    {StringId::write_done, "Writing the environment variables has been successfully completed.", "저장되었습니다."},
    {StringId::not_a_bin_file, "The file is not a BIN file type.", "선택한 파일은 확장자가 bin이 아닙니다."},
    {StringId::no_device_found, "There is no Orvix.", "검색결과가 없습니다."},
    {StringId::write_failed, "Writing has failed.", "환경변수가 저장 되지 않았습니다."},
    {StringId::confirm_write, "Are you sure to change environment variables?",
     "환경변수가 변경 됩니다.\r\n\r\n계속 하시겠습니까?"},
    {StringId::no_product_information, "The program can't find the product information.", "제품 정보가 없습니다."},
    {StringId::data_too_large, "Writing has failed.[the environment data is too large]",
     "환경변수 데이터가 너무 커서 저장할 수 없습니다."},
    {StringId::local_interface, "Local interface", "로컬 인터페이스"},
    {StringId::all_interfaces, "All interfaces", "모든 인터페이스"},
    {StringId::devices_left_out, "%1 more Orvix(s) answered than the list can show (%2); they are not listed.",
     "목록에 표시할 수 있는 수(%2)보다 %1대의 제품이 더 응답했습니다. 나머지 제품은 표시되지 않습니다."},
    {StringId::passwords_written, "The passwords have been written.", "비밀번호가 저장되었습니다."},
    {StringId::writing_into, "Writing into %1...", "%1에 저장하는 중입니다..."},
    {StringId::about_title, "About Kavesh", "Kavesh 정보"},
    {StringId::about_version, "Kavesh, version %1", "Kavesh, 버전 %1"},
    {StringId::about_purpose, "Writes prepared environments into Orvix serial-to-Ethernet device servers.",
     "준비된 환경변수를 Orvix 시리얼-이더넷 디바이스 서버에 저장합니다."},
    {StringId::details, "Details...", "상세 정보..."},
    {StringId::back_up, "Back up...", "백업..."},
    {StringId::verify_after_write, "Verify after write", "기록 후 확인"},
    {StringId::verify_differs, "The device does not hold what was written (items %1).",
     "제품이 가진 값이 기록한 값과 다릅니다 (항목 %1)."},
    {StringId::verify_no_answer, "The device did not answer the search that verifies the write.",
     "기록을 확인하는 검색에 제품이 응답하지 않았습니다."},
    {StringId::confirm_write_many, "Are you sure to change environment variables of %1 devices?",
     "제품 %1개의 환경변수를 변경하시겠습니까?"},
    {StringId::write_results, "Write results", "기록 결과"},
    {StringId::column_device, "Device", "제품"},
    {StringId::column_result, "Result", "결과"},
    {StringId::column_message, "Message", "내용"},
    {StringId::result_written, "Written", "기록됨"},
    {StringId::result_failed, "Failed", "실패"},
    {StringId::backup_kept, "The environment of %1 was kept in %2.", "%1의 환경변수를 %2에 저장했습니다."},
    {StringId::backup_no_block, "The device's answer carried no environment block.",
     "제품의 응답에 환경변수 블록이 없습니다."},
    {StringId::backup_unreadable, "The device's environment block cannot be read; a file of it would be refused.",
     "제품의 환경변수 블록을 읽을 수 없어 파일로 저장할 수 없습니다."},
    {StringId::backup_too_long, "The device's environment block is too long for a file.",
     "제품의 환경변수 블록이 파일에 담기에 너무 깁니다."},
    {StringId::backup_not_read_back, "The file written could not be read back as it was meant; it was removed.",
     "저장한 파일을 다시 읽어 확인하지 못해 삭제했습니다."},
    {StringId::details_title, "Device %1", "제품 %1"},
    {StringId::result_verified, "Written and verified", "기록 및 확인됨"},
    {StringId::devices_count, "%1 devices", "제품 %1개"},
    {StringId::result_answer_lost, "Written (answer lost), verified", "기록됨(응답 유실), 확인됨"},
    {StringId::product_refused, "%1 is a %2, the file %3 is for %4: nothing was written.",
     "%1은(는) %2 제품이고 파일 %3은(는) %4 제품용이므로 기록하지 않았습니다."},
    {StringId::port_refused, "Type the port as digits only, from 1 to 65535 (empty: the devices' own ports).",
     "포트는 1부터 65535까지의 숫자로만 입력하세요 (비워 두면 제품의 기본 포트)."},
    {StringId::host_refused, "Type a whole IP address such as 192.168.1.10, or a host name such as line-7.plant.",
     "192.168.1.10 같은 완전한 IP 주소나 line-7.plant 같은 호스트 이름을 입력하세요."},
    {StringId::column_mac, "Hardware address", "하드웨어 주소"},
    {StringId::column_address, "Address", "주소"},
    {StringId::column_model, "Model", "모델"},
    {StringId::column_comment, "Comment", "설명"},
    {StringId::column_firmware, "Firmware", "펌웨어"},
    {StringId::column_adapter, "Adapter", "어댑터"},
    {StringId::column_status, "Status", "상태"},
    {StringId::filter_placeholder, "Filter the list by any text", "아무 글자로나 목록 거르기"},
    {StringId::activity_log, "Activity log", "작업 기록"},
    {StringId::save_log, "Save log...", "기록 파일로 저장..."},
    {StringId::cancel, "Cancel", "취소"},
    {StringId::verifying, "Verifying...", "확인하는 중..."},
    {StringId::batch_progress, "%1 of %2 done, %3 failed, %4 devices/s", "%2개 중 %1개 완료, 실패 %3개, 초당 %4개"},
    {StringId::single_progress, "%1 s of %2 s", "%2초 중 %1초"},
    {StringId::summary_verified, "%1 written and verified", "%1개 기록 및 확인됨"},
    {StringId::summary_written, "%1 written", "%1개 기록됨"},
    {StringId::summary_failed, "%1 failed", "%1개 실패"},
    {StringId::summary_not_sent, "%1 not sent", "%1개 보내지 않음"},
    {StringId::result_not_sent, "Not sent", "보내지 않음"},
    {StringId::failures_only, "Failures only", "실패만 보기"},
    {StringId::confirm_file, "File: %1 (%2)", "파일: %1 (%2)"},
    {StringId::confirm_devices, "Devices (%1):", "제품 (%1개):"},
    {StringId::confirm_more, "... and %1 more", "... 외 %1개"},
    {StringId::file_filter, "Environment files", "환경변수 파일"},
    {StringId::ambiguous_status, "Two hosts answer with this address: %1 and %2",
     "두 호스트가 이 주소로 응답합니다: %1, %2"},
    {StringId::log_search, "Search: %1 device(s) found", "검색: 제품 %1개 찾음"},
    {StringId::log_opened, "Opened %1 (%2)", "%1 열기 (%2)"},
    {StringId::log_files, "Activity logs", "작업 기록 파일"},
    {StringId::log_saved, "The activity log was saved in %1.", "작업 기록을 %1에 저장했습니다."},
    {StringId::recorded_heading, "In the station's record (newest last):", "이 작업대의 이력 (마지막이 최근):"},
    {StringId::result_already_held, "Already held the file, verified", "이미 파일을 갖고 있음, 확인됨"},
    {StringId::result_not_confirmed,
     "Not confirmed: the write went unanswered, and the answer in the device's name may be another host's",
     "확인되지 않음: 기록에 응답이 없었고, 제품 이름으로 온 응답은 다른 호스트의 것일 수 있습니다"},
    {StringId::passwords_unconfirmed,
     "The passwords have been written, not confirmed: the device's answer cannot show which password is in force.",
     "비밀번호가 저장되었으나 확인되지 않았습니다. 장치의 응답으로는 어떤 비밀번호가 적용되었는지 알 수 없습니다."},
    {StringId::device_not_among, "No device %1 among the %2 that answered.",
     "응답한 제품 %2개 중에 %1 제품이 없습니다."},
    {StringId::host_not_among, "No device at %1 among the %2 that answered.",
     "응답한 제품 %2개 중에 %1 주소의 제품이 없습니다."},
    {StringId::address_question, "Every device written would get the address %1, the one the file gives. Give each of the %2 devices its own address, counted up from a first one in hardware-address order, or write the same address into all of them knowingly.",
     "기록하는 모든 제품이 파일에 있는 주소 %1을(를) 갖게 됩니다. 제품 %2개에 하드웨어 주소 순서로 첫 주소부터 하나씩 늘린 주소를 각각 주거나, 같은 주소를 알고서 모두에 기록하세요."},
    {StringId::first_address, "&First address:",
     "첫 주소(&F):"},
    {StringId::count_addresses, "&Count up from the first",
     "첫 주소부터 차례로(&C)"},
    {StringId::same_address, "&Same address for all",
     "모두 같은 주소(&S)"},
    {StringId::first_address_refused, "%1 cannot be the first of %2 addresses: type four numbers 0 to 255, such as 192.168.1.10, low enough that every device gets one.",
     "%1은(는) 주소 %2개의 첫 주소가 될 수 없습니다. 192.168.1.10처럼 0에서 255 사이의 숫자 네 개를, 모든 제품이 주소를 받을 수 있을 만큼 낮게 입력하세요."},
    {StringId::nothing_written, "Nothing was written: %1",
     "아무것도 기록하지 않았습니다: %1"},
    {StringId::cancelling, "Cancelling: the devices in flight finish...",
     "취소하는 중: 진행 중인 제품을 마무리합니다..."},
    {StringId::closing_after_job, "The window closes once the job in flight has stopped.",
     "진행 중인 작업이 멈추면 창이 닫힙니다."},
    {StringId::write_progress, "%1 of %2 written, %3 verified, %4 failed, %5 devices/s",
     "%2개 중 %1개 기록, %3개 확인, 실패 %4개, 초당 %5개"},
    {StringId::log_not_saved, "The activity log could not be saved in %1: %2",
     "작업 기록을 %1에 저장하지 못했습니다: %2"},
    {StringId::drop_refused, "Only an environment file (.kfg or .bin) can be opened: %1",
     "환경변수 파일(.kfg 또는 .bin)만 열 수 있습니다: %1"},
    {StringId::close, "&Close",
     "닫기(&C)"},
    {StringId::ok, "OK",
     "확인"},
    {StringId::recorded_done, "done",
     "완료"},
    {StringId::recorded_unknown, "outcome unknown",
     "결과 모름"},
    {StringId::recorded_failed, "failed",
     "실패"},
    {StringId::recorded_verified, ", verified",
     ", 확인됨"},
    {StringId::recorded_not_verified, ", NOT verified",
     ", 확인 안 됨"},
    {StringId::password_hint, "This device has a password, which the dialog does not send: write it with kavesh-cli write --password-file.",
     "이 제품에는 비밀번호가 있으며, 이 창에서는 비밀번호를 보내지 않습니다. kavesh-cli write --password-file로 기록하세요."},
    {StringId::searching_again, "Reading the device again...",
     "제품을 다시 읽는 중..."},
    {StringId::converted, "The file was converted and saved in %1.",
     "파일을 변환하여 %1에 저장했습니다."},
    {StringId::not_sent_stopped, "The write was cancelled before this device.",
     "이 제품에 보내기 전에 쓰기가 취소되었습니다."},
    {StringId::not_sent_record, "The station's record cannot be used, and nothing is written unrecorded: %1",
     "작업대의 이력을 사용할 수 없으며, 이력 없이는 아무것도 쓰지 않습니다: %1"},
    {StringId::not_sent_plan, "The devices' blocks could not all be made, and nothing was sent: %1",
     "모든 제품의 데이터를 만들 수 없어 아무것도 보내지 않았습니다: %1"},
    {StringId::line_mode, "Line", "라인"},
    {StringId::line_stop, "Stop the line", "라인 중지"},
    {StringId::line_retry_failed, "Retry the failed", "실패한 제품 다시 쓰기"},
    {StringId::line_watching, "Line: each %1 plugged in gets %2", "라인: 연결되는 %1 제품마다 %2 파일을 씁니다"},
    {StringId::line_waiting, "Waiting for the first device...", "첫 제품을 기다리는 중..."},
    {StringId::line_counts, "%1 passed, %2 failed, %3 skipped, %4 per hour",
     "합격 %1, 불합격 %2, 건너뜀 %3, 시간당 %4"},
    {StringId::line_stopping, "Stopping once the devices in flight are done...",
     "진행 중인 제품을 마친 뒤 멈춥니다..."},
    {StringId::line_ended, "The line stopped: %1", "라인이 멈췄습니다: %1"},
    {StringId::line_address_question,
     "The file gives every device the address %1. Give each device plugged in its own address, counted up from a "
     "first one and never one given to another device, or write the same address into every device knowingly?",
     "이 파일은 모든 제품에 %1 주소를 줍니다. 연결되는 제품마다 첫 주소부터 차례로, 다른 제품에 준 적 없는 주소를 "
     "따로 줄까요, 아니면 알고서 모든 제품에 같은 주소를 쓸까요?"},
    {StringId::verdict_pass, "PASS", "합격"},
    {StringId::verdict_fail, "FAIL", "불합격"},
    {StringId::verdict_skipped, "SKIPPED", "건너뜀"},
    {StringId::line_written_verified, "written and verified", "쓰고 확인했습니다"},
    {StringId::line_holds_file, "holds the file already", "이미 이 파일을 가지고 있습니다"},
    {StringId::line_two_hosts, "two hosts answer for this hardware address: %1 and %2",
     "두 호스트가 이 하드웨어 주소로 응답합니다: %1, %2"},
    {StringId::line_other_product, "the device is a %1, the file is for %2", "제품은 %1이고, 파일은 %2용입니다"},
    {StringId::line_written_before, "the station's record shows it written by another run",
     "작업대 이력에 다른 작업에서 쓴 제품으로 남아 있습니다"},
    {StringId::line_not_fresh, "not factory-fresh: it holds settings other than its model's defaults",
     "공장 초기 상태가 아닙니다: 모델 기본값과 다른 설정을 가지고 있습니다"},
    {StringId::line_no_row, "the manifest has no row left for it", "매니페스트에 이 제품을 위한 행이 남아 있지 않습니다"},
    {StringId::line_gone_during_write, "gone during the write", "쓰는 중에 연결이 끊겼습니다"},
    {StringId::line_gone_before_verified, "gone before it was verified", "확인하기 전에 연결이 끊겼습니다"},
    {StringId::line_end_pool, "the address pool ran out: %1", "주소 범위가 바닥났습니다: %1"},
    {StringId::line_end_manifest, "every row of the manifest is used", "매니페스트의 모든 행을 사용했습니다"},
    {StringId::line_end_record, "the station's record cannot take events: %1", "작업대 이력에 기록할 수 없습니다: %1"},
    {StringId::column_verdict, "Verdict", "판정"},
    {StringId::column_seconds, "Seconds", "초"},
    {StringId::line_end_stopped, "stopped", "중지했습니다"},
    {StringId::line_end_count, "the count of devices passed is reached", "합격한 제품 수에 도달했습니다"},
    {StringId::line_end_duration, "the duration is over", "정한 시간이 지났습니다"},
    {StringId::result_unknown, "Outcome unknown", "결과 알 수 없음"},
    {StringId::unknown_problem,
     "The device did not answer the write: it may hold the file or not. Search again, or write it again with "
     "verification, to know.",
     "제품이 쓰기에 응답하지 않았습니다. 파일을 갖고 있을 수도, 아닐 수도 있습니다. 확인하려면 다시 검색하거나 "
     "확인(검증)을 켜고 다시 쓰세요."},
    {StringId::summary_unknown, "%1 outcome unknown", "%1개 결과 알 수 없음"},
    {StringId::view_device, "Device", "제품"},
    {StringId::view_sender, "Sender", "보낸 곳"},
    {StringId::view_model, "Model", "모델"},
    {StringId::view_firmware, "Firmware", "펌웨어"},
    {StringId::view_enciphered, "Enciphered", "암호화"},
    {StringId::view_capabilities, "Capabilities", "기능"},
    {StringId::view_product, "Product", "제품 코드"},
    {StringId::view_ip_address, "IP address", "IP 주소"},
    {StringId::view_subnet_mask, "Subnet mask", "서브넷 마스크"},
    {StringId::view_comment, "Comment", "설명"},
    {StringId::view_port, "Port", "포트"},
    {StringId::view_io, "I/O", "입출력"},
    {StringId::view_wireless, "Wireless", "무선"},
    {StringId::view_yes, "yes", "예"},
    {StringId::view_no, "no", "아니요"},
    {StringId::view_none, "none", "없음"},
    {StringId::view_family, "family", "계열"},
    {StringId::view_baud, "baud", "속도"},
    {StringId::view_max, "max", "최대"},
    {StringId::view_local_port, "local port", "로컬 포트"},
    {StringId::view_inputs, "inputs", "입력"},
    {StringId::view_outputs, "outputs", "출력"},
    {StringId::view_modbus_port, "Modbus/TCP port", "Modbus/TCP 포트"},
    {StringId::view_addresses, "addresses", "주소"},
    {StringId::view_ssid, "SSID", "SSID"},
    {StringId::view_passphrase, "passphrase", "암호 문구"},
    {StringId::view_key, "key", "키"},
}};

}  // namespace

// The result refers to a literal inside ENTRIES and is not a copy, so it costs no allocation and
// may be kept for the life of the program. Its size() counts bytes, not characters, which matters
// for the Korean texts when they are cut or lined up in columns. Since the table is a compile-time
// constant, the function also works during the static initialization of other units.
std::string_view string_text(StringId id, Language language) {
  // Searches by id instead of computing an index from FIRST_STRING_ID, so rows may stand in any
  // order and ids may have gaps. StringId::title, for example, is found in the second row after
  // two comparisons. A number cast to StringId that has no row compares unequal to the end and
  // becomes a miss, where an index would read outside the array.
  const auto entry = std::find_if(ENTRIES.begin(), ENTRIES.end(), [&](const Entry& e) { return e.id == id; });
  // Must come before entry is used, because end() lies past the last row and reading it is
  // undefined. The empty view has a null data(), so a caller tests empty() and does not hand
  // data() to a function that expects a C string.
  if (entry == ENTRIES.end()) return {};
  // Only Language::korean picks the Korean text; a value outside the enum would get English. The
  // text goes out as stored: places such as %1 are still unfilled, and the & in a caption such as
  // "&Close" is still there, so filling in values and treating the & are left to the caller.
  return language == Language::korean ? entry->korean : entry->english;
}

// Gives an id and not a text, so that the language can be chosen later: ERR_LOCAL_PORT_80 becomes
// local_port_80, and string_text of that is "The port number 80 is not available to Local Port."
// in English. A result of none means only that ERRORS has no pair for the code. It must not be
// read as success, because a real error such as ERR_NO_DEVICE gives none too.
StringId error_string(int code) {
  struct ErrorString {
    int code;
    StringId id;
  };
  using enum StringId;
  // Each pair is written out, so the error codes and the string ids can be numbered independently.
  // The names need not match either: ERR_MODBUS_PORT leads to local_port_modbus, the message that
  // the local and Modbus/TCP ports are the same. The bare id names come from the using enum above,
  // which is kept inside the function because names such as close and write could clash with
  // platform functions in a wider scope. Being static, the array exists once and is not built
  // again on each call.
  static constexpr ErrorString ERRORS[] = {
      {ERR_PASSWORD_MISMATCH, password_mismatch},
      {ERR_NO_RESPONSE, no_response},
      {ERR_LOCAL_IP, bad_local_address},
      {ERR_MACRO_SYNTAX, bad_macro},
      {ERR_IO_ADDRESS, bad_io_address},
      {ERR_LOCAL_PORT_DUPLICATE, local_ports_duplicated},
      {ERR_LOCAL_PORT_23, local_port_23},
      {ERR_MODBUS_PORT, local_port_modbus},
      {ERR_LOCAL_PORT_80, local_port_80},
      {ERR_LOCAL_PORT_50005, local_port_50005},
      {ERR_LOCAL_PORT_50006, local_port_50006},
      {ERR_PRODUCT_MISMATCH, product_mismatch},
      {ERR_UNKNOWN_RESPONSE, unknown_response},
      {ERR_DATA_TOO_LONG, data_too_large},
  };
  // The length of ERRORS comes from its initializer, so a new pair needs no count changed, unlike
  // a new row in ENTRIES. The first pair with the code wins, and a second one for the same code
  // would never be reached.
  for (const ErrorString& e : ERRORS)
    if (e.code == code) return e.id;
  // Reached both for codes that library_code_text has words for and for numbers neither table
  // knows. Passing none on to string_text is harmless and yields an empty view, so a caller can
  // test the id or the text.
  return StringId::none;
}

// Returns the words directly, because the codes in TEXTS have no StringId to hand back. TEXTS and
// ERRORS have no code name in common, and it should stay so: a code put into both would have two
// wordings, and the one shown would depend on which function is asked first.
std::string_view library_code_text(int code, Language language) {
  // Has the shape of Entry but is keyed by the library's int code. The same two rules hold: the
  // views need text that outlives them, and the English comes before the Korean.
  struct CodeText {
    int code;
    std::string_view english;
    std::string_view korean;
  };
  // Some texts quote limits in words, such as 4 to 8 characters for a password or 28 hex digits
  // for KAVESH_KEY_BASE. Nothing ties them to the code that applies the limits, so a change there
  // has to be carried into both languages by hand. Others promise the operator what happened:
  // ERR_AMBIGUOUS_DEVICE and ERR_KEY_BASE say that nothing was sent, and ERR_DEVICE_RESULT_1 that
  // the device kept its settings. Such a code may be returned only where that is true.
  static constexpr CodeText TEXTS[] = {
      {ERR_NO_DEVICE, "The device is not among the devices found by the last search.",
       "마지막 검색에서 찾은 제품 중에 이 제품이 없습니다."},
      {ERR_NO_INTERFACE, "No local network interface leads to the device.",
       "제품으로 가는 로컬 네트워크 인터페이스가 없습니다."},
      {ERR_DEVICE_RESULT_4, "The device answered with result 4.", "제품이 결과 4로 응답했습니다."},
      {ERR_PASSWORD_LENGTH, "A password must be empty or 4 to 8 characters long.",
       "비밀번호는 비어 있거나 4~8자여야 합니다."},
      {ERR_DEVICE_RESULT_5, "The device answered with result 5.", "제품이 결과 5로 응답했습니다."},
      {ERR_DEVICE_RESULT_1,
       "The device answered with result 1: it refused the block as unreadable (it did not decipher, pass its check "
       "or read as an environment) and kept what it held. A block enciphered with another key base fails its check: "
       "make sure this station's key base is the devices', then write again.",
       "제품이 결과 1로 응답했습니다. 블록을 읽을 수 없어(복호화, 검사 또는 환경 해석 실패) 받지 않았고 기존 설정을 "
       "유지합니다. 다른 키 베이스로 암호화한 블록은 검사에 실패하므로, 이 작업대의 키 베이스가 제품의 것과 같은지 "
       "확인한 뒤 다시 쓰세요."},
      {ERR_ANSWER_FROM_ELSEWHERE,
       "An answer in the device's name came from another address than the one it was found at; it was not taken. "
       "Search again.",
       "제품을 찾은 주소가 아닌 다른 주소에서 제품의 이름으로 응답이 와서 받아들이지 않았습니다. 다시 검색하세요."},
      {ERR_DATA_UNREADABLE, "The device's data block could not be read.", "제품의 데이터 블록을 읽을 수 없습니다."},
      {ERR_PORTS_BUSY, "Another kavesh on this computer kept the devices' ports too long; try again.",
       "이 컴퓨터의 다른 kavesh가 제품 포트를 너무 오래 사용했습니다. 다시 시도하세요."},
      {ERR_AMBIGUOUS_DEVICE,
       "Two hosts answered with this device's hardware address; nothing was sent to it. Reach it by its address.",
       "두 호스트가 이 제품의 하드웨어 주소로 응답하여 아무것도 보내지 않았습니다. 제품의 주소로 접근하세요."},
      {ERR_PASSWORDS_NOT_IN_FORCE,
       "The device answered that it took the passwords, but what it reports about its password says otherwise.",
       "제품이 비밀번호를 받았다고 응답했지만, 제품이 알려 온 비밀번호 상태는 그렇지 않습니다."},
      {ERR_KEY_BASE, "No key base is in force: KAVESH_KEY_BASE must be 28 hex digits. Nothing was sent.",
       "키 베이스가 설정되지 않았습니다. KAVESH_KEY_BASE는 16진수 28자리여야 합니다. 아무것도 보내지 않았습니다."},
  };
  // Chooses the language by the same test as string_text, with English for anything but korean, so
  // that a message looks the same whichever function supplies it. A third language would need a
  // new member in both row types and a change to both tests.
  for (const CodeText& t : TEXTS)
    if (t.code == code) return language == Language::korean ? t.korean : t.english;
  // Codes that do have a string end here as well: ERR_NO_RESPONSE gives an empty view, although
  // error_string maps it to no_response. An empty result alone therefore does not show that a code
  // is unknown; that takes a none from error_string too.
  return {};
}

// The argument counts in the reader's own numbering, not in the error codes that error_string
// takes. Both parameters are plain ints, so the compiler accepts one kind in place of the other,
// and the operator would then see the wrong message or none. Result 2, for example, picks
// RESULTS[1], which is crc_error, and string_text turns that into "CRC error."
StringId reader_result_string(int result) {
  // The position is the mapping: the entry at index n belongs to result n + 1. Sorting the list or
  // inserting in the middle would shift the messages of the later results. A new result goes at
  // the end, and the bound 5 below has to grow with it, or the new entry stays out of reach.
  constexpr StringId RESULTS[] = {StringId::wrong_file_size, StringId::crc_error, StringId::unknown_program,
                                  StringId::unreadable_environment, StringId::unknown_file_type};
  // The range is tested before the index is formed, which keeps it within 0 to 4: result 1 reads
  // RESULTS[0], wrong_file_size, and result 5 reads RESULTS[4], unknown_file_type. For 0, a
  // negative number or 6 the array is not touched and the answer is none. Testing first also means
  // that 1 is never subtracted from the smallest int, which would overflow.
  return result >= 1 && result <= 5 ? RESULTS[result - 1] : StringId::none;
}

}  // namespace kavesh
