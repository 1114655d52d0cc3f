/*
 * Writes the current field's bytes to a temporary file and opens it either with the desktop's
 * default application or with a program the user picked. The constructor builds and wires the
 * widgets, and FormCreate fixes the temp folder from the settings store. Double-clicking a listed
 * type sets the extension and "system" mode; editing the program field sets "select" mode;
 * btnExeClick writes the file and starts the program. Every written path is kept in FTempFiles and
 * removed when the window hides, on Clear, on destruction and on application quit. The listed file
 * types are shared by every instance through a function-local static.
 */
#include "viewers/UExtDBViewForm.h"

#include "viewers/UDesktopApps.h"
#include "base/UException.h"
#include "base/ULogger.h"
#include "base/URegistry.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <optional>

namespace {

// The file types, listed once per process: reading every desktop entry and
// MIME type takes a moment, and the types rarely change during a run.
std::optional<QList<TFileType>>& FileTypes() {
  // Shared by every instance in the process: nullopt until the list is first built, and again
  // after ForgetFileTypes.
  static std::optional<QList<TFileType>> types;
  return types;
}

QLineEdit* BrowseOnlyField(QWidget* parent, const QString& name, QStyle::StandardPixmap icon, const QString& hint) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setReadOnly(true);
  // The browse action is the field's first action, which the constructor reaches with
  // actions().constFirst().
  QAction* browse = field->addAction(parent->style()->standardIcon(icon), QLineEdit::TrailingPosition);
  browse->setToolTip(hint);
  return field;
}

// Starts a program without a shell; the answer is not reported to the user,
// only logged.
void StartDetached(const QString& program, const QStringList& arguments) {
  // The program and its arguments go to QProcess directly, with no shell to interpret them.
  if (!QProcess::startDetached(program, arguments))
    TLog::GetGlobalLogger()->Debug(QStringLiteral("Cannot start \"%1\"").arg(program));
}

}  // namespace

TExtDBViewForm::TExtDBViewForm(QWidget* parent) : TDBViewForm(parent) {
  auto* top = new QWidget(this);
  auto* form = new QFormLayout;
  edtExt = new QLineEdit(top);
  edtExt->setObjectName(QStringLiteral("edtExt"));
  // Both fields are read-only, so their text changes only through the browse dialogs or code.
  deTempFolder = BrowseOnlyField(top, QStringLiteral("deTempFolder"), QStyle::SP_DirOpenIcon,
                                 QStringLiteral("Select a directory"));
  feProgram =
      BrowseOnlyField(top, QStringLiteral("feProgram"), QStyle::SP_FileDialogStart, QStringLiteral("Select a program"));
  form->addRow(QStringLiteral("File extention"), edtExt);
  form->addRow(QStringLiteral("Temp folder"), deTempFolder);
  form->addRow(QStringLiteral("Execute with"), feProgram);

  btnClear = new QPushButton(QStringLiteral("Clear Temp File"), top);
  btnClear->setObjectName(QStringLiteral("btnClear"));
  btnExe = new QPushButton(QStringLiteral("Open"), top);
  btnExe->setObjectName(QStringLiteral("btnExe"));
  btnGet = new QPushButton(QStringLiteral("Show File Format List"), top);
  btnGet->setObjectName(QStringLiteral("btnGet"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnClear);
  buttons->addWidget(btnExe);
  buttons->addWidget(btnGet);
  buttons->addStretch();

  auto* topLayout = new QVBoxLayout(top);
  topLayout->addLayout(form);
  topLayout->addLayout(buttons);

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setChildrenCollapsible(false);
  Splitter1->addWidget(top);
  Splitter1->addWidget(ListBox1);
  Splitter1->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Splitter1);

  connect(btnGet, &QPushButton::clicked, this, &TExtDBViewForm::btnGetClick);
  connect(btnExe, &QPushButton::clicked, this, &TExtDBViewForm::btnExeClick);
  connect(btnClear, &QPushButton::clicked, this, &TExtDBViewForm::btnClearClick);
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TExtDBViewForm::ListBox1DblClick);
  // textChanged fires for setText too. This is why ListBox1DblClick sets FLaunchMode only after
  // filling feProgram, which has already switched the mode to "select".
  connect(feProgram, &QLineEdit::textChanged, this, &TExtDBViewForm::feProgramChange);
  connect(deTempFolder, &QLineEdit::textChanged, this, &TExtDBViewForm::deTempFolderChange);
  // A cancelled dialog returns an empty string and leaves the field as it was.
  connect(feProgram->actions().constFirst(), &QAction::triggered, this, [this] {
    const QString program = ChooseProgram();
    if (!program.isEmpty()) feProgram->setText(program);
  });
  connect(deTempFolder->actions().constFirst(), &QAction::triggered, this, [this] {
    const QString folder = ChooseTempFolder();
    if (!folder.isEmpty()) deTempFolder->setText(folder);
  });
  // Runs after the connections, so FormCreate's setText on deTempFolder also writes the folder
  // back to the settings store.
  FormCreate();
}

