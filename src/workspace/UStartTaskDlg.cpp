/*
 * Builds the start dialog: links that start a new task, links that load a saved import or export
 * task, and split buttons whose menus list the recent task files. Each command calls the target
 * and then accepts the dialog, while Close rejects it, so an accepted result means a command ran.
 * The recent-file menus are filled once, in the constructor, from the list read for each session
 * type's registry key. The "Do not show on start" check box writes the inverse of ShowLaunch and
 * saves the settings on every toggle. Sizes, fonts and spacing are multiplied by the screen scale.
 */
#include "workspace/UStartTaskDlg.h"

#include "base/UAppSettings.h"
#include "session/ULobExportSession.h"
#include "session/ULobImportSession.h"
#include "session/URecentTaskList.h"
#include "workspace/UScreenScale.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Fonts are given in pixels at 96 dpi.
QFont TahomaFont(int pixels, double scale, bool bold) {
  // The size is rounded after scaling, so 13 px at scale 1.25 gives qRound(16.25) = 16 px, and 16
  // px at 1.5 gives 24 px.
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(qRound(pixels * scale));
  font.setBold(bold);
  return font;
}

// Section headings are bold at 16 px before scaling, and links are 13 px.
QLabel* Heading(const QString& text, double scale, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(TahomaFont(16, scale, true));
  return label;
}

// A link: blue underlined text with a hand cursor that reports a click.
// A flat button rather than a label, so that it also takes the focus and
// answers the keyboard.
QPushButton* Link(const QString& name, const QString& text, double scale, QWidget* parent) {
  auto* link = new QPushButton(text, parent);
  link->setObjectName(name);
  QFont font = TahomaFont(13, scale, false);
  font.setUnderline(true);
  link->setFont(font);
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  // The border is removed, so the darker colour on focus is what marks the link that has the
  // keyboard focus.
  link->setStyleSheet(
      QStringLiteral("QPushButton { color: #0000ff; border: none; text-align: left; padding: 2px; }"
                     "QPushButton:focus { color: #0000a0; }"));
  // The Maximum horizontal policy keeps the link only as wide as its text, so clicking the empty
  // part of the column does nothing.
  link->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return link;
}

// In MenuButtonPopup mode, a click on the main part emits clicked, and the arrow opens the menu of
// recent files.
QToolButton* SplitButton(const QString& name, QMenu* menu, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(QStringLiteral("..."));
  button->setPopupMode(QToolButton::MenuButtonPopup);
  button->setMenu(menu);
  return button;
}

}  // namespace

