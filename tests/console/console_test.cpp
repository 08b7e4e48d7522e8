// The Qt dialog end to end, under the offscreen platform, in this test's own
// network namespace, with kavesh-sim as the devices and a recorder in place
// of every message box and file dialog. The operator session's flows are
// the session suite's; here the widgets: their texts and keys, what they
// draw, and a write of many with its progress, its Cancel and a close.
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <fstream>
#include <set>

#include "console/kavesh_dlg.h"
#include "console/my_static.h"
#include "console/texts.h"
#include "tests/common/scripted_answers.h"
#include "tests/net/private_network.h"
#include "ui_kavesh_dlg.h"

namespace kavesh {

// Each test loads the recorder with answers, acts on the dialog's widgets or handlers, then reads
// back what was asked, told or shown. Jobs run on while the event loop turns, so a test waits for
// the session to stop being busy before it relies on the outcome. What the devices hold is read by
// a separate command line process and not from the dialog's own table. main prepares settings,
// platform and network before the application object exists, and init gives each test a clean
// start.
class Recorder : public station::OperatorPrompts {
 public:
  bool ask(const std::string& question) override { return script.answer(question); }
  void tell(const std::string& text, station::Notice) override { told.push_back(text); }
  std::string choose_file_to_open(const std::vector<station::FileFilter>& filters, const std::string&) override {
    open_filter = qt_filter(filters);
    return open_answer;
  }
  std::string choose_file_to_save(const std::vector<station::FileFilter>&, const std::string&) override { return {}; }
  station::AddressChoice choose_addresses(const station::AddressQuestion&) override { return address_choice; }
  void show_results(const station::Results& shown,
                    const std::function<void(const std::vector<MacAddress>&)>& select) override {
    // Keeps the results and then acts as an operator who picks the first row, calling select with
    // that row's MAC address. This is why one row is selected after a write of several.
    results = shown;
    if (select && !shown.rows.empty()) select({shown.rows.front().mac});
  }
  void show_details(const std::string&, const std::string& text) override { details.push_back(text); }

  test::ScriptedAnswers script;
  std::string open_answer;
  station::AddressChoice address_choice;
  std::vector<std::string> told;
  QString open_filter;
  // Empty until show_results is called, so a test can tell a job that reported nothing from one
  // that reported an empty list.
  std::optional<station::Results> results;
  std::vector<std::string> details;
};

// Qt Test runs the private slots as tests, in the order declared, with init before each. The
// helpers stand in the plain private section so that they are not taken for tests.
class ConsoleTest : public QObject {
  Q_OBJECT

 private:
  // Dialogs are given a pointer to this member, so it outlives each of them, even the one
  // destroyed in the middle of a write.
  Recorder recorder_;
  QTemporaryDir files_;

  // Makes an environment file with the command line's defaults command and returns its path, or an
  // empty string if the command failed. The comment and the path go to the shell in single quotes,
  // so neither may contain one.
  QString sample(int model, const QString& comment, const QString& name) {
    const QString path = files_.filePath(name);
    const std::string command = std::string(KAVESH_CLI) + " defaults --model " + std::to_string(model) +
                                " --comment '" + comment.toStdString() + "' -o '" + path.toStdString() + "' >/dev/null";
    return std::system(command.c_str()) == 0 ? path : QString();
  }

  // The job's end reaches the dialog through the event loop, which the macro keeps running while
  // it waits. The last call handles events still queued when busy turned false. On a timeout the
  // macro marks the test failed but returns only from this helper.
  static void wait_for_job(CKaveshDlg& dialog, int limit_ms = 30000) {
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.session().busy(), limit_ms);
    QCoreApplication::processEvents();
  }

  // Reads through the model the table itself uses, so the row is the one on screen after sorting.
  static QString cell(CKaveshDlg& dialog, int row, DeviceColumn column) {
    const QAbstractItemModel& shown = *dialog.ui().resultsTable->model();
    return shown.data(shown.index(row, static_cast<int>(column))).toString();
  }

