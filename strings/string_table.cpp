#include "strings/string_table.h"

#include <algorithm>
#include <array>

namespace kavesh {
namespace {

struct Entry {
  int id;
  std::string_view english;
  std::string_view korean;
};

constexpr std::string_view NO_RESPONSE_EN =
    "No respone from the Orvix(s).\r\n\r\nPlease check the LAN cable and the setting of the firewall on your "
    "PC.\r\n\r\n\r\nThis program only works for the products with the prefixes such as \"XKA\", \"XKB\" or \"XKC\".";
constexpr std::string_view NO_RESPONSE_KO =
    "제품(Orvix)으로 부터 응답이 없습니다.\r\n\r\n\r\n랜케이블 연결상태와 PC 방화벽을 확인하세요.\r\n\r\n\r\n"
    "이 프로그램은 제품이름이 XKA, XKB, XKC로 시작하는 제품을 위한 설정 프로그램 입니다.";

constexpr std::array<Entry, 50> ENTRIES = {{
    {101, "About(&A) Kavesh...", "Kavesh 정보(&A)..."},
    {102, "Kavesh v2.1B (2017.01.02)", "Kavesh v2.1B (2017.01.02)"},
    {103, "Windows sockets initialization failed.", "Windows 소켓을 초기화하지 못했습니다."},
    {104, NO_RESPONSE_EN, NO_RESPONSE_KO},
    {105, "Writing has failed.[password mismatch]", "비밀번호가 일치하지 않으므로 제품 설정 값을 변경할 수 없습니다."},
    {106, "Writing has failed.[incorrect local IP address]", "제품 IP 주소 설정이 잘 못 되었습니다."},
    {107, "Writing has failed.[incorrect macro syntax]", "매크로 문법이 올바르지 않습니다."},
    {108, "Writing has failed.[incorrect input and output port address]",
     "입력 포트와 출력 포트의 주소값이 올바르지 않습니다."},
    {109, "The Local Port numbers are duplicated.", "제품 로컬 포트가 중복 되었습니다."},
    {110, "The port number 23 is not available to Local Port.", "제품 로컬 포트로 23을 사용할 수 없습니다."},
    {111, "Local and Modbus/TCP Port numbers are duplicated.", "제품 로컬 포트와 Modbus/TCP 포트가 중복 되었습니다."},
    {112, "The port number 80 is not available to Local Port.", "제품 로컬 포트로 80을 사용할 수 없습니다."},
    {113, "The port number 50005 is not available to Local Port.", "제품 로컬 포트로 50005을 사용할 수 없습니다."},
    {114, "The port number 50006 is not available to Local Port.", "제품 로컬 포트로 50006을 사용할 수 없습니다."},
    {115, "Writing has failed.[product ID mismatch]", "제품(Orvix) 아이디가 일치하지 않습니다."},
    {116, "Unknown response from the Orvix(s).", "제품(Orvix)으로부터 알 수 없는 응답을 수신했습니다."},
    {117, "2", "2"},
    {118, "1", "1"},
    {119, "2", "2"},
    {120, "Environment variable file", "환경변수 파일 선택"},
    {121, "Product : ", "제품명 : "},
    {122, "Open file", "환경변수 파일열기"},
    {123, "BIN 파일을 KFG으로 저장", "BIN 파일을 KFG으로 저장"},
    {124, "Search", "제품검색"},
    {125, "MAC address", "전체검색"},
    {126, "IP address", "IP 주소 검색"},
    {127, "IPv4 Address", "제품 IP 주소"},
    {128, "Port Number", "포트번호"},
    {129, "Search Results", "검색결과"},
    {130, "Write", "환경변수 저장"},
    {131, "Are you sure to exit the program?", "프로그램을 종료하시겠습니까?"},
    {132, "Searching for the Orvix(s)...", "제품을 검색 중 입니다..."},
    {133, "Wrong file size.", "파일 크기가 잘 못 되었습니다."},
    {134, "CRC error.", "CRC 에러 입니다."},
    {135, "Unknown program.", "알 수 없는 설정 프로그램입니다."},
    {136, "Fail to read environment variables.", "설정 값 분석 실패."},
    {137, "Unknown file type.", "알 수 없는 파일 종류 입니다."},
    {138, "Open environment variable file.", "환경변수 파일을 선택하세요."},
    {139, "Select product.", "Orvix를 선택하세요."},
    {140, "Writing the environment variables has been successfully completed.", "저장되었습니다."},
    {141, "The file is not a BIN file type.", "선택한 파일은 확장자가 bin이 아닙니다."},
    {142, "There is no Orvix.", "검색결과가 없습니다."},
    {143, "Writing has failed.", "환경변수가 저장 되지 않았습니다."},
    {144, "Are you sure to change environment variables?", "환경변수가 변경 됩니다.\r\n\r\n계속 하시겠습니까?"},
    {145, "The program can't find the product information.", "제품 정보가 없습니다."},
    {146, "Writing has failed.[the environment data is too large]", "환경변수 데이터가 너무 커서 저장할 수 없습니다."},
    {147, "Local interface", "로컬 인터페이스"},
    {148, "All interfaces", "모든 인터페이스"},
    {149, "%1 more Orvix(s) answered than the list can show (%2); they are not listed.",
     "목록에 표시할 수 있는 수(%2)보다 %1대의 제품이 더 응답했습니다. 나머지 제품은 표시되지 않습니다."},
    {150, "The passwords have been written.", "비밀번호가 저장되었습니다."},
}};

}  // namespace

std::string_view string_text(int id, Language language) {
  const auto entry = std::find_if(ENTRIES.begin(), ENTRIES.end(), [&](const Entry& e) { return e.id == id; });
  if (entry == ENTRIES.end()) return {};
  return language == Language::korean ? entry->korean : entry->english;
}

int error_string(int code) {
  struct ErrorString {
    int code;
    int id;
  };
  static constexpr ErrorString ERRORS[] = {
      {-100, 105}, {-200, 104}, {-300, 106}, {-400, 107}, {-500, 108}, {-600, 109}, {-601, 110},
      {-602, 111}, {-603, 112}, {-604, 113}, {-605, 114}, {-700, 115}, {-800, 116}, {-908, 146},
  };
  for (const ErrorString& e : ERRORS)
    if (e.code == code) return e.id;
  return 0;
}

std::string_view library_code_text(int code) {
  switch (code) {
    case -900: return "The device is not among the devices found by the last search.";
    case -903: return "No local network interface leads to the device.";
    case -904: return "The device answered with result 4.";
    case -905: return "A password must be empty or 4 to 8 characters long.";
    case -906: return "The device answered with result 5.";
    case -907: return "The device answered with result 1.";
    case -909: return "An answer in the device's name came from another address than the one it was found at; "
                      "it was not taken. Search again.";
    case -910: return "The device's data block could not be read.";
    case -911: return "Another kavesh on this computer kept the devices' ports too long; try again.";
    default: return {};
  }
}

int reader_result_string(int result) { return result >= 1 && result <= 5 ? 132 + result : 0; }

}  // namespace kavesh