TExtDBViewForm::~TExtDBViewForm() { RemoveTempFiles(); }

// Follows reparenting: the filter moves from the old window to the new one. No filter is installed
// when the form is its own window.
void TExtDBViewForm::showEvent(QShowEvent* event) {
  TDBViewForm::showEvent(event);
  // The viewer is placed into its tab after creation: its window is known
  // only once it shows.
  QWidget* top = window();
  if (top == FWindow) return;
  if (FWindow) FWindow->removeEventFilter(this);
  FWindow = top;
  if (top != this) top->installEventFilter(this);
}

bool TExtDBViewForm::eventFilter(QObject* watched, QEvent* event) {
  // The window closes (hidden by the program, not minimised by the user).
  if (watched == FWindow && event->type() == QEvent::Hide && !event->spontaneous()) RemoveTempFiles();
  return TDBViewForm::eventFilter(watched, event);
}

void TExtDBViewForm::FormCreate() {
  FTempFolder = ReadRegString(RegistryKey(), RegistryValue());
  // Only the last folder level is created, with owner-only permissions. A folder that already
  // exists keeps its permissions.
  if (FTempFolder.isEmpty()) FTempFolder = QDir::cleanPath(GetAppDataDir(QString()) + QStringLiteral("cellvue"));
  // Values of other users' documents land here: only the owner may look in.
  if (!QFileInfo(FTempFolder).isDir())
    QDir().mkdir(FTempFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  deTempFolder->setText(FTempFolder);
  // Another instance may already have built the list, in which case it shows at once.
  if (FileTypes()) ShowFileTypes();
  // Widgets may outlive the event loop; the files must not.
  if (QCoreApplication::instance())
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &TExtDBViewForm::RemoveTempFiles);
}

// Another tab or row: the program started on the file may still be reading it.
void TExtDBViewForm::ClearView() {}

// The next "Show File Format List" rebuilds the list.
void TExtDBViewForm::ForgetFileTypes() { FileTypes().reset(); }

