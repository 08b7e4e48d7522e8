// The operator console under the offscreen platform, in this test's own
// network namespace, with kavesh-sim as the device and a recorder in place of
// every message box and file dialog.
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QLabel>
#include <QFontDatabase>
#include <QTableView>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTranslator>
#include <QtTest>
#include <deque>
#include <set>
#include <fstream>

#include "console/about_dlg.h"
#include "console/kavesh_app.h"
#include "console/kavesh_dlg.h"
#include "console/my_static.h"
#include "console/operator_dialogs.h"
#include "console/texts.h"
#include "kavesh/env_reader.h"
#include "tests/net/private_network.h"
#include "ui_kavesh_dlg.h"

namespace kavesh {

struct Shown {
  QString text;
  MessageIcon icon;
  MessageButtons buttons;
};

class Recorder : public OperatorDialogs {
 public:
  bool message(QWidget*, const QString& text, MessageIcon icon, MessageButtons buttons) override {
    shown.push_back({text, icon, buttons});
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  QString open_file(QWidget*, const QString& filter, const QString& initial) override {
    open_filter = filter;
    open_initial = initial;
    return open_answer;
  }
  QString save_file(QWidget*, const QString&, const QString& proposed) override {
    save_proposed = proposed;
    return save_answer;
  }
  void show_details(QWidget*, const QString& title, const QString& text) override {
    details_title = title;
    details_text = text;
  }
  void show_results(QWidget*, const std::vector<ResultLine>& lines, const SelectDevices& select) override {
    results = lines;
    select_results = select;
    ++results_shown;
  }
  SelectDevices select_results;
  std::vector<Shown> shown;
  QString details_title, details_text;
  std::vector<ResultLine> results;
  int results_shown = 0;
  std::deque<bool> answers;
  QString open_answer, open_filter, open_initial, save_answer, save_proposed;
};

class ConsoleTest : public QObject {
  Q_OBJECT

 private:
  Recorder recorder_;
  QTemporaryDir files_;

  QString sample(int model, const QString& comment, const QString& name) {
    const QString path = files_.filePath(name);
    const std::string command = std::string(KAVESH_CLI) + " defaults --model " + std::to_string(model) +
                                " --comment '" + comment.toStdString() + "' -o '" + path.toStdString() + "' >/dev/null";
    return std::system(command.c_str()) == 0 ? path : QString();
  }

  // Until the dialog takes commands again: a write's verification follows it as a job of its own.
  static void wait_for_job(CKaveshDlg& dialog) {
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.job_holder().job_running() && dialog.isEnabled(), 20000);
    QCoreApplication::processEvents();
  }

  // Searches every device and selects the lines given.
  static void search_and_select(CKaveshDlg& dialog, std::initializer_list<int> lines) {
    dialog.on_search();
    wait_for_job(dialog);
    select_rows(dialog, lines);
  }

