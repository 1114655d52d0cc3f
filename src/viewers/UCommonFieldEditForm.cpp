/*
 * Builds the "Field Data Editor" window in code: actions for load, save, prior and next, a menu
 * bar, a toolbar whose buttons reuse those actions, the pgcData tab widget and a status bar. The
 * search items, the prior and next actions and the tab widget are then handed to the
 * TFieldEditForm base. File and View commands go to the active viewer when there is one. Edit menu
 * commands go to whichever text control inside the window has focus. Load is enabled again each
 * time the caption updates, and only while the base reports the field as writable.
 */
#include "viewers/UCommonFieldEditForm.h"

#include "viewers/UDBViewForm.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using TEditCommand = TCommonFieldEditForm::TEditCommand;

// The text controls of the viewers share the names of these operations.
template <class TControl>
void Run(TControl* control, TEditCommand command) {
  // Each case calls the control's own method of the same name. All four control classes that
  // EditCommand passes in have all five methods, so every instantiation compiles.
  switch (command) {
    case TEditCommand::Cut: control->cut(); break;
    case TEditCommand::Copy: control->copy(); break;
    case TEditCommand::Paste: control->paste(); break;
    case TEditCommand::SelectAll: control->selectAll(); break;
    case TEditCommand::Undo: control->undo(); break;
  }
}

}  // namespace

TCommonFieldEditForm::TCommonFieldEditForm(QWidget* parent) : TFieldEditForm(parent) {
  setObjectName(QStringLiteral("CommonFieldEditForm"));
  setWindowTitle(QStringLiteral("Field Data Editor"));
  resize(688, 426);
  FormCreate();
}

TCommonFieldEditForm::~TCommonFieldEditForm() = default;

void TCommonFieldEditForm::FormCreate() {
  // SP_CustomBase is the default and means "no icon". Only other pixmaps take an icon from the
  // style.
  auto action = [this](const QString& name, const QString& caption,
                       QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (icon != QStyle::SP_CustomBase) a->setIcon(style()->standardIcon(icon));
    return a;
  };
  acLoad = action(QStringLiteral("acLoad"), QStringLiteral("Load"), QStyle::SP_DialogOpenButton);
  acLoad->setToolTip(QStringLiteral("Load form file"));
  connect(acLoad, &QAction::triggered, this, &TCommonFieldEditForm::acLoadExecute);
  acSave = action(QStringLiteral("acSave"), QStringLiteral("Save"), QStyle::SP_DialogSaveButton);
  acSave->setToolTip(QStringLiteral("Save to file"));
  connect(acSave, &QAction::triggered, this, &TCommonFieldEditForm::acSaveExecute);
  actPrior = action(QStringLiteral("actPrior"), QStringLiteral("Prior"), QStyle::SP_ArrowLeft);
  actPrior->setToolTip(QStringLiteral("Prior"));
  // Prior and Next start disabled. The base receives them at the end of FormCreate through
  // SetPriorAction and SetNextAction.
  actPrior->setEnabled(false);
  actNext = action(QStringLiteral("actNext"), QStringLiteral("Next"), QStyle::SP_ArrowRight);
  actNext->setToolTip(QStringLiteral("Next"));
  actNext->setEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName(QStringLiteral("MainMenu"));
  layout->setMenuBar(MainMenu);
  QMenu* file = MainMenu->addMenu(QStringLiteral("File"));
  file->addAction(acLoad);
  file->addAction(acSave);
  QMenu* edit = MainMenu->addMenu(QStringLiteral("Edit"));
  // Each row pairs a caption with its mnemonic and the platform's standard key with the command it
  // sends.
  const struct {
    const char* Caption;
    QKeySequence::StandardKey Key;
    TEditCommand Command;
  } editCommands[] = {{"Cu&t", QKeySequence::Cut, TEditCommand::Cut},
                      {"&Copy", QKeySequence::Copy, TEditCommand::Copy},
                      {"&Paste", QKeySequence::Paste, TEditCommand::Paste},
                      {"Select &All", QKeySequence::SelectAll, TEditCommand::SelectAll},
                      {"&Undo", QKeySequence::Undo, TEditCommand::Undo}};
  for (const auto& c : editCommands) {
    QAction* a = edit->addAction(QString::fromLatin1(c.Caption));
    a->setShortcut(c.Key);
    // Menu shortcuts would take the keys from the focused control, which
    // does the same thing itself.
    a->setShortcutContext(Qt::WidgetShortcut);
    // The command is copied because the lambda outlives FormCreate, and with it the loop reference
    // c.
    const TEditCommand command = c.Command;
    connect(a, &QAction::triggered, this, [this, command] { EditCommand(command); });
  }
  QMenu* view = MainMenu->addMenu(QStringLiteral("View"));
  mniFont = view->addAction(QStringLiteral("Font"));
  mniFont->setObjectName(QStringLiteral("mniFont"));
  connect(mniFont, &QAction::triggered, this, &TCommonFieldEditForm::mniFontClick);
  QMenu* search = MainMenu->addMenu(QStringLiteral("Search"));
  mniSearchFind = search->addAction(QStringLiteral("Find"));
  mniSearchFind->setObjectName(QStringLiteral("mniSearchFind"));
  mniSearchFindNext = search->addAction(QStringLiteral("Find Next"));
  mniSearchFindNext->setObjectName(QStringLiteral("mniSearchFindNext"));
  mniSearchReplace = search->addAction(QStringLiteral("Replace"));
  mniSearchReplace->setObjectName(QStringLiteral("mniSearchReplace"));

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  layout->addWidget(ToolBar1);
  // Makes a flat (auto-raised) button and appends it to ToolBar1 in call order, which gives the
  // toolbar its left-to-right layout.
  auto button = [this](const QString& name) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(name);
    b->setAutoRaise(true);
    ToolBar1->addWidget(b);
    return b;
  };
  tbOpen = button(QStringLiteral("tbOpen"));
  // A button with a default action follows that action's icon, text, tooltip and enabled state and
  // triggers it. Disabling acLoad, actPrior or actNext therefore greys its button too.
  tbOpen->setDefaultAction(acLoad);
  tbSave = button(QStringLiteral("tbSave"));
  tbSave->setDefaultAction(acSave);
  // The search buttons have no action of their own, so they set their own text, tooltip and icon.
  // SetSearchCommands below binds them together with the matching menu items.
  auto searchButton = [&](const QString& name, const QString& caption, QStyle::StandardPixmap icon) {
    QToolButton* b = button(name);
    b->setText(caption);
    b->setToolTip(caption);
    b->setIcon(style()->standardIcon(icon));
    return b;
  };
  btnSearchFind =
      searchButton(QStringLiteral("btnSearchFind"), QStringLiteral("Find"), QStyle::SP_FileDialogContentsView);
  btnSearchFindNext =
      searchButton(QStringLiteral("btnSearchFindNext"), QStringLiteral("Find Next"), QStyle::SP_ArrowDown);
  btnSearchReplace =
      searchButton(QStringLiteral("btnSearchReplace"), QStringLiteral("Replace"), QStyle::SP_BrowserReload);
  ToolBar1->addSeparator();
  tbPrior = button(QStringLiteral("tbPrior"));
  tbPrior->setDefaultAction(actPrior);
  tbNext = button(QStringLiteral("tbNext"));
  tbNext->setDefaultAction(actNext);

  pgcData = new QTabWidget(this);
  pgcData->setObjectName(QStringLiteral("pgcData"));
  // Stretch factor 1 gives all the extra height to the tabs. The menu bar, toolbar and status bar
  // keep their natural sizes.
  layout->addWidget(pgcData, 1);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  layout->addWidget(StatusBar1);

  // Nothing to search in before a viewer is bound.
  SetSearchCommands({mniSearchFind, mniSearchFindNext, mniSearchReplace},
                    {btnSearchFind, btnSearchFindNext, btnSearchReplace});
  for (QAction* a : {mniSearchFind, mniSearchFindNext, mniSearchReplace}) a->setEnabled(false);
  for (QToolButton* b : {btnSearchFind, btnSearchFindNext, btnSearchReplace}) b->setEnabled(false);
  SetPriorAction(actPrior);
  SetNextAction(actNext);
  // The tab widget is handed over last, once every other part of the window exists.
  SetPageControl(pgcData);
}

