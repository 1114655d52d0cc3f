/*
 * Builds a modal dialog whose editor holds the SQL that TTableCreator built from a TTableInfo, and
 * runs the editor's text when Execute is clicked. SetCreator must come before Prepare or ShowFor,
 * because FCreator starts as null and is dereferenced there. Status reports Created, Failed or
 * Canceled.
 */
#include "workspace/UTableCreateExecuteForm.h"
#include "workspace/USqlEditor.h"

#include "db/UTableCreator.h"
#include "workspace/UScreenScale.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

TTableCreateExecuteForm::TTableCreateExecuteForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TableCreateExecuteForm"));
  setWindowTitle(QStringLiteral("Execute SQL"));
  const qreal scale = ScreenScale(this);

  auto* layout = new QVBoxLayout(this);
  edtSql = NewSqlEditor(this, "edtSql");
  layout->addWidget(edtSql, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  BitBtn1 = new QPushButton(QStringLiteral("Execute"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  layout->addLayout(buttons);
  connect(BitBtn1, &QPushButton::clicked, this, &TTableCreateExecuteForm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TTableCreateExecuteForm::BitBtn2Click);
  resize(qRound(640 * scale), qRound(400 * scale));
}

// Build must run first, because GetSql returns what it built.
void TTableCreateExecuteForm::Prepare(TTableInfo& info) {
  FCreator->Build(info);
  edtSql->setText(FCreator->GetSql());
}

void TTableCreateExecuteForm::ShowFor(TTableInfo& info) {
  Prepare(info);
  exec();
}

// An error of the server leaves here for the application's handler, which
// shows it; the window stays open so the SQL can be corrected.
void TTableCreateExecuteForm::BitBtn1Click() {
  // The edited text is run, not the generated SQL. On false the status becomes Failed and the
  // window stays open.
  if (FCreator->ExecuteSql(edtSql->text())) {
    FStatus = TTableCreateResult::Created;
    accept();
  } else {
    FStatus = TTableCreateResult::Failed;
  }
}

// Escape or the window's close button skips this, so Status keeps its previous value.
void TTableCreateExecuteForm::BitBtn2Click() {
  FStatus = TTableCreateResult::Canceled;
  reject();
}
