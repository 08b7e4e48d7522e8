// Throughput of the check, the block reader and the wireless key derivation,
// each beside its yardstick in the same run, and the ratios between them.
#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "envdata/crc16.h"
#include "kavesh/env_reader.h"
#include "kavesh/env_writer.h"
#include "kavesh/model_defaults.h"
#include "envdata/pbkdf2.h"

namespace {

using namespace kavesh;

// The seed is fixed, so a given n yields the same bytes in every run, and benchmarks that ask for
// the same size work on identical data. The cast keeps the low 8 bits of each draw.
std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::mt19937 random(1);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// The plain one-table loop: what small inputs must not be slower than.
std::uint16_t crc16_one_table(Bytes data) {
  // Built on the first call only; later calls find the table ready.
  static const auto table = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
      unsigned r = b << 8;
      // Each step shifts out the top bit and folds in 0x1021 when that bit was set. r is wider
      // than 16 bits and gathers stray bits above bit 15; the test ignores them and the cast below
      // drops them. For b = 1, seven shifts take 0x0100 to 0x8000, and the eighth gives 0x11021,
      // stored as 0x1021.
      for (int k = 0; k < 8; ++k) r = (r & 0x8000) ? ((r << 1) ^ 0x1021) : (r << 1);
      t[b] = static_cast<std::uint16_t>(r);
    }
    return t;
  }();
  std::uint16_t crc = CRC16_PRESET;
  // crc holds 16 bits and b holds 8, so the index stays within 0..255. Empty data leaves the
  // preset as the result.
  for (const std::uint8_t b : data) crc = static_cast<std::uint16_t>((crc << 8) ^ table[(crc >> 8) ^ b]);
  return crc;
}

// A 32-port record with every per-port item: a block of about 7 KB.
const std::vector<std::uint8_t>& realistic_block() {
  // Encoded once and shared, so BM_parse_block and BM_crc16_block time the very same bytes and
  // their ratio is meaningful.
  static const auto block = [] {
    auto record = std::make_unique<EnvRecord>();
    apply_model_defaults(54, false, *record);
    std::vector<std::uint8_t> out(env_writer_max_block());
    // The argument is evaluated before resize runs, so the encoder gets the full-size buffer,
    // which is then cut to the length it returned.
    out.resize(encode_env_record(*record, {.address_blocks = true}, out));
    return out;
  }();
  return block;
}

void set_bytes(benchmark::State& state, std::size_t n) {
  // Bytes over the whole timed loop, for the console's rate column; main's ratios use time per
  // call instead.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_crc16_10000(benchmark::State& state) {
  const auto data = random_bytes(10000);
  // DoNotOptimize keeps the result in use, without which the compiler could drop the call. The
  // data is made before the loop and stays out of the time.
  for (auto _ : state) benchmark::DoNotOptimize(crc16(data));
  set_bytes(state, data.size());
}
void BM_crc16_tables_10000(benchmark::State& state) {
  const auto data = random_bytes(10000);
  for (auto _ : state) benchmark::DoNotOptimize(crc16_update_portable(CRC16_PRESET, data));
  set_bytes(state, data.size());
}
// ISA-L's carry-less folding CRC-16 (T10-DIF: another polynomial, the same
// non-reflected 16-bit form), the yardstick for the folding path.
void BM_isal_crc16_t10dif_10000(benchmark::State& state) {
  const auto data = random_bytes(10000);
  for (auto _ : state) benchmark::DoNotOptimize(crc16_t10dif(0, data.data(), data.size()));
  set_bytes(state, data.size());
}
void BM_zlib_crc32_10000(benchmark::State& state) {
  const auto data = random_bytes(10000);
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  set_bytes(state, data.size());
}
// No byte rate is set here: main divides the time per call by that of the one-table loop over the
// same 20 bytes.
void BM_crc16_item_20(benchmark::State& state) {
  const auto data = random_bytes(20);
  for (auto _ : state) benchmark::DoNotOptimize(crc16(data));
}
void BM_one_table_item_20(benchmark::State& state) {
  const auto data = random_bytes(20);
  for (auto _ : state) benchmark::DoNotOptimize(crc16_one_table(data));
}
void BM_parse_block(benchmark::State& state) {
  const auto& block = realistic_block();
  // One target serves all iterations, so its allocation is not part of the measured parse.
  auto scratch = std::make_unique<ScratchEnvTarget>();
  for (auto _ : state) benchmark::DoNotOptimize(parse_env_block(block, scratch->target()));
  set_bytes(state, block.size());
}
void BM_crc16_block(benchmark::State& state) {
  const auto& block = realistic_block();
  for (auto _ : state) benchmark::DoNotOptimize(crc16(block));
  set_bytes(state, block.size());
}

// derive_psk takes the whole fields, while the other derivations pass the text lengths 15 and 11
// as literals. Changing either text means changing those literals in both benchmarks and in
// same_key_as_openssl, or the keys no longer agree.
const Field<64> PASSPHRASE = {'T', 'h', 'i', 's', 'I', 's', 'A', 'P', 'a', 's', 's', 'w', 'o', 'r', 'd'};
const Field<32> SSID = {'T', 'h', 'i', 's', 'I', 's', 'A', 'S', 'S', 'I', 'D'};