QString TExtDBViewForm::ChooseProgram() {
  QFileDialog dialog(this, QStringLiteral("Execute with"));
  dialog.setObjectName(QStringLiteral("ProgramDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The current program is preselected only when it names an existing file.
  if (!feProgram->text().isEmpty() && QFileInfo(feProgram->text()).isFile()) dialog.selectFile(feProgram->text());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

QString TExtDBViewForm::ChooseTempFolder() {
  QFileDialog dialog(this, QStringLiteral("Select a directory"));
  dialog.setObjectName(QStringLiteral("TempFolderDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (QFileInfo(deTempFolder->text()).isDir()) dialog.setDirectory(deTempFolder->text());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

void TExtDBViewForm::btnGetClick() {
  // Builds the list once per process from a fresh TDesktopApps, then shows it.
  if (!FileTypes()) FileTypes() = ListFileTypes(TDesktopApps());
  ShowFileTypes();
}

void TExtDBViewForm::ShowFileTypes() {
  ListBox1->clear();
  // Row i of the list widget is FileTypes() entry i, and ListBox1DblClick relies on this.
  for (const TFileType& type : std::as_const(*FileTypes())) ListBox1->addItem(type.DisplayText());
  // The button is disabled once the list is shown.
  btnGet->setEnabled(false);
}

void TExtDBViewForm::ListBox1DblClick() {
  const int row = ListBox1->currentRow();
  // Guards against no current row (-1) and against a list that is no longer built.
  if (row < 0 || !FileTypes() || row >= FileTypes()->size()) return;
  const TFileType type = FileTypes()->at(row);
  // Rereads all desktop files on each double-click.
  const auto application = TDesktopApps().DefaultApplication(QMimeDatabase().mimeTypeForName(type.MimeType), false);
  edtExt->setText(type.Extension);
  // In "system" mode the raw Exec line only fills the field, because btnExeClick needs non-empty
  // text; the launch looks the application up again. With no default application the field is
  // empty and Open does nothing.
  feProgram->setText(application ? application->Exec : QString());
  FLaunchMode = QStringLiteral("system");
}

void TExtDBViewForm::feProgramChange() {
  // Clearing the field leaves the mode as it was.
  if (!feProgram->text().isEmpty()) FLaunchMode = QStringLiteral("select");
}

void TExtDBViewForm::deTempFolderChange() {
  // Kept for the viewers created later; this one goes on with its folder.
  if (!deTempFolder->text().isEmpty()) WriteRegString(RegistryKey(), RegistryValue(), deTempFolder->text());
}

void TExtDBViewForm::btnExeClick() {
  // Both modes need text in the program field.
  if (feProgram->text().isEmpty()) return;
  const QString ext = edtExt->text();
  if (FLaunchMode == QLatin1String("system")) {
    // With ext ".png" the file is <folder>/temp.png. An empty ext gives "temp" with no suffix, and
    // its type then rests on the file's content.
    const QString fileName = FTempFolder + QStringLiteral("/temp") + ext;
    WriteTempFile(fileName);
    OpenWithDefaultApplication(fileName);
  } else if (FLaunchMode == QLatin1String("select")) {
    // Here an empty extension falls back to ".tmp".
    const QString fileName =
        FTempFolder + (ext.isEmpty() ? QStringLiteral("/temp.tmp") : QStringLiteral("/temp") + ext);
    WriteTempFile(fileName);
    // The field's text is the program itself, and the path is its single argument.
    StartDetached(feProgram->text(), {fileName});
  }
}

void TExtDBViewForm::btnClearClick() { RemoveTempFiles(); }

void TExtDBViewForm::WriteTempFile(const QString& fileName) {
  // A previous file may be open in the other program still; it keeps its
  // copy and this one is created new, owner-only, never through a link
  // someone put in its place.
  if (QFileInfo(fileName).exists() || QFileInfo(fileName).isSymLink()) {
    // Removes the old file or a dangling link first; NewOnly then fails if anything reappears at
    // the path before the open.
    if (!QFile::remove(fileName)) throw EInOutError(QStringLiteral("Cannot delete file \"%1\"").arg(fileName));
  }
  // The path is recorded before writing, so a file left by a failed write is still removed later.
  FTempFile = fileName;
  if (!FTempFiles.contains(fileName)) FTempFiles << fileName;
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw EInOutError(QStringLiteral("Cannot create file \"%1\": %2").arg(fileName, file.errorString()));
  // Without a data link the file is created empty.
  const QByteArray bytes = DataLink() ? DataLink()->Bytes() : QByteArray();
  // Fails unless every byte is written and flushed; each failure throws EInOutError.
  if (file.write(bytes) != bytes.size() || !file.flush())
    throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, file.errorString()));
  file.close();
}

void TExtDBViewForm::RemoveTempFiles() {
  for (const QString& fileName : std::as_const(FTempFiles))
    if (QFileInfo(fileName).exists() || QFileInfo(fileName).isSymLink()) QFile::remove(fileName);
  FTempFiles.clear();
}

void TExtDBViewForm::OpenWithDefaultApplication(const QString& fileName) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName);
  // Resolves the type from the file, with ancestors, so a type with no association of its own can
  // use a parent's.
  const auto application = TDesktopApps().DefaultApplication(type, true);
  if (!application) {
    TLog::GetGlobalLogger()->Debug(QStringLiteral("No application opens %1 (%2)").arg(fileName, type.name()));
    return;
  }
  QStringList arguments = ParseExecLine(application->Exec, fileName);
  // An Exec line that does not parse starts nothing.
  if (arguments.isEmpty()) return;
  const QString program = arguments.takeFirst();
  StartDetached(program, arguments);
}