  // Selects the table's rows as shown (0 the first shown).
  static void select_rows(CKaveshDlg& dialog, std::initializer_list<int> rows) {
    QTableView& table = *dialog.ui().resultsTable;
    table.clearSelection();
    for (const int row : rows)
      table.selectionModel()->select(table.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // A cell of the table as shown.
  static QString cell(CKaveshDlg& dialog, int row, DeviceColumn column) {
    const QAbstractItemModel& shown = *dialog.ui().resultsTable->model();
    return shown.data(shown.index(row, static_cast<int>(column))).toString();
  }

  // The devices of the table's rows as shown, each as the line the search of
  // old listed it.
  static QStringList lines(CKaveshDlg& dialog) {
    QStringList out;
    for (const int row : dialog.shown_rows()) out << QString::fromStdString(summary_line(dialog.devices().device(row)));
    return out;
  }

 private slots:
  void init() {
    QSettings().clear();
    recorder_ = Recorder{};
    set_operator_dialogs(&recorder_);
    qputenv("KAVESH_LANG", "en");
  }

  void firstStart() {
    CKaveshDlg dialog;
    QCOMPARE(dialog.windowTitle(), QString("Kavesh v2.1B (2017.01.02)"));
    QVERIFY2(QFile::exists(":/kavesh/kavesh.svg"), "the icon's resource is registered");
    QVERIFY(!dialog.windowIcon().isNull());
    QCOMPARE(dialog.ui().pathEdit->toPlainText(), QString());
    QCOMPARE(dialog.ui().productLabel->text(), QString());
    QCOMPARE(dialog.ui().productLabel->colour(), QColor(0, 0, 255));
    QVERIFY(dialog.ui().productLabel->font().bold());
    QVERIFY(dialog.ui().searchAllRadio->isChecked());
    QCOMPARE(dialog.ui().ipEdit->text(), QString("10.1.0.1"));
    QCOMPARE(dialog.ui().portEdit->text(), QString("50005"));
    QVERIFY(!dialog.ui().ipEdit->isEnabled());
    QVERIFY(!dialog.ui().portEdit->isEnabled());
    QVERIFY(dialog.ui().convertButton->isHidden());
    QCOMPARE(dialog.ui().searchButton->text(), QString("&Search"));  // every button has an access key
    QCOMPARE(dialog.ui().detailsButton->text(), QString("&Details..."));
    QCOMPARE(dialog.ui().writeButton->text(), QString("&Write"));
    QCOMPARE(dialog.ui().interfaceCombo->currentText(), QString("All interfaces"));
    dialog.ui().searchAddressRadio->setChecked(true);
    QVERIFY(dialog.ui().ipEdit->isEnabled());
  }

  void rememberedPathIsShownNotRead() {
    QSettings().setValue("ENV/PATH", "/no/such/file.kfg");
    CKaveshDlg dialog;
    QCOMPARE(dialog.ui().pathEdit->toPlainText(), QString("/no/such/file.kfg"));
    QVERIFY(recorder_.shown.empty());
    QCOMPARE(dialog.ui().productLabel->text(), QString());
  }

  void koreanTexts() {
    qputenv("KAVESH_LANG", "ko");
    CKaveshDlg dialog;
    QCOMPARE(dialog.ui().searchButton->text(), QString::fromUtf8("제품검색(&S)"));
    QCOMPARE(dialog.ui().writeButton->text(), QString::fromUtf8("환경변수 저장(&W)"));
    QCOMPARE(dialog.ui().interfaceLabel->text(), QString::fromUtf8("로컬 인터페이스"));
    // Writing into a device is not saving a file.
    QCOMPARE(dialog.ui().verifyCheck->text(), QString::fromUtf8("기록 후 확인(&V)"));
    QCOMPARE(dialog.ui().saveLogButton->text(), QString::fromUtf8("기록 파일로 저장..."));
    recorder_.open_answer.clear();
    dialog.on_open();
    QVERIFY2(recorder_.open_filter.startsWith(QString::fromUtf8("환경변수 파일 (*.kfg *.bin)")),
             qPrintable(recorder_.open_filter));
    QCOMPARE(dialog.devices().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QString::fromUtf8("하드웨어 주소"));
  }

  void enterAndEscape() {
    CKaveshDlg dialog;
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    recorder_.answers = {false};
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QCOMPARE(recorder_.shown.back().text, QString("Are you sure to exit the program?"));
    QCOMPARE(recorder_.shown.back().icon, MessageIcon::warning);
    QCOMPARE(recorder_.shown.back().buttons, MessageButtons::yes_no);
    recorder_.answers = {true};
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
  }

  // What the address and port boxes take is checked before any search: each
  // refusal says what to type, and nothing is started.
  void addressAndPortBoxesSayWhatToType() {
    CKaveshDlg dialog;
    dialog.ui().searchAddressRadio->setChecked(true);
    for (const auto& [host, port, said] :
         {std::tuple{"192.168.1.", "50005", "Type a whole IP address"}, std::tuple{"bad_host!", "", "Type a whole IP address"},
          std::tuple{"127.0.0.11", "5OOO5", "Type the port as digits only"},
          std::tuple{"127.0.0.11", "70000", "Type the port as digits only"}}) {
      dialog.ui().ipEdit->setText(host);
      dialog.ui().portEdit->setText(port);
      dialog.on_search();
      QVERIFY2(recorder_.shown.back().text.startsWith(said), qPrintable(recorder_.shown.back().text));
      QCOMPARE(recorder_.shown.back().icon, MessageIcon::warning);
      QVERIFY(!dialog.job_holder().job_running());
    }
  }

  void searchAllDevices() {
    test::SimHost sim(0, 3, {"--comment", "bench 4", "--mac", "00:1a:2b:00:00:01"});
    QVERIFY(sim.ready());
    CKaveshDlg dialog;
    dialog.ui().portEdit->setText("123");
    dialog.on_search();
    QVERIFY(!dialog.isEnabled());
    QVERIFY(dialog.progress().isVisible());
    // A window of its own, framed and active while the dialog is disabled.
    QVERIFY(dialog.progress().isEnabled());
    QVERIFY(dialog.progress().isWindow());
    QVERIFY(!(dialog.progress().windowFlags() & Qt::FramelessWindowHint));
    QCOMPARE(dialog.job_holder().slot().port, 0);
    wait_for_job(dialog);
    QVERIFY(dialog.isEnabled());
    QVERIFY(!dialog.progress().isVisible());
    QCOMPARE(lines(dialog), QStringList({"[00:1A:2B:00:00:01 - XKB-P72] - bench 4", "[00:1A:2B:00:00:02 - XKB-P72] - bench 4",
                                         "[00:1A:2B:00:00:03 - XKB-P72] - bench 4"}));
    QVERIFY(recorder_.shown.empty());
  }

  void searchOneAddressAndNothingFound() {
    auto sim = std::make_unique<test::SimHost>(0, 2, std::vector<std::string>{});
    QVERIFY(sim->ready());
    CKaveshDlg dialog;
    dialog.ui().searchAddressRadio->setChecked(true);
    dialog.ui().ipEdit->setText("127.0.0.11");
    dialog.ui().portEdit->setText("");
    dialog.on_search();
    QCOMPARE(dialog.job_holder().slot().list_kind, 1);
    QCOMPARE(QString(dialog.job_holder().slot().target.host.data()), QString("127.0.0.11"));
    wait_for_job(dialog);
    QCOMPARE(lines(dialog), QStringList({"[127.0.0.11 - XKB-P72]"}));
    // Nobody answers now: message 104, and the table is empty (nothing stale).
    sim.reset();
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(recorder_.shown.size(), size_t{1});
    QVERIFY(recorder_.shown[0].text.startsWith("No respone from the Orvix(s)."));
    QCOMPARE(recorder_.shown[0].icon, MessageIcon::error);
    QCOMPARE(lines(dialog).size(), 0);
    // A broadcast search that finds nothing: the table empty, then message 142.
    dialog.ui().searchAllRadio->setChecked(true);
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(recorder_.shown.back().text, QString("There is no Orvix."));
    QCOMPARE(lines(dialog).size(), 0);
    // Nothing is left to write into.
    dialog.drop_paths({sample(32, "", "stale.kfg")});
    select_rows(dialog, {0});
    dialog.on_write();
    QCOMPARE(recorder_.shown.back().text, QString("Select product."));
    QVERIFY(!dialog.job_holder().job_running());
  }

  void openCommand() {
    const QString good = sample(32, "", "good.kfg");
    QFile bad_file(files_.filePath("bad.bin"));
    QVERIFY(bad_file.open(QIODevice::WriteOnly));
    bad_file.write("ab");
    bad_file.close();
    CKaveshDlg dialog;
    recorder_.open_answer = good;
    dialog.on_open();
    QCOMPARE(dialog.ui().productLabel->text(), QString("XKB-P72"));
    QCOMPARE(QSettings().value("ENV/FIRMWARE").toString(), good);
    QCOMPARE(QSettings().value("ENV/PATH").toString(), good);  // and the path shown at the next start
    QVERIFY(recorder_.open_filter.contains("*.bin") && recorder_.open_filter.contains("*.kfg"));

    recorder_.open_answer = bad_file.fileName();
    dialog.on_open();
    QVERIFY(recorder_.shown.back().text.startsWith("Wrong file size: the file is shorter than 4 bytes"));
    QCOMPARE(recorder_.shown.back().icon, MessageIcon::error);
    QCOMPARE(dialog.ui().productLabel->text(), QString());  // no product of a file that is not open
    QVERIFY(!dialog.station().file());

    recorder_.open_answer.clear();  // cancel: the path box's file is read again
    const auto before = recorder_.shown.size();
    dialog.on_open();
    QCOMPARE(recorder_.shown.size(), before + 1);

    recorder_.open_answer = files_.filePath("missing.kfg");
    dialog.on_open();
    QCOMPARE(recorder_.shown.back().text, QString("No such file or directory"));
  }

  void drops() {
    const QString cabin = files_.filePath("cabin");
    const QString mixed = files_.filePath("x.BiN");
    const QString text = files_.filePath("notes.txt");
    for (const QString& p : {cabin, mixed, text}) {
      QFile f(p);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    CKaveshDlg dialog;
    dialog.drop_paths({text});
    QCOMPARE(dialog.ui().pathEdit->toPlainText(), QString());
    dialog.drop_paths({files_.path()});
    QCOMPARE(dialog.ui().pathEdit->toPlainText(), QString());  // a directory is ignored
    dialog.drop_paths({cabin, mixed});
    QCOMPARE(dialog.ui().pathEdit->toPlainText(), cabin);  // only the first file counts
    QCOMPARE(QSettings().value("ENV/PATH").toString(), cabin);
    dialog.drop_paths({mixed});
    QCOMPARE(dialog.ui().pathEdit->toPlainText(), mixed);
    QVERIFY(recorder_.shown.empty());

    recorder_.open_answer = sample(32, "", "opened.kfg");
    dialog.on_open();
    QCOMPARE(dialog.ui().productLabel->text(), QString("XKB-P72"));
    dialog.drop_paths({mixed});
    QCOMPARE(dialog.ui().productLabel->text(), QString());  // no product of the file before
  }

  void theResultsListTakesTheGrowth() {
    CKaveshDlg dialog;
    dialog.resize(520, 600);
    dialog.show();
    QCoreApplication::processEvents();
    const int list_before = dialog.ui().resultsTable->height();
    const int file_before = dialog.ui().fileGroup->height();
    dialog.resize(520, 800);
    QCoreApplication::processEvents();
    QVERIFY(dialog.ui().resultsTable->height() >= list_before + 150);
    QCOMPARE(dialog.ui().fileGroup->height(), file_before);
  }

  void writeCommandChecksInOrder() {
    test::SimHost sim(0, 1, {"--password", "s3cret"});
    QVERIFY(sim.ready());
    CKaveshDlg dialog;
    dialog.on_write();
    QCOMPARE(recorder_.shown.size(), size_t{1});
    QCOMPARE(recorder_.shown[0].text, QString("Open environment variable file."));
    QCOMPARE(recorder_.shown[0].icon, MessageIcon::warning);

    dialog.drop_paths({sample(32, "new", "w.kfg")});
    dialog.on_write();
    QCOMPARE(recorder_.shown.back().text, QString("Select product."));

    dialog.on_search();
    wait_for_job(dialog);
    select_rows(dialog, {0});
    recorder_.answers = {false};
    dialog.on_write();
    // The question names the file, its product and the device.
    QCOMPARE(recorder_.shown.back().text, QString("Are you sure to change environment variables?\n\nFile: w.kfg (XKB-P72)\n"
                                                  "Devices (1):\n  [02:00:00:00:00:01 - XKB-P72]"));
    QCOMPARE(recorder_.shown.back().icon, MessageIcon::none);
    QVERIFY(!dialog.job_holder().job_running());

    // The device refuses the password: its reason, in one box.
    recorder_.shown.clear();
    recorder_.answers = {true};
    dialog.on_write();
    QVERIFY(!dialog.isEnabled());
    QVERIFY2(dialog.progress().isVisible(), "a sign of life while the device is written");
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    wait_for_job(dialog);
    QVERIFY(dialog.isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(recorder_.shown.size(), size_t{2});
    QCOMPARE(recorder_.shown[1].text, QString("Writing has failed.[password mismatch]"));
    QCOMPARE(recorder_.shown[1].icon, MessageIcon::error);
  }

  // A file for another product is refused before anything is sent, naming
  // the device and both products; nothing reaches the device.
  void aDeviceOfAnotherProductIsRefusedBeforeSending() {
    test::SimHost sim(0, 1, {"--mac", "00:1a:2b:00:00:05"});
    QVERIFY(sim.ready());
    CKaveshDlg dialog;
    dialog.drop_paths({sample(33, "other", "r72.kfg")});
    search_and_select(dialog, {0});
    recorder_.shown.clear();
    recorder_.answers = {true};
    dialog.on_write();
    QCOMPARE(recorder_.shown.size(), size_t{1});
    QCOMPARE(recorder_.shown[0].text,
             QString("00:1A:2B:00:00:05 is a XKB-P72, the file r72.kfg is for XKB-R72: nothing was written."));
    QCOMPARE(recorder_.shown[0].icon, MessageIcon::error);
    QVERIFY(!dialog.job_holder().job_running());
    dialog.on_search();
    wait_for_job(dialog);
    QVERIFY2(!lines(dialog).front().contains("other"), qPrintable(lines(dialog).front()));
  }

  void successfulWriteShowsOneBox() {
    test::SimHost sim(0, 1, {});
    QVERIFY(sim.ready());
    CKaveshDlg dialog;
    dialog.ui().verifyCheck->setChecked(false);  // unverified: the write's answer is the outcome
    dialog.drop_paths({sample(32, "from the dialog", "ok.kfg")});
    dialog.on_search();
    wait_for_job(dialog);
    select_rows(dialog, {0});
    recorder_.shown.clear();
    // A plant's record that cannot be reached: the write goes on, the log
    // says what waits (this write's two events, and the test program's
    // earlier ones).
    dialog.station().settings().set_value(station::RECORD_TO_SETTING, "postgresql://line@127.0.0.1:1/plant");
    dialog.on_write();
    wait_for_job(dialog);
    dialog.station().settings().set_value(station::RECORD_TO_SETTING, "");
    std::string unused;
    const std::int64_t waiting = dialog.station().local_record()->waiting_count(unused);
    QVERIFY(waiting >= 2);
    QVERIFY2(dialog.ui().logPane->toPlainText().contains(QString::number(waiting) +
                                                         " event(s) wait for the plant's record: cannot reach"),
             qPrintable(dialog.ui().logPane->toPlainText()));
    QCOMPARE(recorder_.shown.size(), size_t{2});
    QCOMPARE(recorder_.shown[1].text, QString("Writing the environment variables has been successfully completed."));
    QCOMPARE(recorder_.shown[1].icon, MessageIcon::none);
    QCOMPARE(dialog.station().file()->product_code, 32);  // the write reads the file again
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(lines(dialog), QStringList({"[02:00:00:00:00:01 - XKB-P72] - from the dialog"}));
    // The station's record has the write, planned and done; the details
    // show what was done.
    MacAddress mac{};
    QVERIFY(parse_mac("02:00:00:00:00:01", mac));
    const std::vector<record::Event> recorded = dialog.station().recorded(mac, 2);  // its newest two
    QCOMPARE(recorded.size(), size_t{2});
    QCOMPARE(recorded[0].operation, std::string("planned"));
    QCOMPARE(recorded[1].operation, std::string("write"));
    QCOMPARE(recorded[1].result, 1);
    QVERIFY(recorded[1].file.ends_with("ok.kfg"));
    select_rows(dialog, {0});
    dialog.on_details();
    const QString& details = recorder_.details_text;
    QVERIFY2(details.contains("\nIn the station's record (newest last):\n"), qPrintable(details));
    const QString newest = QString::fromStdString(recorded[1].time) + "  write  done  ";
    QVERIFY2(details.section('\n', -2, -2).startsWith(newest), qPrintable(details));
    QVERIFY2(!details.contains("  planned  "), qPrintable(details));
  }

  // A station's record that is on but cannot be opened: nothing is sent,
  // the rows say so, the log says why, the device holds what it held.
  void aRecordThatCannotBeUsedSendsNothing() {
    test::SimHost sim(0, 1, {"--comment", "as it was"});
    QVERIFY(sim.ready());
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    const QString not_a_folder = files_.filePath("a-file");
    QFile(not_a_folder).open(QIODevice::WriteOnly);
    qputenv("XDG_DATA_HOME", not_a_folder.toUtf8());
    CKaveshDlg dialog;
    dialog.ui().verifyCheck->setChecked(false);
    dialog.drop_paths({sample(32, "never sent", "unrecorded.kfg")});
    dialog.on_search();
    wait_for_job(dialog);
    select_rows(dialog, {0});
    dialog.on_write();
    wait_for_job(dialog);
    qputenv("XDG_DATA_HOME", data);
    QVERIFY2(dialog.ui().logPane->toPlainText().contains("cannot make the folder of the record"),
             qPrintable(dialog.ui().logPane->toPlainText()));
    // The row says the word, then why (not the word again).
    const QString status = cell(dialog, 0, DeviceColumn::status);
    QVERIFY2(status.contains(text_of(StringId::result_not_sent) + ": The station's record cannot be used") &&
                 status.contains("cannot make the folder of the record"),
             qPrintable(status));
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(lines(dialog), QStringList({"[02:00:00:00:00:01 - XKB-P72] - as it was"}));
  }

  void conversion() {
    CKaveshDlg dialog;
    dialog.on_convert();
    QCOMPARE(recorder_.shown.back().text, QString("Open environment variable file."));
    dialog.drop_paths({sample(32, "", "c.kfg")});
    dialog.on_convert();
    QCOMPARE(recorder_.shown.back().text, QString("The file is not a BIN file type."));
    QCOMPARE(recorder_.shown.back().icon, MessageIcon::warning);
    const QString bin = sample(32, "", "c.bin");
    dialog.drop_paths({bin});
    recorder_.save_answer = files_.filePath("out.kfg");
    dialog.on_convert();
    QCOMPARE(recorder_.save_proposed, files_.filePath("c.kfg"));
    QCOMPARE(recorder_.shown.back().text, QString("Writing the environment variables has been successfully completed."));
    QVERIFY(QFile::exists(files_.filePath("out.kfg")));
  }

  void progressBarFillsInThirtyTicksAndStaysFull() {
    CKaveshDlg dialog;
    CMsgDlg& progress = dialog.progress();
    progress.set_seconds(3);
    progress.start_bar();
    QCOMPARE(progress.steps(), 30);
    for (int i = 0; i < 35; ++i) progress.tick_once();
    QCOMPARE(progress.bar().value(), 30);
    QCOMPARE(progress.bar().maximum(), 30);
    progress.start_bar();
    QCOMPARE(progress.bar().value(), 0);
    progress.stop_bar();
  }

  void jobOfNoKindStillReports() {
    struct Receiver : JobDoneReceiver {
      QObject object;
      int calls = 0;
      int on_job_done(JobRecord*) override { return ++calls, 0; }
      QObject* receiver_object() override { return &object; }
    } receiver;
    station::MemorySettings settings;
    station::Station station(settings);
    CLibWnd holder(station);
    JobRecord record{};
    record.window = &receiver;
    QCOMPARE(holder.start_job(record), 0);
    QTRY_COMPARE(receiver.calls, 1);
    QCOMPARE(holder.slot().result, 0);
    QCOMPARE(holder.slot().error, 0);
  }

  void closingWhileAJobRunsWaitsForItsReport() {
    CKaveshDlg dialog;
    dialog.show();
    dialog.on_search();  // nobody answers: the job runs about two seconds
    QVERIFY(dialog.job_holder().job_running());
    recorder_.answers = {true};
    dialog.reject();
    QVERIFY(dialog.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 15000);
    QVERIFY(!dialog.job_holder().job_running());
    QCOMPARE(recorder_.shown.back().text, QString("There is no Orvix."));
  }

  void interfaceChoiceIsRememberedAndUsed() {
    test::SimHost sim(0, 1, {});
    QVERIFY(sim.ready());
    {
      CKaveshDlg dialog;
      const int loopback = dialog.ui().interfaceCombo->findData(QString("127.0.0.1"));
      QVERIFY(loopback > 0);
      QCOMPARE(dialog.ui().interfaceCombo->itemText(loopback), QString("lo (127.0.0.1)"));
      dialog.ui().interfaceCombo->setCurrentIndex(loopback);
      dialog.on_search();
      wait_for_job(dialog);
      QCOMPARE(lines(dialog).size(), 1);
    }
    QCOMPARE(QSettings().value("ENV/INTERFACE").toString(), QString("127.0.0.1"));
    CKaveshDlg again;
    QCOMPARE(again.ui().interfaceCombo->currentData().toString(), QString("127.0.0.1"));
    again.ui().interfaceCombo->setCurrentIndex(0);
    again.on_search();
    wait_for_job(again);
    QCOMPARE(QSettings().value("ENV/INTERFACE").toString(), QString());
  }

  void devicesBeyondTheListAreNamedOnce() {
    test::SimHost sim(0, 260, {});
    QVERIFY(sim.ready());
    QSettings().setValue("ENV/ROWS", 256);  // the table's size is a setting (4096 by default)
    CKaveshDlg dialog;
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(lines(dialog).size(), 256);
    QCOMPARE(recorder_.shown.size(), size_t{1});
    QCOMPARE(recorder_.shown[0].text,
             QString("4 more Orvix(s) answered than the list can show (256); they are not listed."));
    QCOMPARE(recorder_.shown[0].icon, MessageIcon::warning);
  }

  void aboutOnF1() {
    CKaveshDlg dialog;
    dialog.show();
    bool shown = false;
    QTimer::singleShot(200, [&] {
      if (QWidget* about = QApplication::activeModalWidget()) {
        shown = about->objectName() == "aboutDialog";
        about->close();
      }
    });
    QTest::keyClick(&dialog, Qt::Key_F1);
    QVERIFY(shown);
  }

  void iconAndAboutBoxInTheInterfaceLanguage() {
    QVERIFY2(!QIcon(":/kavesh/kavesh.svg").pixmap(32, 32).isNull(), "the SVG icon is drawn (image plugin present)");
    for (const auto& [lang, title, version] :
         {std::tuple{"en", "About Kavesh", "Kavesh, version " KAVESH_VERSION},
          std::tuple{"ko", "Kavesh 정보", "Kavesh, 버전 " KAVESH_VERSION}}) {
      qputenv("KAVESH_LANG", lang);
      CAboutDlg about;
      QCOMPARE(about.windowTitle(), QString::fromUtf8(title));
      QCOMPARE(about.findChild<QLabel*>("aboutVersion")->text(), QString::fromUtf8(version));
      QVERIFY(!about.findChild<QLabel*>("aboutIcon")->pixmap().isNull());
      // Nothing of the other language, and one version only.
      for (const QLabel* label : about.findChildren<QLabel*>()) {
        const bool hangul = label->text().contains(QRegularExpression("[\uAC00-\uD7A3]"));
        QCOMPARE(hangul, QByteArray(lang) == "ko" && label->objectName() != "aboutIcon" && !label->text().isEmpty());
        QVERIFY(!label->text().contains(QRegularExpression("\\d+\\.\\d+")) || label->text().contains(KAVESH_VERSION));
      }
    }
  }

  void qtsOwnTextsFollowTheLanguage() {
    qputenv("KAVESH_LANG", "en");
    QVERIFY(!install_qt_translations(*QCoreApplication::instance()));
    qputenv("KAVESH_LANG", "ko");
    QObject* translator = install_qt_translations(*QCoreApplication::instance());
    QVERIFY2(translator, "Qt's Korean translation is installed");
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("취소"));
    QCoreApplication::removeTranslator(static_cast<QTranslator*>(translator));
    delete translator;
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancel"));
    // The library's codes without a string of their own are Korean too.
    QVERIFY(error_text(-907).startsWith(QString::fromUtf8("[-907] 제품이 결과 1로 응답했습니다.")));
    qputenv("KAVESH_LANG", "en");
    QVERIFY(error_text(-907).startsWith("[-907] The device answered with result 1: it refused the block"));
  }

  void detailsOfTheSelectedDevice() {
    test::SimHost sim(0, 2, {"--comment", "bench 4", "--mac", "00:1a:2b:00:00:01"});
    QVERIFY(sim.ready());
    CKaveshDlg dialog;
    search_and_select(dialog, {0, 1});
    dialog.on_details();  // two devices: which one?
    QCOMPARE(recorder_.shown.back().text, QString("Select product."));
    QVERIFY(recorder_.details_text.isEmpty());
    select_rows(dialog, {1});  // a double-click selects the row it is on
    emit dialog.ui().resultsTable->doubleClicked(dialog.ui().resultsTable->model()->index(1, 0));
    QCOMPARE(recorder_.details_title, QString("Device 00:1A:2B:00:00:02"));
    // The hardware address as the table and the title write it.
    QVERIFY2(recorder_.details_text.startsWith("Device:      00:1A:2B:00:00:02\n"), qPrintable(recorder_.details_text));
    QVERIFY(recorder_.details_text.contains("Comment:") && recorder_.details_text.contains("bench 4"));
    QVERIFY(recorder_.details_text.contains("Firmware:"));
  }

  void backUpTheSelectedDevice() {
    test::SimHost sim(0, 1, {"--comment", "kept here", "--mac", "00:1a:2b:00:00:07"});
    QVERIFY(sim.ready());
    CKaveshDlg dialog;
    search_and_select(dialog, {0});
    dialog.on_back_up();  // cancelled: nothing written, nothing said
    QVERIFY(recorder_.save_proposed.endsWith("/001a2b000007.kfg"));
    QVERIFY(recorder_.shown.empty());
    recorder_.save_answer = files_.filePath("kept.kfg");
    dialog.on_back_up();
    wait_for_job(dialog);
    QCOMPARE(recorder_.shown.back().text, "The environment of 00:1A:2B:00:00:07 was kept in " + recorder_.save_answer + ".");
    auto kept = std::make_unique<EnvFile>();
    QCOMPARE(read_env_file(recorder_.save_answer.toStdString(), *kept), ENV_FILE_OK);
    QCOMPARE(int(kept->product_code), 32);
    const QByteArray block(reinterpret_cast<const char*>(kept->block().data()), qsizetype(kept->block().size()));
    QVERIFY(block.contains("kept here"));
    // The device changed since the search: the back-up holds what it holds now.
    dialog.drop_paths({sample(32, "changed since", "changed.kfg")});
    dialog.ui().verifyCheck->setChecked(false);
    recorder_.answers = {true};
    dialog.on_write();
    wait_for_job(dialog);
    recorder_.save_answer = files_.filePath("now.kfg");
    dialog.on_back_up();
    wait_for_job(dialog);
    QVERIFY2(recorder_.shown.back().text.startsWith("The environment of"), qPrintable(recorder_.shown.back().text));
    QCOMPARE(read_env_file(recorder_.save_answer.toStdString(), *kept), ENV_FILE_OK);
    QVERIFY(QByteArray(reinterpret_cast<const char*>(kept->block().data()), qsizetype(kept->block().size()))
                .contains("changed since"));
    recorder_.save_answer = files_.filePath("no/such/dir/x.kfg");
    dialog.on_back_up();
    wait_for_job(dialog);
    QCOMPARE(recorder_.shown.back().text, QString("No such file or directory"));
    QCOMPARE(recorder_.shown.back().icon, MessageIcon::error);
  }

  void verifyAfterWriteCatchesADeviceThatStoresOtherwise() {
    test::SimHost sim(0, 1, {"--store-differently"});
    QVERIFY(sim.ready());
    CKaveshDlg dialog;
    QVERIFY(dialog.ui().verifyCheck->isChecked());  // on by default
    dialog.drop_paths({sample(32, "checked", "v.kfg")});
    search_and_select(dialog, {0});
    recorder_.shown.clear();
    dialog.on_write();
    wait_for_job(dialog);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(recorder_.shown.size(), size_t{2});
    QCOMPARE(recorder_.shown[1].text, QString("The device does not hold what was written (items 7/0)."));
    QCOMPARE(recorder_.shown[1].icon, MessageIcon::error);
    // Unchecked (and remembered): the write's own answer is the outcome.
    dialog.ui().verifyCheck->setChecked(false);
    QCOMPARE(QSettings().value("ENV/VERIFY").toBool(), false);
    select_rows(dialog, {0});
    recorder_.shown.clear();
    dialog.on_write();
    wait_for_job(dialog);
    QCOMPARE(recorder_.shown.size(), size_t{2});
    QCOMPARE(recorder_.shown[1].text, QString("Writing the environment variables has been successfully completed."));
  }

  void writeToSeveralDevicesShowsOneTable() {
    test::SimHost good(0, 1, {"--mac", "00:1a:2b:00:00:01", "--comment", "old"});
    test::SimHost locked(0, 1, {"--mac", "00:1a:2b:00:00:02", "--comment", "old", "--password", "s3cret"}, 1);
    test::SimHost silent(0, 1, {"--mac", "00:1a:2b:00:00:03", "--comment", "old", "--lose-write-answers", "100"}, 2);
    QVERIFY(good.ready() && locked.ready() && silent.ready());
    CKaveshDlg dialog;
    dialog.drop_paths({sample(32, "line 9", "many.kfg")});
    search_and_select(dialog, {0, 1, 2});
    recorder_.shown.clear();
    recorder_.answers = {false};
    dialog.on_write();  // refused: nothing sent
    QVERIFY(recorder_.shown.back().text.startsWith("Are you sure to change environment variables of 3 devices?\n\n"
                                                   "File: many.kfg (XKB-P72)\nDevices (3):\n"));
    QVERIFY(!dialog.job_holder().job_running());
    recorder_.shown.clear();
    dialog.on_write();
    QVERIFY(dialog.progress().isVisible());
    QCOMPARE(dialog.progress().text(), QString("Writing into 3 devices..."));
    wait_for_job(dialog);
    QCOMPARE(recorder_.shown.size(), size_t{1});  // the one confirmation, no box per device
    QCOMPARE(recorder_.results_shown, 1);
    QCOMPARE(recorder_.results.size(), size_t{3});
    QCOMPARE(recorder_.results[0].device, QString("[00:1A:2B:00:00:01 - XKB-P72] - old"));
    QCOMPARE(recorder_.results[0].result, QString("Written and verified"));
    QVERIFY(recorder_.results[0].succeeded);
    QCOMPARE(recorder_.results[1].result, QString("Failed"));
    QCOMPARE(recorder_.results[1].message, QString("Writing has failed.[password mismatch]"));
    // The silent one took the write but never answered: its verification tells.
    QCOMPARE(recorder_.results[2].result, QString("Written (answer lost), verified"));
    QVERIFY(!recorder_.results[1].succeeded && recorder_.results[2].succeeded);
    QCOMPARE(results_summary(recorder_.results), QString("2 written and verified, 1 failed"));
    // A row of the results selects its device in the list.
    recorder_.select_results({recorder_.results[1].mac});
    const QModelIndexList chosen = dialog.ui().resultsTable->selectionModel()->selectedRows();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.front().row(), 1);
    // What the devices really hold: the one written has the new comment, the refused one its old.
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(lines(dialog)[0], QString("[00:1A:2B:00:00:01 - XKB-P72] - line 9"));
    QCOMPARE(lines(dialog)[1], QString("[00:1A:2B:00:00:02 - XKB-P72] - old"));
    // The table itself, in Korean.
    qputenv("KAVESH_LANG", "ko");
    CResultsDlg table(nullptr, recorder_.results);
    QCOMPARE(table.table().rowCount(), 3);
    QCOMPARE(table.table().horizontalHeaderItem(1)->text(), QString::fromUtf8("결과"));
    QCOMPARE(table.table().item(1, 1)->foreground().color(), QColor(192, 0, 0));
  }

  // On a plant floor: devices behind two adapters and a factory-fresh one on
  // a foreign subnet that answers only by broadcast, written at once and
  // checked by what they report afterwards.
  void writeToSeveralDevicesOnAPlantFloor() {
    test::Lab lab;
    test::SimProcess& line1 = lab.add_devices(1, "198.18.1.10", 24, 2, {"--mac", "02:00:00:01:00:01", "--comment", "old"});
    test::SimProcess& fresh = lab.add_devices(1, "10.1.0.1", 8, 1, {"--mac", "00:1a:2b:ff:00:01", "--reply-broadcast"});
    test::SimProcess& line2 = lab.add_devices(2, "198.18.2.10", 24, 1, {"--mac", "02:00:00:02:00:01", "--comment", "old"});
    QVERIFY(line1.ready() && fresh.ready() && line2.ready());
    CKaveshDlg dialog;
    dialog.drop_paths({sample(32, "floor 3", "floor.kfg")});
    search_and_select(dialog, {0, 1, 2, 3});
    QCOMPARE(lines(dialog).size(), 4);
    QVERIFY(lines(dialog).join('\n').contains("00:1A:2B:FF:00:01"));
    dialog.on_write();
    wait_for_job(dialog);
    QCOMPARE(recorder_.results.size(), size_t{4});
    for (const ResultLine& result : recorder_.results) {
      QCOMPARE(result.result, QString("Written and verified"));
      QVERIFY(result.succeeded);
    }
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(lines(dialog).size(), 4);
    for (const QString& line : lines(dialog)) QVERIFY2(line.endsWith("] - floor 3"), qPrintable(line));
  }

  // Two hosts answering with one hardware address: the line says so, and a
  // write to it is refused with a message; nothing reaches either host. A
  // device's comment cannot put control characters on the screen.
  void anAmbiguousDeviceIsMarkedAndNotWritten() {
    test::Lab lab;
    test::SimProcess& device =
        lab.add_devices(1, "198.18.1.10", 24, 1, {"--mac", "02:00:00:01:00:01", "--comment", "one\x1b[2J\rtwo"});
    test::SimProcess& twin = lab.add_devices(1, "198.18.1.50", 24, 1, {"--mac", "02:00:00:01:00:01"});
    QVERIFY(device.ready() && twin.ready());
    CKaveshDlg dialog;
    dialog.drop_paths({sample(32, "twin", "twin.kfg")});
    search_and_select(dialog, {0});
    QCOMPARE(lines(dialog).size(), 1);
    const QString line = lines(dialog).front();
    QVERIFY2(line.contains("AMBIGUOUS") && line.contains("198.18.1.10") && line.contains("198.18.1.50"), qPrintable(line));
    QVERIFY2(!line.contains(QChar(0x1b)) && !line.contains(QChar('\r')), qPrintable(line));
    recorder_.shown.clear();
    recorder_.answers = {true};
    dialog.on_write();
    wait_for_job(dialog);
    bool refused = false;
    for (const auto& shown : recorder_.shown) refused = refused || shown.text.contains("Two hosts answered");
    QVERIFY(refused);
    QVERIFY(device.log().find("command 3") == std::string::npos);
    QVERIFY(twin.log().find("command 3") == std::string::npos);
  }

  // The table: every column, a fixed-width face for the hardware addresses,
  // sorting, filtering by any text, and a device found by address in the
  // same columns as the rest.
  void theTableShowsEveryColumnSortsAndFilters() {
    test::SimHost bench(0, 2, {"--comment", "bench 4", "--mac", "00:1a:2b:00:00:01"});
    test::SimHost alpha(0, 1, {"--comment", "alpha", "--mac", "00:1a:2b:00:00:09"}, 2);
    QVERIFY(bench.ready() && alpha.ready());
    CKaveshDlg dialog;
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(lines(dialog).size(), 3);
    QCOMPARE(cell(dialog, 0, DeviceColumn::mac), QString("00:1A:2B:00:00:01"));
    QCOMPARE(cell(dialog, 0, DeviceColumn::address), QString::fromStdString(bench.device_address(0)));
    QCOMPARE(cell(dialog, 0, DeviceColumn::model), QString("XKB-P72"));
    QCOMPARE(cell(dialog, 0, DeviceColumn::comment), QString("bench 4"));
    QVERIFY2(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(cell(dialog, 0, DeviceColumn::firmware)).hasMatch(),
             qPrintable(cell(dialog, 0, DeviceColumn::firmware)));
    QCOMPARE(cell(dialog, 0, DeviceColumn::adapter), QString("127.0.0.1"));
    QCOMPARE(cell(dialog, 0, DeviceColumn::status), QString());
    const QAbstractItemModel& shown = *dialog.ui().resultsTable->model();
    QCOMPARE(shown.data(shown.index(0, 0), Qt::FontRole).value<QFont>().family(),
             QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    dialog.ui().resultsTable->sortByColumn(static_cast<int>(DeviceColumn::comment), Qt::AscendingOrder);
    QCOMPARE(cell(dialog, 0, DeviceColumn::comment), QString("alpha"));
    dialog.ui().filterEdit->setText("BENCH");
    QCOMPARE(lines(dialog).size(), 2);
    dialog.ui().filterEdit->setText("00:1A:2B:00:00:09");
    QCOMPARE(lines(dialog), QStringList({"[00:1A:2B:00:00:09 - XKB-P72] - alpha"}));
    dialog.ui().filterEdit->clear();
    // Found by address: the same columns, its hardware address too.
    dialog.ui().searchAddressRadio->setChecked(true);
    dialog.ui().ipEdit->setText(QString::fromStdString(bench.device_address(1)));
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(lines(dialog).size(), 1);
    QCOMPARE(cell(dialog, 0, DeviceColumn::mac), QString("00:1A:2B:00:00:02"));
    QCOMPARE(cell(dialog, 0, DeviceColumn::address), QString::fromStdString(bench.device_address(1)));
    QCOMPARE(cell(dialog, 0, DeviceColumn::comment), QString("bench 4"));
  }

  // After a write each device's row says how it went, with its time, until
  // the next search; the verifying search leaves the other rows as they
  // were; the log lists it all and saves the writes as the command line's
  // report does.
  void statusesStayUntilTheNextSearchAndTheLogKeepsEverything() {
    test::SimHost sim(0, 3, {"--comment", "old", "--mac", "00:1a:2b:00:00:01"});
    QVERIFY(sim.ready());
    CKaveshDlg dialog;
    dialog.drop_paths({sample(32, "written", "status.kfg")});
    search_and_select(dialog, {1});
    recorder_.answers = {true};
    dialog.on_write();
    wait_for_job(dialog);
    QCOMPARE(recorder_.shown.back().text, QString("Written and verified"));
    QCOMPARE(lines(dialog).size(), 3);
    QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  Written and verified$")
                 .match(cell(dialog, 1, DeviceColumn::status))
                 .hasMatch(),
             qPrintable(cell(dialog, 1, DeviceColumn::status)));
    QCOMPARE(cell(dialog, 1, DeviceColumn::comment), QString("written"));
    QCOMPARE(cell(dialog, 0, DeviceColumn::status), QString());
    QCOMPARE(cell(dialog, 0, DeviceColumn::comment), QString("old"));
    QCOMPARE(cell(dialog, 2, DeviceColumn::comment), QString("old"));
    QVERIFY(dialog.ui().resultsTable->selectionModel()->isRowSelected(1, {}));  // still the device written
    const QString log = dialog.ui().logPane->toPlainText();
    QVERIFY2(log.contains("Opened ") && log.contains("Search: 3 device(s) found") &&
                 log.contains("00:1A:2B:00:00:02: Written and verified"),
             qPrintable(log));
    QVERIFY(dialog.ui().logGroup->isHidden());
    dialog.ui().logButton->click();
    QVERIFY(!dialog.ui().logGroup->isHidden());
    recorder_.save_answer = files_.filePath("session.jsonl");
    dialog.ui().saveLogButton->click();
    QFile saved(recorder_.save_answer);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QList<QByteArray> report = saved.readAll().trimmed().split('\n');
    QCOMPARE(report.size(), 2);  // the write and its verification
    QVERIFY(report[1].contains("\"step\":\"verify\"") && report[1].contains("\"mac\":\"00:1a:2b:00:00:02\"") &&
            report[1].contains("\"verified\":true"));
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(cell(dialog, 1, DeviceColumn::status), QString());
  }

  // A write to many shows done/total, failures and rate, and a Cancel that
  // lets the devices in flight finish and starts no more; what the results
  // say is what the devices hold.
  void aWriteToManyShowsItsProgressAndCanBeCancelled() {
    test::SimHost sim(0, 40, {"--comment", "old", "--mac", "00:1a:2b:00:01:01", "--delay-ms", "400"});
    QVERIFY(sim.ready());
    QSettings().setValue("ENV/VERIFY", "false");
    CKaveshDlg dialog;
    dialog.drop_paths({sample(32, "new", "many40.kfg")});
    dialog.on_search();
    wait_for_job(dialog);
    QCOMPARE(lines(dialog).size(), 40);
    dialog.ui().resultsTable->selectAll();
    recorder_.answers = {true};
    dialog.on_write();
    QVERIFY(dialog.progress().cancel_button().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.progress().detail().contains(" of 40 done"), 5000);
    QVERIFY2(QRegularExpression("^\\d+ of 40 done, 0 failed, [\\d.]+ devices/s$").match(dialog.progress().detail()).hasMatch(),
             qPrintable(dialog.progress().detail()));
    dialog.progress().cancel_button().click();
    wait_for_job(dialog);
    int written = 0, not_sent = 0;
    for (const ResultLine& line : recorder_.results) {
      written += line.kind == station::Outcome::written;
      not_sent += line.kind == station::Outcome::not_sent;
    }
    QCOMPARE(written + not_sent, 40);
    QVERIFY2(written > 0 && not_sent > 0, qPrintable(QString("%1 written, %2 not sent").arg(written).arg(not_sent)));
    QCOMPARE(results_summary(recorder_.results), QString("%1 written, %2 not sent").arg(written).arg(not_sent));
    dialog.on_search();
    wait_for_job(dialog);
    int holding = 0;
    for (const QString& line : lines(dialog)) holding += line.endsWith(" - new");
    QCOMPARE(holding, written);
  }

  // A single write shows the time against its deadline, and its
  // verification says so.
  void aSingleWriteShowsItsDeadlineAndItsVerification() {
    test::SimHost sim(0, 1, {"--delay-ms", "700"});
    QVERIFY(sim.ready());
    CKaveshDlg dialog;
    dialog.drop_paths({sample(32, "slow", "slow.kfg")});
    search_and_select(dialog, {0});
    recorder_.answers = {true};
    dialog.on_write();
    QVERIFY(!dialog.progress().cancel_button().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.progress().detail().endsWith(" s of 3 s"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.progress().text(), QString("Verifying..."), 5000);
    wait_for_job(dialog);
    QCOMPARE(recorder_.shown.back().text, QString("Written and verified"));
  }

  void theResultsTableSummarisesSortsFiltersAndSelects() {
    const MacAddress a{0, 0x1a, 0x2b, 0, 0, 1}, b{0, 0x1a, 0x2b, 0, 0, 2};
    const std::vector<ResultLine> lines = {
        {"[A]", "Written and verified", "", true, station::Outcome::verified, a},
        {"[B]", "Failed", "Writing has failed.[password mismatch]", false, station::Outcome::failed, b},
        {"[C]", "Written and verified", "", true, station::Outcome::verified, {}},
        {"[D]", "Not sent", "", false, station::Outcome::not_sent, {}}};
    std::vector<MacAddress> selected;
    CResultsDlg table(nullptr, lines, [&](const std::vector<MacAddress>& macs) { selected = macs; });
    QCOMPARE(table.summary().text(), QString("2 written and verified, 1 failed, 1 not sent"));
    table.failures_only().setChecked(true);
    int visible = 0;
    for (int row = 0; row < 4; ++row) visible += !table.table().isRowHidden(row);
    QCOMPARE(visible, 2);
    table.table().sortItems(0, Qt::DescendingOrder);
    QCOMPARE(table.table().item(0, 0)->text(), QString("[D]"));
    table.table().selectRow(2);  // [B] once sorted
    QCOMPARE(selected, std::vector<MacAddress>({b}));
  }

  // Window, search mode, address and port are as the operator left them.
  void theWindowAndTheSearchAreRemembered() {
    {
      CKaveshDlg dialog;
      dialog.show();
      dialog.resize(820, 700);
      dialog.ui().searchAddressRadio->setChecked(true);
      dialog.ui().ipEdit->setText("line-7.plant");
      dialog.ui().portEdit->setText("50006");
      recorder_.answers = {true};
      dialog.reject();
    }
    CKaveshDlg again;
    QVERIFY(again.ui().searchAddressRadio->isChecked());
    QVERIFY(again.ui().ipEdit->isEnabled());
    QCOMPARE(again.ui().ipEdit->text(), QString("line-7.plant"));
    QCOMPARE(again.ui().portEdit->text(), QString("50006"));
    QCOMPARE(again.size(), QSize(820, 700));
  }

  // Enter runs the focused group's command; Details and Back up have buttons.
  void enterRunsTheFocusedGroupsCommand() {
    CKaveshDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.ui().searchAddressRadio->setChecked(true);
    dialog.ui().ipEdit->setText("192.168.1.");
    dialog.ui().ipEdit->setFocus();
    QTest::keyClick(dialog.ui().ipEdit, Qt::Key_Return);
    QVERIFY(recorder_.shown.back().text.startsWith("Type a whole IP address"));
    dialog.ui().resultsTable->setFocus();
    QTest::keyClick(dialog.ui().resultsTable, Qt::Key_Return);
    QCOMPARE(recorder_.shown.back().text, QString("Open environment variable file."));
    dialog.ui().detailsButton->click();
    QCOMPARE(recorder_.shown.back().text, QString("Select product."));
    dialog.ui().backUpButton->click();
    QCOMPARE(recorder_.shown.back().text, QString("Select product."));
    // Tab reaches every command, the filter and the table.
    std::set<QWidget*> reached;
    dialog.ui().openButton->setFocus();
    for (int step = 0; step < 40; ++step) {
      reached.insert(QApplication::focusWidget());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{
             dialog.ui().openButton, dialog.ui().searchButton, dialog.ui().filterEdit, dialog.ui().resultsTable,
             dialog.ui().verifyCheck, dialog.ui().detailsButton, dialog.ui().backUpButton, dialog.ui().logButton,
             dialog.ui().writeButton})
      QVERIFY2(reached.count(control), qPrintable(control->objectName()));
  }

  void cleanup() { set_operator_dialogs(nullptr); }
};

}  // namespace kavesh

int main(int argc, char** argv) {
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
  qputenv("XDG_DATA_HOME", settings.path().toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  kavesh::test::enter_private_network();
  QApplication app(argc, argv);
  app.setOrganizationName("VarnelSystems");
  app.setApplicationName("kavesh-test");
  kavesh::ConsoleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "console_test.moc"