// The base's caption update runs first. Load then follows the read-only state, and tbOpen follows
// it through its default action.
void TCommonFieldEditForm::UpdateCaption() {
  TFieldEditForm::UpdateCaption();
  acLoad->setEnabled(!IsReadOnly());
}

// Without an active viewer nothing happens. Exceptions that the viewer's load raises, for a read
// error or a read-only field, are not caught here.
void TCommonFieldEditForm::acLoadExecute() {
  if (TDBViewForm* viewer = ActiveViewer()) viewer->LoadFieldFromFile();
}

void TCommonFieldEditForm::acSaveExecute() {
  if (TDBViewForm* viewer = ActiveViewer()) viewer->SaveFieldToFile();
}

void TCommonFieldEditForm::mniFontClick() {
  if (TDBViewForm* viewer = ActiveViewer()) viewer->ChooseFont();
}

// Walks up from the focused widget towards this form. The first widget that is one of the four
// text control types gets the command. For example, with focus on a QTextEdit's viewport, the
// viewport does not match but its parent does. If no ancestor matches, the command is dropped.
void TCommonFieldEditForm::EditCommand(TEditCommand command) {
  QWidget* focus = QApplication::focusWidget();
  // With focus in another window, or with no focus, the command does nothing.
  if (!focus || !isAncestorOf(focus)) return;
  // The focus may be on a part of the control (a scroll area's viewport).
  for (QWidget* w = focus; w && w != this; w = w->parentWidget()) {
    if (auto* sci = qobject_cast<QsciScintilla*>(w)) return Run(sci, command);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return Run(plain, command);
    if (auto* rich = qobject_cast<QTextEdit*>(w)) return Run(rich, command);
    if (auto* line = qobject_cast<QLineEdit*>(w)) return Run(line, command);
  }
}
