// Reading .bin and .kfg files, writing .kfg files, and every reader result.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>

#include "envdata/crc16.h"
#include "kavesh/env_file.h"
#include "kavesh/key_base.h"
#include "envdata/rc4.h"
#include "tests/common/temp_dir.h"
#include "tests/envdata/test_support.h"

namespace kavesh {
namespace {

namespace fs = std::filesystem;
using test::encode_block;
using test::le16;
using test::pattern;

// Runs the reader and writer of environment files against real files in a temporary directory. A
// block is written out as it is for .bin, or wrapped by kfg_bytes for .kfg, then read into the
// shared env_ and compared. kfg_bytes builds the layout without the writer, so reader and writer
// are each held to an independent form. It enciphers under the key base in force at the call, so
// it must run before a test forgets or changes that base. Tests that write a real block read a
// .bin first, because env_ is what they hand to the writer.
class EnvFiles : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return temp_.path(name); }

  std::string write(const std::string& name, Bytes content) const {
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is returned.
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return path(name);
  }

  static std::vector<std::uint8_t> contents(const std::string& file) {
    // Binary mode keeps line-end bytes unchanged on Windows. A file that cannot be opened gives an
    // empty vector.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Also checks that the returned code and the one kept in env_ agree. Later reads in a test reuse
  // the same env_.
  int read(const std::string& file) {
    const int result = read_env_file(file, *env_);
    EXPECT_EQ(result, env_->result);
    return result;
  }

  // A .kfg file laid out by hand: N, the block under key word 0, its check,
  // 28, the information block and its check.
  static std::vector<std::uint8_t> kfg_bytes(Bytes block, std::uint8_t program_type = '3') {
    // N counts the block alone, not its check or the information block.
    std::vector<std::uint8_t> out = test::le32(static_cast<std::uint32_t>(block.size()));
    std::vector<std::uint8_t> enciphered(block.begin(), block.end());
    EXPECT_TRUE(rc4_apply(0, enciphered, enciphered));
    out.insert(out.end(), enciphered.begin(), enciphered.end());
    // The check covers the enciphered bytes, so it must be computed after rc4_apply.
    const auto check = le16(crc16(enciphered));
    out.insert(out.end(), check.begin(), check.end());
    const auto info_length = test::le32(28);
    out.insert(out.end(), info_length.begin(), info_length.end());
    // These nine bytes and the 19 characters of the stamp make the 28 announced before them. The
    // bytes 2, 1, 2 are the version and 32 is the product.
    std::vector<std::uint8_t> info = {program_type, 2, 1, 2, 32, 0, 0, 0, 0};
    const std::string stamp = "2024/03/05 09:05:07";
    info.insert(info.end(), stamp.begin(), stamp.end());
    out.insert(out.end(), info.begin(), info.end());
    // Unlike the block, the information block is stored in the clear and checked as it stands.
    const auto info_check = le16(crc16(info));
    out.insert(out.end(), info_check.begin(), info_check.end());
    return out;
  }

  // Must stay declared before dir_, which is initialised from it.
  test::TempDir temp_;
  const fs::path& dir_ = temp_.dir();
  std::unique_ptr<EnvFile> env_ = std::make_unique<EnvFile>();
};

const std::vector<std::uint8_t>& sample_block() {
  // Kept static so that each call returns the same vector; the tests take begin() and end() from
  // separate calls. The items take 8, 8 and 72 bytes, 88 in all.
  static const auto block = encode_block({{2, 1, le16(32)}, {2, 0, le16(16)}, {7, 0, pattern(64, 0x41)}});
  return block;
}

std::tm march_fifth() {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  return t;
}

TEST_F(EnvFiles, BinFileIsReadAsItsBlock) {
  const auto file = write("a.bin", sample_block());
  ASSERT_EQ(read(file), ENV_FILE_OK);
  EXPECT_EQ(env_->program_type, '3');
  // A .bin has no information block: the product comes from item 2/1 inside the block, while the
  // program type is set to '3' and the version to zeros.
  EXPECT_EQ(env_->product_code, 32);
  EXPECT_EQ(env_->data_length, sample_block().size());
  EXPECT_EQ(env_->version, (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_TRUE(std::equal(sample_block().begin(), sample_block().end(), env_->data.begin()));
}

TEST_F(EnvFiles, KfgWrittenByHandIsRead) {
  const auto file = write("a.kfg", kfg_bytes(sample_block()));
  ASSERT_EQ(read(file), ENV_FILE_OK);
  EXPECT_EQ(env_->info_length, 28u);
  EXPECT_EQ(env_->product_code, 32);
  EXPECT_EQ(std::string(env_->stamp.begin(), env_->stamp.end()), "2024/03/05 09:05:07");
  EXPECT_EQ(env_->data_length, sample_block().size());
  EXPECT_TRUE(std::equal(sample_block().begin(), sample_block().end(), env_->data.begin()));
}

// A program that never configured a key base, whose variable is malformed:
// a .kfg file is neither read nor written under a key no one chose.
TEST_F(EnvFiles, WithoutAKeyBaseAKfgIsNeitherReadNorWritten) {
  // Built while a key base is still in force, since the helper enciphers the block.
  const auto kfg = write("a.kfg", kfg_bytes(sample_block()));
  // A .bin needs no key; this read fills env_ for the write attempted below.
  ASSERT_EQ(read(write("a.bin", sample_block())), ENV_FILE_OK);
  forget_key_base();
  test::set_variable(KEY_BASE_VARIABLE, "4B6176");
  auto back = std::make_unique<EnvFile>();
  EXPECT_EQ(read_env_file(kfg, *back), ENV_FILE_NO_KEY_BASE);
  EXPECT_EQ(write_kfg_file(path("b.kfg"), *env_, march_fifth()), EINVAL);
  EXPECT_FALSE(fs::exists(path("b.kfg")));
  // With the variable removed, the next read finds a key base by itself, with no call to
  // configure_key_base.
  test::unset_variable(KEY_BASE_VARIABLE);
  EXPECT_EQ(read_env_file(kfg, *back), ENV_FILE_OK) << "the build's key base, once the variable is gone";
}

TEST_F(EnvFiles, BinConvertedToKfgReadsBackTheSame) {
  ASSERT_EQ(read(write("a.bin", sample_block())), ENV_FILE_OK);
  const std::string kfg = kfg_name_for(path("a.bin"));
  EXPECT_EQ(kfg, path("a.kfg"));
  ASSERT_EQ(write_kfg_file(kfg, *env_, march_fifth()), 0);
  EXPECT_EQ(contents(kfg), kfg_bytes(sample_block())) << "the layout byte for byte";
  auto back = std::make_unique<EnvFile>();
  ASSERT_EQ(read_env_file(kfg, *back), ENV_FILE_OK);
  EXPECT_EQ(back->data, env_->data);
  EXPECT_EQ(back->product_code, env_->product_code);
  EXPECT_EQ(back->program_type, '3');
  // env_ holds version 0, 0, 0 from the .bin, so these numbers come from the writer.
  EXPECT_EQ(back->version, (std::array<std::uint8_t, 3>{2, 1, 2}));
}

TEST_F(EnvFiles, KfgAcceptsOtherProgramsExtraBytesAndAWrongInfoCheck) {
  auto other = kfg_bytes(sample_block(), '1');
  EXPECT_EQ(read(write("other.kfg", other)), ENV_FILE_OK);
  auto extra = kfg_bytes(sample_block());
  extra.insert(extra.end(), {1, 2, 3});
  EXPECT_EQ(read(write("extra.KFG", extra)), ENV_FILE_OK);
  auto bad_info_check = kfg_bytes(sample_block());
  // The last byte belongs to the check of the information block, which the reader does not
  // enforce.
  bad_info_check.back() ^= 0xFF;
  EXPECT_EQ(read(write("info.kfg", bad_info_check)), ENV_FILE_OK);
}

TEST_F(EnvFiles, ReaderResults) {
  const auto kfg = kfg_bytes(sample_block());
  const std::size_t n = sample_block().size();
  auto bad_program = kfg;
  // The program type follows N (4 bytes), the block (n), its check (2) and the information length
  // (4), hence 10 + n.
  bad_program[10 + n] = 'X';
  auto bad_check = kfg;
  // Byte 4 is the first enciphered byte, right after N.
  bad_check[4] ^= 1;
  auto n_too_large = kfg;
  // N becomes at least 255, while the whole file has only 128 bytes: 88 for the block and 40
  // around it.
  n_too_large[0] = 0xFF;
  auto short_info = kfg;
  // After N, the block and its check come 4 + 28 + 2 = 34 bytes; keeping 33 leaves the file one
  // byte short.
  short_info.resize(n + 6 + 33);
  // The item states length 5, less than its 4-byte header and 2-byte check need.
  std::vector<std::uint8_t> garbage = {0x13, 0x00, 0x05, 0x00, 0xAA, 0xBB};
  std::vector<std::uint8_t> big_bin(65536, 0);

  struct Case {
    std::string name;
    std::vector<std::uint8_t> content;
    int result;
  };
  // Size is judged before the name: three.txt is a bad size, while block.txt is long enough to be
  // refused for its type. Extensions in mixed case, such as .Bin, are not recognised.
  const Case cases[] = {
      {"three.bin", {1, 2, 3}, ENV_FILE_BAD_SIZE},
      {"three.txt", {1, 2, 3}, ENV_FILE_BAD_SIZE},
      {"block.txt", sample_block(), ENV_FILE_UNKNOWN_TYPE},
      {"block.Bin", sample_block(), ENV_FILE_UNKNOWN_TYPE},
      {"big.bin", big_bin, ENV_FILE_BAD_SIZE},
      {"garbage.bin", garbage, ENV_FILE_BAD_BLOCK},
      {"program.kfg", bad_program, ENV_FILE_UNKNOWN_PROGRAM},
      {"check.kfg", bad_check, ENV_FILE_BAD_CHECK},
      {"n.kfg", n_too_large, ENV_FILE_BAD_SIZE},
      {"short.kfg", short_info, ENV_FILE_BAD_SIZE},
      {"garbage.kfg", kfg_bytes(garbage), ENV_FILE_BAD_BLOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(write(c.name, c.content)), c.result);
    EXPECT_EQ(env_->system_error, 0);
  }
}

TEST_F(EnvFiles, LargestBinIsRead) {
  // One item of 65535 bytes: a length the writer never pads to, the reader accepts.
  std::vector<std::uint8_t> block(65535, 0x11);
  block[0] = 48;
  block[1] = 0;
  store_le16(&block[2], 65535);
  // The check fills the last two bytes and covers the 65533 before it.
  store_le16(&block[65533], crc16(Bytes(block).first(65533)));
  EXPECT_EQ(read(write("max.bin", block)), ENV_FILE_OK);
  EXPECT_EQ(env_->data_length, 65535u);
}

TEST_F(EnvFiles, BinWithoutProductIsUnknownModel) {
  EXPECT_EQ(read(write("p.bin", encode_block({{7, 0, pattern(4)}}))), ENV_FILE_OK);
  EXPECT_EQ(env_->product_code, 0);
}

TEST_F(EnvFiles, SystemErrorsStayApartFromTheReadersResults) {
  EXPECT_EQ(read(path("missing.kfg")), ENV_FILE_SYSTEM_ERROR);
  EXPECT_EQ(env_->system_error, ENOENT);
  // The folder carries a .bin name, so the refusal comes from what it is and not from its
  // extension.
  fs::create_directory(path("folder.bin"));
  EXPECT_EQ(read(path("folder.bin")), ENV_FILE_SYSTEM_ERROR);
  EXPECT_EQ(env_->system_error, EISDIR);
}

// A FIFO would open and never end, a Windows device name ("NUL", "COM1")
// opens the device: neither is a file, and neither is read.
TEST_F(EnvFiles, WhatIsNoFileIsRefusedNotWaitedOn) {
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = path("pipe.bin");
  ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
#endif
  EXPECT_EQ(read(device), ENV_FILE_SYSTEM_ERROR);
  EXPECT_EQ(env_->system_error, EINVAL);
}

TEST_F(EnvFiles, KfgWriteFailuresLeaveNoFileBehind) {
  auto env = std::make_unique<EnvFile>();
  // One byte more than fits: the block and the .kfg overhead together exceed the reader's limit by
  // one.
  env->data_length = static_cast<std::uint32_t>(ENV_FILE_MAX_SIZE - KFG_OVERHEAD + 1);
  EXPECT_EQ(write_kfg_file(path("big.kfg"), *env, march_fifth()), EFBIG) << "the reader could not take it back";
  EXPECT_FALSE(fs::exists(path("big.kfg")));
  EXPECT_EQ(write_kfg_file(path("no/such/dir.kfg"), *env_, march_fifth()), ENOENT);
  // An empty directory also shows that no temporary file was left.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(EnvFiles, KfgWriteThatFailsPartWayKeepsTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to make a write fail part way (this test uses fork and "
                  "RLIMIT_FSIZE); the replacement by MoveFileExW is checked by the other write tests";
#else
  const auto old = write("keep.kfg", pattern(50));
  ASSERT_EQ(read(write("a.bin", std::vector<std::uint8_t>(sample_block()))), ENV_FILE_OK);
  env_->data_length = 2000;  // more than the file size limit below lets through
  // The limit is set in a child, because it applies to the whole process and an ordinary process
  // cannot raise a lowered hard limit again.
  const pid_t child = fork();
  if (child == 0) {
    // By default this signal ends the process; when it is ignored, the write fails with EFBIG
    // instead.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit runs no destructors or exit handlers, so the child neither removes the shared
    // directory nor flushes the parent's buffered output. The error number travels back as the
    // exit status.
    _exit(write_kfg_file(old, *env_, march_fifth()));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), EFBIG);
  EXPECT_EQ(contents(old), pattern(50));
  // The two entries are keep.kfg and a.bin.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2) << "no temporary file left";
#endif
}

TEST(KfgName, ReplacesTheLastThreeCharacters) {
  EXPECT_EQ(kfg_name_for("/x/y/env.bin"), "/x/y/env.kfg");
  EXPECT_EQ(kfg_name_for("ENV.BIN"), "ENV.kfg");
  EXPECT_EQ(kfg_name_for("a.Bin"), "a.kfg");
}

TEST(Stamp, FormatsLocalTimeAndCutsTo19Characters) {
  const auto stamp = format_stamp(march_fifth());
  EXPECT_EQ(std::string(stamp.begin(), stamp.end()), "2024/03/05 09:05:07");
  std::tm far{};
  // 1900 + 12000 gives the five-digit year 13900, so the text has 20 characters and loses the last
  // digit of the seconds. The zero day stays 00, while month 0 prints as 01.
  far.tm_year = 12000;
  const auto cut = format_stamp(far);
  EXPECT_EQ(std::string(cut.begin(), cut.end()), "13900/01/00 00:00:0");
}

}  // namespace
}  // namespace kavesh
