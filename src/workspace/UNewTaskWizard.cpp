/*
 * Builds one scheduled task through five stacked pages and writes it to the crontab. btnNextClick
 * and btnBackClick move between pages, and each move goes through ShowPage, which also sets the
 * title and calls UpdateButtons. FTask takes its program fields and single trigger when leaving
 * the Name page, its trigger again after Details, and its account on the Account page. The task is
 * written to the crontab before the summary page shows. Execute rereads the crontab when the
 * dialog ends any other way than Finish.
 */
#include "workspace/UNewTaskWizard.h"

#include "tasks/UBatchOptions.h"
#include "tasks/UCronDaemon.h"
#include "tasks/UCronTab.h"
#include "workspace/UScreenScale.h"
#include "workspace/UTaskListForm.h"
#include "workspace/UTaskAccount.h"
#include "workspace/UTriggerPanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Indexed by TPage, so the titles must stay in page order.
const QStringList PageTitles = {"Custom Data", "Task Name", "Trigger Details", "Account Info", "Finish"};

}  // namespace

// The order must match the rows added to lstKind in the constructor, because btnNextClick maps the
// selected row through this list.
const QList<TTriggerKind>& TNewTaskWizard::Kinds() {
  // "Monthly" stands for both monthly kinds; its panel tells them apart.
  static const QList<TTriggerKind> kinds = {TTriggerKind::OneTime, TTriggerKind::Daily, TTriggerKind::Weekly,
                                            TTriggerKind::MonthlyDate, TTriggerKind::AtStart};
  return kinds;
}

