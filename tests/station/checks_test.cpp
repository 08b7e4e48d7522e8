// What the station checks before anything is sent, and the file it keeps.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "station/checks.h"
#include "station/messages.h"
#include "station/station.h"
#include "tests/common/defaults_block.h"
#include "tests/common/temp_dir.h"

namespace kavesh {
namespace {

TEST(StationChecks, ThePortBoxTakesDigitsFrom1To65535) {
  const struct {
    const char* text;
    // An empty optional means the text is refused, while 0 is an accepted answer of its own: an
    // empty box gives 0 but a typed "0" gives nothing. A caller has to test the optional, not the
    // number in it.
    std::optional<int> port;
  } cases[] = {{"", 0},         {"50005", 50005},   {"1", 1},         {"65535", 65535},
               {"0", {}},       {"65536", {}},      {"5OOO5", {}},    {"50005abc", {}},
               {" 50006", {}},  {"-1", {}},         {"+5", {}},       {"000000050005", {}}};
  // Optionals are compared whole, so a refused text matches only `{}`. The last case reads as
  // 50005 numerically and is refused all the same.
  for (const auto& c : cases) EXPECT_EQ(station::port_of_text(c.text), c.port) << '"' << c.text << '"';
}

TEST(StationChecks, TheAddressBoxTakesAWholeAddressOrAHostName) {
  for (const char* good : {"192.168.1.10", "10.1.0.1", "0.0.0.0", "line-7.plant", "localhost", "a", "d3vice.local"})
    EXPECT_TRUE(station::well_formed_host(good)) << good;
  // Names made of digits and dots do not pass as host names when they fail as addresses: "1234"
  // and "192.168.1" are refused, although "d3vice.local" may hold a digit.
  for (const char* bad : {"", "192.168.1.", "192.168.1", "192.168.1.256", "1.2.3.4.5", "-line", "line-", "a..b",
                          ".plant", "bad_host", "two words", "a.b.", "1234"})
    EXPECT_FALSE(station::well_formed_host(bad)) << bad;
  EXPECT_FALSE(station::well_formed_host(std::string(64, 'a'))) << "a label is at most 63 characters";
  // This name is 65 characters long in all, which shows that the limit of 63 applies to each label
  // and not to the whole name.
  EXPECT_TRUE(station::well_formed_host(std::string(63, 'a') + ".b"));
}

// The sentence after the no-response text names what was looked for only
// when devices answered: with none, the text's advice stands alone.
TEST(StationTexts, ADeviceLookedForIsNamedAmongTheDevicesThatAnswered) {
  const MacAddress mac = {0x00, 0x1a, 0x2b, 0x00, 0x00, 0x01};
  EXPECT_EQ(station::not_among_answers(mac, 3, Language::english),
            "No device 00:1a:2b:00:00:01 among the 3 that answered.");
  EXPECT_EQ(station::not_among_answers(std::string("198.18.1.99"), 6, Language::english),
            "No device at 198.18.1.99 among the 6 that answered.");
  // ESC followed by [2J clears a terminal's screen, so the raw escape byte must not reach the
  // message.
  const std::string typed = station::not_among_answers(std::string("line\x1b[2J"), 1, Language::english);
  EXPECT_EQ(typed.find('\x1b'), std::string::npos) << "a typed host is quoted printable";
  for (const Language language : {Language::english, Language::korean}) {
    EXPECT_EQ(station::not_among_answers(mac, 0, language), "");
    EXPECT_EQ(station::not_among_answers(std::string("198.18.1.99"), 0, language), "");
    EXPECT_NE(station::not_among_answers(mac, 2, language).find("00:1a:2b:00:00:01"), std::string::npos);
  }
}

TEST(StationChecks, ATypedSearchSaysWhichBoxToMend) {
  // One request serves all three calls, so anything a refused call left in it would show in the
  // check of `host` below.
  station::SearchRequest request;
  EXPECT_EQ(station::check_typed_search("192.168.1.", "50005", request), StringId::host_refused);
  // The host is good here and only the port is bad (letters O among the digits), so the host must
  // not be stored before the port has passed.
  EXPECT_EQ(station::check_typed_search("192.168.1.10", "5OOO5", request), StringId::port_refused);
  EXPECT_FALSE(request.host) << "nothing is filled in for a refused search";
  EXPECT_EQ(station::check_typed_search("line-7.plant", "", request), StringId::none);
  EXPECT_EQ(request.host, "line-7.plant");
  EXPECT_EQ(request.port, 0);
}

TEST(StationTexts, TheQuestionNamesTheFileAndTheFirstDevicesThenCountsTheRest) {
  std::vector<DeviceSummary> devices(7);
  // The last byte runs from 1 to 7, so an address tells its device's place in the list: devices[5]
  // ends in 06.
  for (std::size_t k = 0; k < devices.size(); ++k) devices[k].mac = {0, 0x1a, 0x2b, 0, 0, static_cast<std::uint8_t>(k + 1)};
  const std::string question = station::write_question(devices, "line.kfg", "XKB-P72", Language::english);
  EXPECT_EQ(question.substr(0, question.find('\n')), "Are you sure to change environment variables of 7 devices?");
  // Only `mac` is set on these rows, which is why nothing stands between the dash and the bracket.
  EXPECT_NE(question.find("File: line.kfg (XKB-P72)\nDevices (7):\n  [00:1A:2B:00:00:01 - ]"), std::string::npos)
      << question;
  // Five devices are named and the rest counted: 7 - 5 = 2.
  EXPECT_NE(question.find("[00:1A:2B:00:00:05 - ]\n  ... and 2 more"), std::string::npos) << question;
  EXPECT_EQ(question.find("00:1A:2B:00:00:06"), std::string::npos);
  // The lower-case address inside the text is replaced by the upper-case form that the question
  // uses.
  EXPECT_EQ(station::with_mac_label("Device: 00:1a:2b:00:00:06", devices[5].mac), "Device: 00:1A:2B:00:00:06");
}

// A file that does not read leaves the station with no file (nothing stale
// is written or shown); the path is kept for the next start either way.
TEST(StationFile, AFileThatFailsToOpenLeavesNoneOpen) {
  test::TempDir dir;
  auto file = std::make_unique<EnvFile>();
  const std::vector<std::uint8_t> block = test::defaults_block(32, "kept");
  file->product_code = 32;
  // `data` is filled only from its start, and the length tells how many of its bytes belong to the
  // block.
  file->data_length = static_cast<std::uint32_t>(block.size());
  std::copy(block.begin(), block.end(), file->data.begin());
  const std::string good = dir.path("good.kfg"), bad = dir.path("bad.bin");
  ASSERT_EQ(write_kfg_file(good, *file, std::tm{}), 0);
  // The temporary stream is closed at the end of this statement, so both bytes are in the file
  // before the station opens it.
  std::ofstream(bad) << "ab";

  // Declared before the station, which writes its paths into this object, so that it is also
  // destroyed after it.
  station::MemorySettings settings;
  station::Station station(settings);
  ASSERT_EQ(station.open_file(good), ENV_FILE_OK);
  ASSERT_TRUE(station.file());
  EXPECT_EQ(station.file()->product_code, 32);
  EXPECT_EQ(station.file_path(), good);
  EXPECT_EQ(settings.value(station::PATH_SETTING, ""), good);
  EXPECT_EQ(settings.value(station::FIRMWARE_SETTING, ""), good);

  // The good file is still open at this point, so the checks below show that a failed open drops
  // it, while the path setting moves on to the bad file.
  EXPECT_NE(station.open_file(bad), ENV_FILE_OK);
  EXPECT_FALSE(station.file());
  EXPECT_EQ(station.file_path(), "");
  EXPECT_EQ(settings.value(station::PATH_SETTING, ""), bad);

  int system_error = 0;
  // A missing file is told apart from an unreadable one by its own result, with the system's errno
  // handed back through the pointer.
  EXPECT_EQ(station.open_file(dir.path("missing.kfg"), &system_error), ENV_FILE_SYSTEM_ERROR);
  EXPECT_EQ(system_error, ENOENT);
}

}  // namespace
}  // namespace kavesh
