#include "workspace/UTableCreateExecuteForm.h"

#include "db/UTableCreator.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

TTableCreateExecuteForm::TTableCreateExecuteForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TableCreateExecuteForm"));
  setWindowTitle(QStringLiteral("Execute SQL"));
  const QScreen* screen = QGuiApplication::primaryScreen();
  const qreal scale = screen ? screen->logicalDotsPerInchX() / 96.0 : 1.0;

  auto* layout = new QVBoxLayout(this);
  edtSql = new QsciScintilla(this);
  edtSql->setObjectName(QStringLiteral("edtSql"));
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPointSize(10);
  auto* lexer = new QsciLexerSQL(edtSql);
  lexer->setDefaultFont(font);
  lexer->setFont(font, -1);
  edtSql->setLexer(lexer);
  edtSql->setUtf8(true);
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
  if (FCreator->ExecuteSql(edtSql->text())) {
    FStatus = QStringLiteral("created");
    accept();
  } else {
    FStatus = QStringLiteral("failed");
  }
}

void TTableCreateExecuteForm::BitBtn2Click() {
  FStatus = QStringLiteral("canceled");
  reject();
}
