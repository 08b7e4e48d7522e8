/*
 * Shows the state of a running line: the last verdict in large type, its reason and device, the
 * counts, and a list with the newest verdict on top. Each call of show_board sets all the texts
 * again, but the list only takes in what was added since the last call, which shown_given_
 * remembers. The panel decides nothing itself: its two buttons call the functions given to the
 * constructor.
 */
#include "console/line_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "console/texts.h"
#include "station/access_key.h"

namespace kavesh {
namespace {

// The verdict is read from across the bench.
constexpr int VERDICT_POINTS = 40;
// The number of rows up to which show_rows still fits the columns to their contents.
constexpr int COLUMNS_MEASURED = 50;

// The verdict's colours: the line's usual green and red, white on them; the
// window's own before the first verdict and for a device skipped.
QString verdict_style(const station::LineBoard& board) {
  if (!board.any || board.kind == station::Verdict::skipped) return QStringLiteral("padding: 12px;");
  const char* colour = board.kind == station::Verdict::pass ? "#1e8e3e" : "#c5221f";
  return QStringLiteral("padding: 12px; color: white; background-color: %1;").arg(QLatin1String(colour));
}

// A skipped device gets an invalid colour, which fill_row takes as a sign to keep the table's own
// background.
QColor row_colour(station::Verdict kind) {
  switch (kind) {
    case station::Verdict::pass: return {0xe6, 0xf4, 0xea};
    case station::Verdict::fail: return {0xfc, 0xe8, 0xe6};
    case station::Verdict::skipped: break;
  }
  return {};
}

}  // namespace

// The two functions move into the button connections and live as long as these do. The buttons
// have no text until the first show_board.
CLinePanel::CLinePanel(QWidget* parent, std::function<void()> stop, std::function<void()> retry)
    : QWidget(parent),
      title_(new QLabel(this)),
      verdict_(new QLabel(this)),
      reason_(new QLabel(this)),
      device_(new QLabel(this)),
      counts_(new QLabel(this)),
      rows_(new QTableWidget(this)),
      stop_(new QPushButton(this)),
      retry_(new QPushButton(this)) {
  QFont big = verdict_->font();
  big.setPointSize(VERDICT_POINTS);
  big.setBold(true);
  verdict_->setFont(big);
  verdict_->setAlignment(Qt::AlignCenter);
  verdict_->setAutoFillBackground(true);
  for (QLabel* label : {reason_, device_, counts_}) {
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
  }
  QFont bold = counts_->font();
  bold.setBold(true);
  counts_->setFont(bold);
  device_->setFont(bold);
  rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rows_->setSelectionBehavior(QAbstractItemView::SelectRows);
  rows_->verticalHeader()->hide();
  rows_->horizontalHeader()->setStretchLastSection(true);
  rows_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  connect(stop_, &QPushButton::clicked, this, std::move(stop));
  connect(retry_, &QPushButton::clicked, this, std::move(retry));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(retry_);
  buttons->addWidget(stop_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(title_);
  layout->addWidget(verdict_);
  layout->addWidget(reason_);
  layout->addWidget(device_);
  layout->addWidget(counts_);
  // Only the list has a stretch, so it takes the height that is left over.
  layout->addWidget(rows_, 1);
  layout->addLayout(buttons);
}

void CLinePanel::show_board(const station::LineBoard& board) {
  title_->setText(qt(board.title));
  verdict_->setText(qt(board.verdict));
  verdict_->setStyleSheet(verdict_style(board));
  reason_->setText(qt(board.reason));
  device_->setText(qt(board.device));
  counts_->setText(qt(board.counts));
  stop_->setText(qt(station::with_access_key(board.stop, 'T')));
  retry_->setText(qt(station::with_access_key(board.retry_failed, 'R')));
  // Once a stop is under way both buttons are off, so neither can be pressed again meanwhile.
  stop_->setEnabled(!board.stopping);
  retry_->setEnabled(!board.stopping);
  // The columns must be set before the rows, because fill_row fills no more cells than there are
  // columns.
  QStringList headers;
  for (const std::string& column : board.columns) headers << qt(column);
  rows_->setColumnCount(static_cast<int>(headers.size()));
  rows_->setHorizontalHeaderLabels(headers);
  show_rows(board.rows, board.given);
}

// A verdict adds its row at the top; the whole list is drawn again only
// when more came at once than it keeps (a shift's list is long).
void CLinePanel::show_rows(const std::vector<station::LineRow>& rows, std::size_t given) {
  // A new job counts from 0 again.
  if (given < shown_given_) shown_given_ = 0, rows_->setRowCount(0);
  // The given count covers the whole job, while the rows are only those kept, newest first. With
  // 10 shown and 12 given, 2 were added: rows[1] goes in at the top, then rows[0] above it. If the
  // list keeps 10, the two oldest are then removed at the bottom.
  const std::size_t added = given - std::min(shown_given_, given);
  shown_given_ = given;
  // A board with no new verdict, for example one that only changes a text, leaves the list and its
  // selection alone.
  if (added == 0) return;
  if (added >= rows.size() || rows_->rowCount() == 0) {
    rows_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) fill_row(r, rows[static_cast<std::size_t>(r)]);
  } else {
    // Runs from the oldest new row to the newest, so the newest ends on top. The test comes before
    // the decrement because an unsigned k cannot go below 0.
    for (std::size_t k = added; k-- > 0;) {
      rows_->insertRow(0);
      fill_row(0, rows[k]);
    }
    while (rows_->rowCount() > static_cast<int>(rows.size())) rows_->removeRow(rows_->rowCount() - 1);
  }
  // The first rows set the columns' widths; measuring a shift's list at every
  // verdict would cost more than the line.
  if (rows_->rowCount() <= COLUMNS_MEASURED) {
    rows_->resizeColumnsToContents();
    rows_->horizontalHeader()->setStretchLastSection(true);
  }
}

// The order of the cells must match the order of the board's columns. Columns beyond the five
// cells stay empty, and cells beyond the column count are not created.
void CLinePanel::fill_row(int index, const station::LineRow& row) {
  const QString cells[] = {qt(row.verdict), qt(row.mac), qt(row.address), qt(row.seconds), qt(row.reason)};
  for (int c = 0; c < rows_->columnCount() && c < static_cast<int>(std::size(cells)); ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    if (const QColor colour = row_colour(row.kind); colour.isValid()) item->setBackground(colour);
    // The table owns the item from here on and deletes the one it replaces, so a full redraw can
    // write over old rows.
    rows_->setItem(index, c, item);
  }
}

}  // namespace kavesh