void BM_derive_psk(benchmark::State& state) {
  Field<32> psk{};
  for (auto _ : state) {
    derive_psk(PASSPHRASE, SSID, psk);
    benchmark::DoNotOptimize(psk);
  }
}
void BM_derive_psk_portable(benchmark::State& state) {
  std::array<std::uint8_t, 32> psk{};
  for (auto _ : state) {
    // Naming the compression function pins this run to the portable code, whatever the processor
    // offers.
    pbkdf2_hmac_sha1({PASSPHRASE.data(), 15}, {SSID.data(), 11}, 4096, psk, &sha1_compress_portable);
    benchmark::DoNotOptimize(psk);
  }
}
// One compression of the fastest SHA-1 this processor runs: derive_psk needs
// 16 386 of them (4 096 rounds of two compressions for each of two output
// blocks, and the two first messages), its floor.
constexpr double PSK_COMPRESSIONS = 16386;
void BM_sha1_compress_block(benchmark::State& state) {
  Sha1State hash = SHA1_INITIAL_STATE;
  std::array<std::uint8_t, SHA1_BLOCK_SIZE> block{};
  // Chosen once before the loop, so the selection is not timed.
  const Sha1Compress compress = sha1_compress_best();
  for (auto _ : state) {
    // hash carries over from one iteration to the next, so each compression has to wait for the
    // previous result.
    compress(hash, block.data(), 1);
    benchmark::DoNotOptimize(hash);
  }
}

void BM_openssl_pbkdf2(benchmark::State& state) {
  std::array<std::uint8_t, 32> psk{};
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(PASSPHRASE.data()), 15, SSID.data(), 11, 4096, EVP_sha1(),
                      32, psk.data());
    benchmark::DoNotOptimize(psk);
  }
}

// The function names registered here are the keys main looks up as strings. After a rename on one
// side only, the ratio prints as 0.00.
BENCHMARK(BM_crc16_10000);
BENCHMARK(BM_crc16_tables_10000);
BENCHMARK(BM_isal_crc16_t10dif_10000);
BENCHMARK(BM_zlib_crc32_10000);
BENCHMARK(BM_crc16_item_20);
BENCHMARK(BM_one_table_item_20);
BENCHMARK(BM_parse_block);
BENCHMARK(BM_crc16_block);
BENCHMARK(BM_sha1_compress_block);
BENCHMARK(BM_derive_psk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_derive_psk_portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_openssl_pbkdf2)->Unit(benchmark::kMillisecond);

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // In seconds whatever unit a benchmark reports in, so that any two compare.
    for (const Run& run : runs)
      seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    // The base class still prints the usual table; without this call the results would only be
    // collected.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

// Derives the key both ways, outside any timing, and compares all 32 bytes. main uses it for the
// printed word and for the exit status.
bool same_key_as_openssl() {
  Field<32> ours{};
  derive_psk(PASSPHRASE, SSID, ours);
  std::array<std::uint8_t, 32> theirs{};
  PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(PASSPHRASE.data()), 15, SSID.data(), 11, 4096, EVP_sha1(), 32,
                    theirs.data());
  return std::equal(ours.begin(), ours.end(), theirs.begin());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto& t = collector.seconds;
  // Looks for both names first, because t[...] would insert a zero for a benchmark left out by a
  // filter; such a ratio is 0.
  auto ratio = [&](const char* a, const char* b) { return t.count(a) && t.count(b) ? t[a] / t[b] : 0.0; };
  std::printf("\nRatios from this run (time per call, same machine, same run):\n");
  // Throughput is the inverse of time, so the yardstick's time is the numerator: crc32 at 1 us and
  // crc16 at 2 us give 0.50. The lines that compare times put the measured code on top, and there
  // lower is better.
  std::printf("  crc16 throughput / zlib crc32 throughput, 10000 bytes: %.2f (goal >= 0.5)\n",
              ratio("BM_zlib_crc32_10000", "BM_crc16_10000"));
  std::printf("  crc16 throughput / ISA-L crc16_t10dif throughput, 10000 bytes: %.2f (goal >= 0.5; %s)\n",
              ratio("BM_isal_crc16_t10dif_10000", "BM_crc16_10000"),
              crc16_fold_accelerated() ? "carry-less folding" : "no carry-less multiplication here: tables");
  std::printf("  crc16 throughput / table path throughput, 10000 bytes: %.2f (for information)\n",
              ratio("BM_crc16_tables_10000", "BM_crc16_10000"));
  std::printf("  crc16 time / one-table loop time, 20 bytes:           %.2f (goal <= 1.0)\n",
              ratio("BM_crc16_item_20", "BM_one_table_item_20"));
  std::printf("  parse throughput / crc16 throughput, %zu-byte block:  %.2f (goal >= 0.5)\n",
              realistic_block().size(), ratio("BM_crc16_block", "BM_parse_block"));
  std::printf("  derive_psk time / OpenSSL PKCS5_PBKDF2_HMAC time:      %.2f (goal <= 1.0), same key: %s\n",
              ratio("BM_derive_psk", "BM_openssl_pbkdf2"), same_key_as_openssl() ? "yes" : "NO");
  // With derive_psk at 2.0 ms and one compression at 100 ns, the ratio is 20000, and 20000 / 16386
  // gives 1.22.
  std::printf("  derive_psk time / floor (16386 compressions):          %.2f (goal <= 1.3)\n",
              ratio("BM_derive_psk", "BM_sha1_compress_block") / PSK_COMPRESSIONS);
  std::printf("  portable SHA-1 derive_psk / OpenSSL:                   %.2f (for information)\n",
              ratio("BM_derive_psk_portable", "BM_openssl_pbkdf2"));
  benchmark::Shutdown();
  // Only a differing key fails the program; a missed goal is just printed.
  return same_key_as_openssl() ? 0 : 1;
}
