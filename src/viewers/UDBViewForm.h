#pragma once

#include <QPointer>
#include <QString>
#include <QStyle>
#include <QWidget>

#include <functional>

class QAction;
class QToolBar;
class QToolButton;
#include "db/UFieldDataLink.h"

// One way of showing a field of the current row (text, picture, hex, ...),
// placed in a tab of the field edit window. The window and the viewer
// selector call only these operations; each viewer overrides what it shows
// differently and inherits the rest.
//
// Each viewer is described once in ViewerDescriptors (UViewerDescriptor):
// its class, icon, the field editors it serves and the content it answers;
// a selector makes the tabs from there, and a viewer that cannot be made
// leaves its tab hidden instead of failing the window.
//
// The data link is not owned; it stays valid from LoadField until ClearView.
// Content is untrusted: a viewer never reaches the network, runs nothing
// from the value, and writes temporary files only owner-readable.
class TDBViewForm : public QWidget {
  Q_OBJECT
public:
  explicit TDBViewForm(QWidget* parent = nullptr);
  ~TDBViewForm() override;

  // The tab caption ("Text", "Hex", ...).
  virtual QString Caption() const = 0;
  // Filter of the viewer's file dialogs in the "Name (*.a;*.b)|*.a;*.b|..."
  // form; QtFileFilter converts it for Qt's dialogs.
  virtual QString GetFileFilter() const;
  virtual void LoadField(TFieldDataLink* link);
  virtual void ClearView();
  // With the viewer's dialog; the overloads with a file name do the work
  // and are what tests call.
  void SaveFieldToFile();
  void LoadFieldFromFile();
  virtual void SaveFieldToFile(const QString& fileName);
  virtual void LoadFieldFromFile(const QString& fileName);
  // Writes an edit the viewer holds in its own control into the field;
  // false when the user chose to go back to the edit, which then stays in
  // the control and is not written.
  virtual bool CommitEdit();
  virtual void ChooseFont();

  // Search actions of the viewer, or null; the edit window binds its menu
  // items and toolbar buttons to them.
  QAction* FindAction() const { return FFindAction; }
  QAction* FindNextAction() const { return FFindNextAction; }
  QAction* ReplaceAction() const { return FReplaceAction; }

  TFieldDataLink* DataLink() const { return FDataLink; }

  // "Text file (*.txt)|*.txt|All (*.*)|*.*" -> "Text file (*.txt);;All (*.*)".
  static QString QtFileFilter(const QString& filter);

protected:
  // The file dialogs; empty when cancelled.
  virtual QString ChooseSaveFile();
  virtual QString ChooseOpenFile();
  // A flat button with the style's icon and the hint, added to the viewer's
  // toolbar; a click runs run.
  QToolButton* AddToolButton(QToolBar* toolbar, const char* name, const QString& hint, QStyle::StandardPixmap icon,
                             const std::function<void()>& run);
  // "File <name> saved."
  void ShowSaved(const QString& fileName);
  // Sets the field's text in the form its value was read in. Characters that
  // form cannot hold are never written as '?': one question names them and
  // offers to store the value as UTF-8 instead, or to go back (false,
  // nothing written).
  bool StoreText(const QString& text);
  // Raise EInOutError naming the file and the system's reason.
  static QByteArray ReadWholeFile(const QString& fileName);
  static void WriteWholeFile(const QString& fileName, const QByteArray& bytes);

  QAction* FFindAction = nullptr;
  QAction* FFindNextAction = nullptr;
  QAction* FReplaceAction = nullptr;

private:
  QPointer<TFieldDataLink> FDataLink;
};