  // What the devices hold, as the command line's own search reads them.
  static QString comments_held() {
    // Returns the JSON text unparsed; callers count a comment with its quotes, one for each device
    // holding it.
    const std::string command = std::string(KAVESH_CLI) + " search --json 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
      pclose(pipe);
    }
    return QString::fromStdString(out);
  }

 private slots:
  void init() {
    // One test turns ENV/VERIFY off and another sets the language to Korean; clearing both here
    // keeps them out of the tests that follow.
    QSettings().clear();
    recorder_ = Recorder{};
    qputenv("KAVESH_LANG", "en");
  }

  // The first start: every label, the defaults of the boxes, access keys.
  void firstStartInBothLanguages() {
    {
      CKaveshDlg dialog(nullptr, &recorder_);
      QCOMPARE(dialog.windowTitle(), QString("Kavesh v2.1B (2017.01.02)"));
      QVERIFY(QFile::exists(":/kavesh/kavesh.svg"));
      QCOMPARE(dialog.ui().productLabel->colour(), QColor(0, 0, 255));
      QVERIFY(dialog.ui().productLabel->font().bold());
      QVERIFY(dialog.ui().searchAllRadio->isChecked());
      QCOMPARE(dialog.ui().ipEdit->text(), QString("10.1.0.1"));
      QCOMPARE(dialog.ui().portEdit->text(), QString("50005"));
      QVERIFY(!dialog.ui().ipEdit->isEnabled());
      QCOMPARE(dialog.ui().interfaceCombo->currentText(), QString("All interfaces"));
      // In a Qt button text the & marks the access key, so a text without one has no key.
      for (QAbstractButton* command : std::initializer_list<QAbstractButton*>{
               dialog.ui().openButton, dialog.ui().searchButton, dialog.ui().writeButton, dialog.ui().detailsButton,
               dialog.ui().backUpButton, dialog.ui().logButton, dialog.ui().saveLogButton, dialog.ui().verifyCheck})
        QVERIFY2(command->text().contains('&'), qPrintable(command->text()));
      dialog.on_open();
      QVERIFY2(recorder_.open_filter.startsWith("Environment files (*.kfg *.bin)"), qPrintable(recorder_.open_filter));
    }
    // The language changes only after the block above has destroyed the first dialog, so each
    // dialog lives under one language.
    qputenv("KAVESH_LANG", "ko");
    CKaveshDlg dialog(nullptr, &recorder_);
    QCOMPARE(dialog.ui().searchButton->text(), QString::fromUtf8("제품검색(&S)"));
    QCOMPARE(dialog.ui().saveLogButton->text(), QString::fromUtf8("기록 파일로 저장...(&G)"));
    QCOMPARE(dialog.devices().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QString::fromUtf8("하드웨어 주소"));
    dialog.on_write();
    QCOMPARE(recorder_.told.back(), std::string("환경변수 파일을 선택하세요."));
  }

  // Enter runs the focused group's command; Escape asks before the window goes.
  void keysRunTheCommands() {
    CKaveshDlg dialog(nullptr, &recorder_);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The address box is disabled while "search all" is chosen, and a disabled widget takes no
    // keys, so the other choice comes first.
    dialog.ui().searchAddressRadio->setChecked(true);
    dialog.ui().ipEdit->setText("192.168.1.");
    dialog.ui().ipEdit->setFocus();
    QTest::keyClick(dialog.ui().ipEdit, Qt::Key_Return);
    QVERIFY(QString::fromStdString(recorder_.told.back()).startsWith("Type a whole IP address"));
    // No file has been loaded in this dialog, so the table's command gets no further than asking
    // for one.
    dialog.ui().resultsTable->setFocus();
    QTest::keyClick(dialog.ui().resultsTable, Qt::Key_Return);
    QCOMPARE(recorder_.told.back(), std::string("Open environment variable file."));
    // Each Escape uses up one answer: No keeps the window, Yes lets it go.
    recorder_.script.answers = {false};
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QCOMPARE(recorder_.script.asked.back(), std::string("Are you sure to exit the program?"));
    recorder_.script.answers = {true};
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
  }

  // A write into several devices on a floor: the address the file gives is
  // counted up per device, the table draws each outcome and sorts addresses
  // as addresses, and the devices hold what the dialog says.
  void aWriteOfSeveralThroughTheWidgets() {
    test::SimHost sim(0, 3, {"--comment", "old", "--mac", "00:1a:2b:00:00:01"});
    QVERIFY(sim.ready());
    // This fourth device sits apart from the other three, so the write has to reach both places.
    test::SimHost far(0, 1, {"--comment", "old", "--mac", "00:1a:2b:00:00:0a"}, 9);
    QVERIFY(far.ready());
    CKaveshDlg dialog(nullptr, &recorder_);
    dialog.drop_paths({sample(32, "floor", "floor.kfg")});
    QCOMPARE(dialog.ui().productLabel->text(), QString("XKB-P72"));
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(dialog.devices().rowCount(), 4);
    dialog.ui().resultsTable->sortByColumn(static_cast<int>(DeviceColumn::address), Qt::DescendingOrder);
    QCOMPARE(cell(dialog, 0, DeviceColumn::address), QString::fromStdString(far.device_address(0)));
    dialog.ui().resultsTable->selectAll();
    recorder_.address_choice = {station::AddressChoice::Kind::counted, "192.168.7.10"};
    recorder_.script.answers = {true};
    dialog.on_write();
    // on_write returns while the job is still running, so the progress window and the disabled
    // button can be checked before waiting.
    QVERIFY(dialog.progress().isVisible());
    QVERIFY(!dialog.ui().writeButton->isEnabled());
    wait_for_job(dialog);
    QVERIFY(!dialog.progress().isVisible());
    QVERIFY(dialog.ui().writeButton->isEnabled());
    QVERIFY(recorder_.results);
    QCOMPARE(QString::fromStdString(recorder_.results->summary), QString("4 written and verified"));
    for (int row = 0; row < 4; ++row)
      QVERIFY2(cell(dialog, row, DeviceColumn::status).contains("Written and verified"),
               qPrintable(cell(dialog, row, DeviceColumn::status)));
    // All four rows were selected before the write; the one left is the row the recorder picked in
    // show_results.
    QCOMPARE(dialog.ui().resultsTable->selectionModel()->selectedRows().size(), 1);
    const QString held = comments_held();
    QCOMPARE(held.count("\"floor\""), 4);
  }

  // Cancel in the progress window stops a write of many soon; closing the
  // window during a job stops it too and the window goes once it ended.
  void cancelAndCloseDuringAWriteOfMany() {
    // The delay in each answer keeps the job running long enough for Cancel to arrive in the
    // middle.
    test::SimHost sim(0, 40, {"--comment", "old", "--mac", "00:1a:2b:00:01:01", "--delay-ms", "400"});
    QVERIFY(sim.ready());
    QSettings().setValue("ENV/VERIFY", "false");
    const QString file = sample(32, "new", "many.kfg");
    CKaveshDlg dialog(nullptr, &recorder_);
    dialog.show();
    dialog.drop_paths({file});
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(dialog.devices().rowCount(), 40);
    recorder_.address_choice = {station::AddressChoice::Kind::same, ""};
    recorder_.script.answers = {true};
    dialog.ui().resultsTable->selectAll();
    dialog.on_write();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.progress().detail().contains(" of 40 written"), 5000);
    // Cancel has to wait until at least one device is counted as written, or the check for sent >
    // 0 below could fail.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.progress().detail().startsWith("0 of"), 10000);
    QVERIFY(dialog.progress().bar().value() > 0);
    QElapsedTimer cancelled;
    cancelled.start();
    dialog.progress().cancel_button().click();
    // The button goes dead at the click, before the job has ended, so a second click does nothing.
    QVERIFY(!dialog.progress().cancel_button().isEnabled());
    wait_for_job(dialog, 5000);
    qInfo("the write stopped %lld ms after Cancel", static_cast<long long>(cancelled.elapsed()));
    QVERIFY(recorder_.results);
    int sent = 0;
    // Devices the job never reached are listed too, as not_sent. A count of 0 would mean Cancel
    // came before any work, 40 that it stopped nothing.
    for (const station::ResultRow& row : recorder_.results->rows) sent += row.outcome != station::Outcome::not_sent;
    QVERIFY2(sent > 0 && sent < 40, qPrintable(QString::number(sent)));

    // Clears the first job's results, so the last check of this test speaks for the second job
    // alone.
    recorder_.results.reset();
    // The first Yes starts the write, the second answers the question reject asks about leaving.
    recorder_.script.answers = {true, true};
    dialog.ui().resultsTable->selectAll();
    dialog.on_write();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.progress().detail().startsWith("0 of"), 10000);
    dialog.reject();
    // The window stays while the worker winds down and disappears only after that, without showing
    // results.
    QVERIFY(dialog.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 5000);
    QVERIFY(!recorder_.results);
  }

  // Line mode: the panel takes the table's place, shows each verdict large
  // on its colour with the counts, and Stop gives the table back.
  void lineModeShowsEachDevicePluggedIn() {
    // The simulator brings up its devices 700 ms apart, like units plugged in one after another.
    test::SimHost sim(0, 2, {"--mac", "00:1a:2b:00:05:01", "--plug-every", "700"});
    QVERIFY(sim.ready());
    CKaveshDlg dialog(nullptr, &recorder_);
    dialog.show();
    QVERIFY2(dialog.line_button().text().contains('&'), qPrintable(dialog.line_button().text()));
    dialog.drop_paths({sample(32, "line 3", "line.kfg")});
    recorder_.address_choice = {station::AddressChoice::Kind::counted, "192.168.9.10"};
    dialog.line_button().click();
    QVERIFY(dialog.session().busy());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.line_panel().isVisible(), 5000);
    QVERIFY(!dialog.ui().resultsGroup->isVisible());
    QVERIFY(!dialog.ui().writeButton->isEnabled());
    QVERIFY(dialog.line_panel().stop_button().isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(dialog.line_panel().rows().rowCount(), 2, 20000);
    QCOMPARE(dialog.line_panel().verdict().text(), QString("PASS"));
    QVERIFY(dialog.line_panel().verdict().styleSheet().contains("#1e8e3e"));
    QVERIFY(dialog.line_panel().verdict().font().pointSize() >= 30);
    // Only the start of the text is compared, so more may follow the counts.
    QVERIFY2(dialog.line_panel().counts().text().startsWith("2 passed, 0 failed, 0 skipped"),
             qPrintable(dialog.line_panel().counts().text()));
    // The addresses count up from .10, so .11 belongs to the second device: the newest stands in
    // row 0.
    QCOMPARE(dialog.line_panel().rows().item(0, 2)->text(), QString("192.168.9.11"));
    dialog.line_panel().stop_button().click();
    // Stop only asks the job to end; the table is back once the session is no longer busy.
    wait_for_job(dialog, 10000);
    QVERIFY(!dialog.line_panel().isVisible());
    QVERIFY(dialog.ui().resultsGroup->isVisible());
    QCOMPARE(comments_held().count("\"line 3\""), 2);
  }

  // The dialog destroyed while its worker writes: the session stops and
  // joins it first, and what the worker posted is never delivered.
  void theDialogDestroyedMidWrite() {
    test::SimHost sim(0, 20, {"--comment", "old", "--mac", "00:1a:2b:00:02:01", "--delay-ms", "300"});
    QVERIFY(sim.ready());
    const QString file = sample(32, "new", "gone.kfg");
    // Held by pointer so that the test can destroy the dialog at a chosen moment while the
    // recorder lives on.
    auto dialog = std::make_unique<CKaveshDlg>(nullptr, &recorder_);
    dialog->drop_paths({file});
    dialog->on_search();
    wait_for_job(*dialog);
    recorder_.address_choice = {station::AddressChoice::Kind::same, ""};
    recorder_.script.answers = {true};
    dialog->ui().resultsTable->selectAll();
    dialog->on_write();
    // Half a second into the job (20 devices answering in 300 ms each): still running.
    QTest::qWait(500);
    QVERIFY(dialog->session().busy());
    dialog.reset();
    // Runs the event loop after the dialog is gone, so that anything still on its way to the
    // recorder would arrive before the check.
    QTest::qWait(500);
    QVERIFY(!recorder_.results);
  }
};

}  // namespace kavesh

int main(int argc, char** argv) {
  QTemporaryDir settings;
  // init clears QSettings before each test, so the settings folder has to point to a temporary one
  // first, or a user's own settings could be lost.
  qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
  qputenv("XDG_DATA_HOME", settings.path().toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Programs started later inherit this network, so the simulators and the command line meet the
  // dialog in the same one.
  kavesh::test::enter_private_network();
  QApplication app(argc, argv);
  // QSettings objects made without arguments, as in init, find their file by these two names, so
  // they are set before the tests run.
  app.setOrganizationName("VarnelSystems");
  app.setApplicationName("kavesh-test");
  kavesh::ConsoleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "console_test.moc"
