// The operator's dialog against the command line on a fleet of 4096
// simulated devices, inside a private network namespace, measured side by
// side in one run: kavesh-cli's search, the dialog's search until its table
// is filled and sorted, and the table's own part (filling, sorting by two
// columns, sizing its columns).
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench/private_sim.h"
#include "console/kavesh_dlg.h"
#include "kavesh/clock.h"
#include "ui_kavesh_dlg.h"

namespace {

constexpr int FLEET = 4096;

// Says nothing and answers yes: the benchmark has no operator.
class Silent : public kavesh::station::OperatorPrompts {
 public:
  bool ask(const std::string&) override { return true; }
  void tell(const std::string&, kavesh::station::Notice) override {}
  std::string choose_file_to_open(const std::vector<kavesh::station::FileFilter>&, const std::string&) override {
    return {};
  }
  std::string choose_file_to_save(const std::vector<kavesh::station::FileFilter>&, const std::string&) override {
    return {};
  }
  kavesh::station::AddressChoice choose_addresses(const kavesh::station::AddressQuestion&) override { return {}; }
  void show_results(const kavesh::station::Results&,
                    const std::function<void(const std::vector<kavesh::MacAddress>&)>&) override {}
  void show_details(const std::string&, const std::string&) override {}
};

// The table's part alone: filled from the session's rows, sorted by comment and by
// hardware address, its columns sized.
qint64 table_ms(kavesh::CKaveshDlg& dialog) {
  QElapsedTimer timer;
  timer.start();
  dialog.devices().set_rows(dialog.session().rows());
  QTableView& table = *dialog.ui().resultsTable;
  table.sortByColumn(static_cast<int>(kavesh::DeviceColumn::comment), Qt::AscendingOrder);
  table.sortByColumn(static_cast<int>(kavesh::DeviceColumn::mac), Qt::AscendingOrder);
  table.resizeColumnsToContents();
  return timer.elapsed();
}

// How many devices a JSON search output lists.
int devices_in(const char* path) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int count = 0;
  for (std::size_t at = text.find("\"mac\""); at != std::string::npos; at = text.find("\"mac\"", at + 1)) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavesh;
  if (!bench::enter_private_network()) {
    std::fprintf(stderr, "table_bench needs a network namespace of its own: run it as root or under unshare -rn\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("XDG_CONFIG_HOME", "/tmp/kavesh-table-bench", 1);
  bench::Simulator sim({"--count", std::to_string(FLEET), "--address", "127.1.0.1", "--mac", "02:00:00:10:00:01"});
  if (!sim.ready()) return std::fprintf(stderr, "kavesh-sim did not start\n"), 2;

  // Both searches end as soon as every device answered, and 300 ms after the last answer at the latest.
  char output[] = "/tmp/kavesh-table-bench-XXXXXX";
  close(mkstemp(output));
  // The first search of a freshly started fleet loses answers wherever it
  // comes from (the burst meets cold buffers): one is made and not counted.
  const std::vector<std::string> search = {KAVESH_CLI, "search", "--table-rows", std::to_string(FLEET), "--settle",
                                           "300", "--expect", std::to_string(FLEET), "--json"};
  bench::run_program(search, "/dev/null");
  const std::uint32_t cli_start = platform::tick_ms();
  const int cli_status = bench::run_program(search, output);
  const std::uint32_t cli_ms = platform::tick_ms() - cli_start;
  const int cli_found = devices_in(output);
  unlink(output);

  QApplication app(argc, argv);
  Silent silent;
  CKaveshDlg dialog(nullptr, &silent);
  dialog.session().station().library().set_search_ending({.settle_ms = 300, .expect = FLEET});
  const std::uint32_t dialog_start = platform::tick_ms();
  dialog.on_search();
  while (dialog.session().busy())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const std::uint32_t dialog_ms = platform::tick_ms() - dialog_start;
  const int listed = dialog.devices().rowCount();
  const qint64 fill_ms = table_ms(dialog);

  std::printf("a search of %d simulated devices, side by side\n", FLEET);
  std::printf("  kavesh-cli search --json:               %u ms, %d listed\n", cli_ms, cli_found);
  std::printf("  the dialog, until its table is filled:  %u ms, %d listed = %.2f of the command line's time\n",
              dialog_ms, listed, static_cast<double>(dialog_ms) / std::max<std::uint32_t>(cli_ms, 1));
  std::printf("  the table alone (fill, sort twice, size the columns): %lld ms = %.2f of a second (goal < 0.5)\n",
              static_cast<long long>(fill_ms), static_cast<double>(fill_ms) / 1000.0);
  return listed > 0 && cli_status == 0 ? 0 : 1;
}