TStartTaskDlg::TStartTaskDlg(TStartTaskTarget& target, QWidget* parent) : QDialog(parent), FTarget(target) {
  setObjectName(QStringLiteral("StartTaskDlg"));
  setWindowTitle(QStringLiteral("Start a task - Corvalen"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // This factor scales the fonts, the indent, the gap row and the fixed size below.
  const double scale = ScreenScale(this);

  // Cream: the start page stands apart from the dialogs behind it.
  QPalette cream = palette();
  cream.setColor(QPalette::Window, QColor(255, 251, 240));
  setPalette(cream);
  // Without autofill, the Window colour set in the palette would not be painted behind the dialog.
  setAutoFillBackground(true);

  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::StyledPanel);

  alblEditLob = Link(QStringLiteral("alblEditLob"), QStringLiteral("View/Edit LOB data"), scale, frame);
  alblNewImportLob = Link(QStringLiteral("alblNewImportLob"), QStringLiteral("Import LOB From Files"), scale, frame);
  alblNewExportLob = Link(QStringLiteral("alblNewExportLob"), QStringLiteral("Export LOB To Files"), scale, frame);
  alblLoadImportTask =
      Link(QStringLiteral("alblLoadImportTask"), QStringLiteral("Import LOB From Files"), scale, frame);
  alblLoadExportTask = Link(QStringLiteral("alblLoadExportTask"), QStringLiteral("Export LOB To Files"), scale, frame);

  pmImportTasks = new QMenu(this);
  pmImportTasks->setObjectName(QStringLiteral("pmImportTasks"));
  pmExportTasks = new QMenu(this);
  pmExportTasks->setObjectName(QStringLiteral("pmExportTasks"));
  btnImportTasks = SplitButton(QStringLiteral("btnImportTasks"), pmImportTasks, frame);
  btnExportTasks = SplitButton(QStringLiteral("btnExportTasks"), pmExportTasks, frame);

  // Column 0 holds nothing but this minimum width. Headings span columns 0 to 2 and links sit in
  // column 1, so the links appear indented, by 20 px at scale 1.25.
  const int indent = qRound(16 * scale);
  auto* grid = new QGridLayout(frame);
  grid->setColumnMinimumWidth(0, indent);
  int row = 0;
  grid->addWidget(Heading(QStringLiteral("Start New Task"), scale, frame), row++, 0, 1, 3);
  grid->addWidget(alblEditLob, row++, 1);
  grid->addWidget(alblNewImportLob, row++, 1);
  grid->addWidget(alblNewExportLob, row++, 1);
  // This is an empty row used as a vertical gap of 12 px before scaling.
  grid->setRowMinimumHeight(row++, qRound(12 * scale));
  grid->addWidget(Heading(QStringLiteral("Load Saved Task"), scale, frame), row++, 0, 1, 3);
  // The row is not advanced here, so the split button lands on the same row as its link.
  grid->addWidget(alblLoadImportTask, row, 1);
  grid->addWidget(btnImportTasks, row++, 2, Qt::AlignLeft);
  grid->addWidget(alblLoadExportTask, row, 1);
  grid->addWidget(btnExportTasks, row++, 2, Qt::AlignLeft);
  // The stretch row pushes the content up, and the stretch in column 2 keeps columns 1 and 2 at
  // their natural width.
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(2, 1);

  chkNotShow = new QCheckBox(QStringLiteral("Do not show on start"), this);
  chkNotShow->setObjectName(QStringLiteral("chkNotShow"));
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chkNotShow);
  bottom->addStretch();
  bottom->addWidget(btnClose);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame, 1);
  layout->addLayout(bottom);

  // Fixed at its size, unless a larger font needs more room.
  setFixedSize((QSize(342, 345) * scale).expandedTo(layout->totalSizeHint()));

  // Each menu item opens its file directly through the given target method, without asking for a
  // file.
  FillTaskMenu(pmImportTasks, TLobImportSession::RegistryKey, &TStartTaskTarget::OpenImportTask);
  FillTaskMenu(pmExportTasks, TLobExportSession::RegistryKey, &TStartTaskTarget::OpenExportTask);
  // This runs before the toggled connection below, so setting the initial state does not call
  // chkNotShowClick or save the settings.
  chkNotShow->setChecked(!TAppSettings::ShowLaunch);

  connect(alblEditLob, &QPushButton::clicked, this, &TStartTaskDlg::alblEditLobClick);
  connect(alblNewImportLob, &QPushButton::clicked, this, &TStartTaskDlg::alblNewImportLobClick);
  connect(alblNewExportLob, &QPushButton::clicked, this, &TStartTaskDlg::alblNewExportLobClick);
  connect(alblLoadImportTask, &QPushButton::clicked, this, &TStartTaskDlg::alblLoadImportTaskClick);
  // The main part of each split button does the same as the link beside it: it asks for a task
  // file.
  connect(btnImportTasks, &QToolButton::clicked, this, &TStartTaskDlg::alblLoadImportTaskClick);
  connect(alblLoadExportTask, &QPushButton::clicked, this, &TStartTaskDlg::alblLoadExportTaskClick);
  connect(btnExportTasks, &QToolButton::clicked, this, &TStartTaskDlg::alblLoadExportTaskClick);
  connect(chkNotShow, &QCheckBox::toggled, this, &TStartTaskDlg::chkNotShowClick);
  // Close rejects; every other command accepts after it runs.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  alblEditLob->setFocus();
}

// A menu stays empty when no paths are stored. The lambda captures the path by value, so each item
// keeps its own file name after this loop ends.
void TStartTaskDlg::FillTaskMenu(QMenu* menu, const QString& registryKey,
                                 void (TStartTaskTarget::*open)(const QString&)) {
  for (const QString& path : TRecentTaskList::ReadItems(registryKey)) {
    // The caption shows the path as stored: an "&" in it is a character,
    // not an access key.
    QString caption = path;
    // The replacement works on the copy, so the item's data and the lambda keep the path as
    // stored. For example, "a&b.task" becomes the caption "a&&b.task", which is displayed as
    // "a&b.task".
    QAction* item = menu->addAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
    item->setData(path);
    connect(item, &QAction::triggered, this, [this, open, path] {
      (FTarget.*open)(path);
      accept();
    });
  }
}

// Accepting the dialog is the whole action here; nothing is called on the target.
void TStartTaskDlg::alblEditLobClick() { accept(); }

void TStartTaskDlg::alblNewImportLobClick() {
  FTarget.actImportLobExecute();
  accept();
}

void TStartTaskDlg::alblNewExportLobClick() {
  FTarget.actExportLobExecute();
  accept();
}

void TStartTaskDlg::alblLoadImportTaskClick() {
  FTarget.actOpenImportTaskExecute();
  accept();
}

void TStartTaskDlg::alblLoadExportTaskClick() {
  FTarget.actOpenExportTaskExecute();
  accept();
}

// The setting is saved at once, so it stays changed even if the dialog is then closed without a
// command.
void TStartTaskDlg::chkNotShowClick(bool checked) {
  TAppSettings::ShowLaunch = !checked;
  TAppSettings::Save();
}