TNewTaskWizard::TNewTaskWizard(TCronTab& scheduler, QWidget* parent, const QString& programPath)
    : QDialog(parent), FScheduler(scheduler) {
  setWindowTitle(QStringLiteral("Scheduled task wizard"));
  setObjectName(QStringLiteral("NewTaskWizard"));
  auto line = [this](const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
  };
  auto button = [this](const QString& text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  FTitle = new QLabel(this);
  QFont font = FTitle->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.3);
  FTitle->setFont(font);
  FPages = new QStackedWidget(this);

  // Program.
  auto* program = new QWidget(FPages);
  edtProgram = line("edtProgram");
  btnBrowse = button(QStringLiteral("&Browse..."), "btnBrowse");
  edtParameters = line("edtParameters");
  edtWorkingFolder = line("edtWorkingFolder");
  edtComment = line("edtComment");
  edtCreator = line("edtCreator");
  auto* programRow = new QHBoxLayout;
  programRow->addWidget(edtProgram, 1);
  programRow->addWidget(btnBrowse);
  auto* programForm = new QFormLayout(program);
  programForm->addRow(QStringLiteral("Program:"), programRow);
  programForm->addRow(QStringLiteral("Parameters:"), edtParameters);
  programForm->addRow(QStringLiteral("Start in:"), edtWorkingFolder);
  programForm->addRow(QStringLiteral("Comment:"), edtComment);
  programForm->addRow(QStringLiteral("Creator:"), edtCreator);
  // The pages are added in TPage order, so a stacked index and a TPage value are the same number.
  FPages->addWidget(program);

  // Name and kind.
  auto* name = new QWidget(FPages);
  edtTaskName = line("edtTaskName");
  lstKind = new QListWidget(name);
  lstKind->setObjectName(QStringLiteral("lstKind"));
  // Kinds cron cannot carry (log on, idle, session and workstation events) are not offered.
  lstKind->addItems({QStringLiteral("One time only"), QStringLiteral("Daily"), QStringLiteral("Weekly"),
                     QStringLiteral("Monthly"), QStringLiteral("Wen my computer starts")});
  auto* nameLayout = new QVBoxLayout(name);
  nameLayout->addWidget(new QLabel(QStringLiteral("Type a name for this task:"), name));
  nameLayout->addWidget(edtTaskName);
  nameLayout->addWidget(new QLabel(QStringLiteral("Perform this task:"), name));
  nameLayout->addWidget(lstKind, 1);
  FPages->addWidget(name);

  // Details.
  pnlTrigger = new TTriggerPanel(FPages);
  pnlTrigger->setObjectName(QStringLiteral("pnlTrigger"));
  FPages->addWidget(pnlTrigger);

  // Account.
  auto* account = new QWidget(FPages);
  edtAccount = line("edtAccount");
  edtAccount->setReadOnly(true);
  btnAccount = button(QStringLiteral("Set &Account..."), "btnAccount");
  auto* accountLayout = new QVBoxLayout(account);
  accountLayout->addWidget(new QLabel(
      QStringLiteral("The task runs from the crontab of this account, on %1:").arg(TCronTab::ComputerName()), account));
  auto* accountRow = new QHBoxLayout;
  accountRow->addWidget(edtAccount, 1);
  accountRow->addWidget(btnAccount);
  accountLayout->addLayout(accountRow);
  accountLayout->addStretch(1);
  FPages->addWidget(account);

  // Summary.
  auto* finish = new QWidget(FPages);
  lblSummary = new QLabel(finish);
  lblSummary->setObjectName(QStringLiteral("lblSummary"));
  lblSummary->setWordWrap(true);
  auto* finishLayout = new QVBoxLayout(finish);
  finishLayout->addWidget(new QLabel(QStringLiteral("You have successfully scheduled the following task:"), finish));
  finishLayout->addWidget(lblSummary);
  lblCronStopped = NewCronStoppedLabel(finish);
  finishLayout->addWidget(lblCronStopped);
  finishLayout->addStretch(1);
  FPages->addWidget(finish);

  btnBack = button(QStringLiteral("< &Back"), "btnBack");
  btnNext = button(QStringLiteral("Next >"), "btnNext");
  btnNext->setDefault(true);
  btnCancel = button(QApplication::translate("QPlatformTheme", "Cancel"), "btnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FTitle);
  layout->addWidget(FPages, 1);
  layout->addLayout(buttons);
  resize(ScreenPixels(this, 520), ScreenPixels(this, 420));

  // The details panel starts from today's date and the current time.
  edtProgram->setText(programPath.isEmpty() ? TBatchOptions::ProgramPath() : programPath);
  edtCreator->setText(TCronTab::UserName());
  edtAccount->setText(TCronTab::UserName());
  // Row 0 is "One time only", so the Name page can enable Next as soon as a name is typed.
  lstKind->setCurrentRow(0);
  TTaskTrigger now;
  now.BeginDate = QDate::currentDate();
  now.StartTime = QTime::currentTime();
  pnlTrigger->SetTrigger(now);

  connect(btnNext, &QPushButton::clicked, this, &TNewTaskWizard::btnNextClick);
  connect(btnBack, &QPushButton::clicked, this, &TNewTaskWizard::btnBackClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Each of these re-checks whether Next may be pressed on the current page.
  connect(edtTaskName, &QLineEdit::textChanged, this, &TNewTaskWizard::UpdateButtons);
  connect(lstKind, &QListWidget::currentRowChanged, this, &TNewTaskWizard::UpdateButtons);
  connect(edtAccount, &QLineEdit::textChanged, this, &TNewTaskWizard::UpdateButtons);
  connect(pnlTrigger, &TTriggerPanel::Changed, this, &TNewTaskWizard::UpdateButtons);
  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    // The dialog opens in the folder of the program path already typed, and accepts only an
    // existing file.
    QFileDialog dialog(this, QString(), QFileInfo(edtProgram->text()).absolutePath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      edtProgram->setText(dialog.selectedFiles().constFirst());
  });
  connect(btnAccount, &QPushButton::clicked, this, [this] {
    TfrmTaskAccount dialog(this);
    QString user = edtAccount->text();
    QString password;
    // The password the account dialog returns is not kept. An empty user name is stored as "root".
    if (dialog.Execute(user, password)) edtAccount->setText(user.isEmpty() ? QStringLiteral("root") : user);
  });
  ShowPage(PageProgram);
}

int TNewTaskWizard::Page() const { return FPages->currentIndex(); }

// Every page change goes through here, so the title, the Next caption and the button states always
// match the page.
void TNewTaskWizard::ShowPage(int page) {
  FPages->setCurrentIndex(page);
  FTitle->setText(PageTitles.at(page));
  btnNext->setText(page == PageFinish ? QStringLiteral("&Finish") : QStringLiteral("Next >"));
  UpdateButtons();
}

// Back is off only on the first page. Next needs a kind and a non-blank name on the Name page, a
// complete panel on the Details page, and a non-blank account on the Account page.
void TNewTaskWizard::UpdateButtons() {
  const int page = Page();
  btnBack->setEnabled(page != PageProgram);
  bool next = true;
  if (page == PageName) next = lstKind->currentRow() >= 0 && !edtTaskName->text().trimmed().isEmpty();
  if (page == PageDetails) next = pnlTrigger->Complete();
  if (page == PageAccount) next = !edtAccount->text().trimmed().isEmpty();
  btnNext->setEnabled(next);
}

// Only ECronTab is caught and shown to the user. Any other exception passes to the caller.
bool TNewTaskWizard::SaveTask() {
  try {
    FScheduler.Put(FTask);
    FScheduler.Save();
    return true;
  } catch (const ECronTab& e) {
    QMessageBox::critical(this, windowTitle(), e.Message());
    return false;
  }
}

void TNewTaskWizard::btnNextClick() {
  switch (Page()) {
    case PageProgram: ShowPage(PageName); return;
    case PageName: {
      const QString name = edtTaskName->text().trimmed();
      const TTriggerKind kind = Kinds().value(lstKind->currentRow());
      // Answering No keeps the wizard on the Name page. Answering Yes starts from a copy of the
      // existing task, so its fields not set below carry over, and its triggers are replaced by
      // the one built here.
      if (const TScheduledTask* existing = FScheduler.Find(name)) {
        if (QMessageBox::question(
                this, windowTitle(),
                QStringLiteral("A task with the name %1 already exists.  Do you want to replace it?").arg(name),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
          return;
        FTask = *existing;
      } else {
        FTask = TScheduledTask();
        FTask.Name = name;
      }
      FTask.Application = edtProgram->text().trimmed();
      FTask.Parameters = edtParameters->text();
      FTask.WorkingFolder = edtWorkingFolder->text().trimmed();
      FTask.Comment = edtComment->text();
      FTask.Creator = edtCreator->text().trimmed();
      TTaskTrigger trigger = pnlTrigger->Trigger();
      trigger.Kind = kind;
      // The begin date is always reset to today, whatever the panel held.
      trigger.BeginDate = QDate::currentDate();
      if (trigger.Kind == TTriggerKind::Weekly && !trigger.Weekdays)
        trigger.Weekdays = 1 << (trigger.BeginDate.dayOfWeek() % 7);
      if (trigger.Kind == TTriggerKind::MonthlyDate && !trigger.Days)
        trigger.Days = 1u << (trigger.BeginDate.day() - 1);
      FTask.Triggers = {trigger};
      FHasTask = true;
      // A start-up trigger has no details to ask for, so the Details page is skipped.
      if (kind == TTriggerKind::AtStart) {
        FTask.Triggers[0].StartTime = QTime::currentTime();
        ShowPage(PageAccount);
      } else {
        // The panel is reloaded so that it shows the chosen kind and today's begin date.
        pnlTrigger->SetTrigger(FTask.Triggers[0]);
        ShowPage(PageDetails);
      }
      return;
    }
    case PageDetails: {
      const TTaskTrigger trigger = pnlTrigger->Trigger();
      // A non-empty Problem keeps the wizard on this page.
      if (const QString problem = trigger.Problem(); !problem.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), problem);
        return;
      }
      FTask.Triggers = {trigger};
      ShowPage(PageAccount);
      return;
    }
    case PageAccount:
      FTask.Account = edtAccount->text().trimmed();
      // If Put or Save throws ECronTab, the wizard stays on the Account page after the message.
      if (!SaveTask()) return;
      FSaved = true;
      lblSummary->setText(FTask.Name + QStringLiteral("\n") + FTask.ScheduleText());
      // The note shows only while no cron daemon runs.
      lblCronStopped->setVisible(!TCronDaemon::Running());
      ShowPage(PageFinish);
      return;
    case PageFinish:
      // Finish writes the task again. If that fails, the task is removed by name and the dialog is
      // rejected, and a failure of that removal is ignored.
      if (!SaveTask()) {
        try {
          FScheduler.Remove(FTask.Name);
          FScheduler.Save();
        } catch (const ECronTab&) {}
        reject();
        return;
      }
      accept();
      return;
  }
}

void TNewTaskWizard::btnBackClick() {
  switch (Page()) {
    case PageName: ShowPage(PageProgram); break;
    case PageDetails:
      // Going back to Name means the next Next rebuilds FTask from scratch.
      FHasTask = false;
      ShowPage(PageName);
      break;
    // A start-up task skipped Details on the way forward, so Back returns straight to the Name
    // page.
    case PageAccount: ShowPage(FTask.Triggers.value(0).Kind == TTriggerKind::AtStart ? PageName : PageDetails); break;
    case PageFinish: ShowPage(PageAccount); break;
    default: break;
  }
}

bool TNewTaskWizard::Execute() {
  // Cancel, the close button, and a failed Finish all end without Accepted.
  const bool finished = exec() == QDialog::Accepted;
  if (!finished) {
    // What was not saved is dropped: the scheduler's list is read again.
    try {
      FScheduler.Load();
    } catch (const ECronTab&) {}
  }
  return finished;
}
