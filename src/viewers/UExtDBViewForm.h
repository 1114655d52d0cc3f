#pragma once

#include "viewers/UDBViewForm.h"

#include <QPointer>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;

// Hands the field to another program: writes the value to a temporary file
// named "temp" + the chosen extension and opens it with the desktop's
// default application for its type ("system") or with a program the user
// picked ("select"). Nothing comes back into the field.
//
// Programs start directly with the file's path as one argument, never
// through a shell. The temporary files are readable by their owner only.
// A program may take its time to start, so a file stays while the edit
// window is open, whatever tab or row the user moves to; the files this
// viewer made go when the window closes, on "Clear Temp File", when the
// viewer goes and when the program ends.
class TExtDBViewForm : public TDBViewForm {
  Q_OBJECT
public:
  explicit TExtDBViewForm(QWidget* parent = nullptr);
  ~TExtDBViewForm() override;

  QString Caption() const override { return QStringLiteral("Open With"); }
  void ClearView() override;

  // The folder of the temporary file, fixed when the viewer was created.
  QString TempFolder() const { return FTempFolder; }
  // The file the last "Open" wrote; empty before.
  QString TempFile() const { return FTempFile; }
  // The files written since the edit window opened, not yet removed.
  QStringList TempFiles() const { return FTempFiles; }
  // "", "system" or "select".
  QString LaunchMode() const { return FLaunchMode; }

  // Where the temp folder is kept in the per-user settings store.
  static QString RegistryKey() { return QStringLiteral("Software\\vellmark\\cellvue"); }
  static QString RegistryValue() { return QStringLiteral("tempfolder"); }

  // Forgets the file types listed so far in this process, as if "Show File
  // Format List" had never run (for a fresh start in tests).
  static void ForgetFileTypes();

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The browse dialogs of the two fields; empty when cancelled.
  virtual QString ChooseProgram();
  virtual QString ChooseTempFolder();

private:
  void FormCreate();
  void btnGetClick();
  void ListBox1DblClick();
  void btnExeClick();
  void btnClearClick();
  void feProgramChange();
  void deTempFolderChange();

  void ShowFileTypes();
  void WriteTempFile(const QString& fileName);
  void RemoveTempFiles();
  void OpenWithDefaultApplication(const QString& fileName);

  QLineEdit* edtExt;
  QLineEdit* deTempFolder;
  QLineEdit* feProgram;
  QPushButton* btnClear;
  QPushButton* btnExe;
  QPushButton* btnGet;
  QSplitter* Splitter1;
  QListWidget* ListBox1;

  QString FTempFolder;
  QString FTempFile;
  QStringList FTempFiles;
  QPointer<QWidget> FWindow;  // the window whose closing removes the files
  QString FLaunchMode;
};
