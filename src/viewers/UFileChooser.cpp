/*
 * Runs a modal Qt file dialog, never the native one, set up for opening an existing file or saving
 * under any name. It returns the first chosen path.
 */
#include "viewers/UFileChooser.h"

#include <QFileDialog>

QString ChooseFile(QWidget* parent, TFileChoice choice, const QString& title, const QString& filter,
                   const QString& defaultSuffix, const QString& objectName) {
  QFileDialog dialog(parent, title);
  if (!objectName.isEmpty()) dialog.setObjectName(objectName);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const bool save = choice == TFileChoice::Save;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(defaultSuffix);
  // Cancelling, or accepting with no file chosen, both give an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}
