#include "tasks/UCronDaemon.h"
#include "tasks/UCronTab.h"
#include "workspace/UBatchFileCreator.h"
#include "workspace/UNewTaskWizard.h"
#include "workspace/UPropsDlg.h"
#include "workspace/UTaskAccount.h"
#include "workspace/UTaskListForm.h"
#include "workspace/UTriggerPanel.h"

#include "CronDaemon.h"
#include "GuiTestSupport.h"
#include "ProcessState.h"
#include "UserCronTab.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTreeWidget>

#include <optional>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Calls act with the next modal window of type T (polled every 20 ms); the
// window of another type that is up meanwhile is passed over.
template <class T>
void OnModalOf(std::function<void(T*)> act, int timeoutMs = 20000) {
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [=] {
    if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget()); modal && modal->isVisible()) {
      act(modal);
      return;
    }
    if (timer->elapsed() < timeoutMs) QTimer::singleShot(20, *poll);
  };
  QTimer::singleShot(0, *poll);
}

enum { ColName, ColSchedule, ColNextRun, ColLastRun, ColStatus, ColCreator };

// The task windows over the real crontab of the user running the tests,
// which is put back as it was after each test; state files and the wrapper
// live in a folder of the test's own.
class ScheduledTasks : public ::testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    ASSERT_TRUE(Dir.isValid());
    State.SetEnv("XDG_DATA_HOME", Dir.filePath("data").toUtf8());
    Saved.Save();
    UserCronTab::Install(Foreign);
    Script = Dir.filePath("nightly export.sh");
    QFile file(Script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  void TearDown() override {
    Saved.Restore();
    State.Restore();
  }

  // Goes through the wizard as a user: program, name and "Weekly", Monday
  // and Thursday at 23:15, account, Finish.
  void FillWizard(QWidget* modal, bool* finished) {
    auto* wizard = qobject_cast<TNewTaskWizard*>(modal);
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->windowTitle(), "Scheduled task wizard");
    EXPECT_FALSE(wizard->btnBack->isEnabled());
    EXPECT_EQ(wizard->edtCreator->text(), TCronTab::UserName());
    wizard->edtProgram->setText(Script);
    wizard->btnNext->click();
    ASSERT_EQ(wizard->Page(), TNewTaskWizard::PageName);
    EXPECT_FALSE(wizard->btnNext->isEnabled()) << "no name yet";
    QTest::keyClicks(wizard->edtTaskName, "Nightly export");
    wizard->lstKind->setCurrentRow(2);
    EXPECT_EQ(wizard->lstKind->currentItem()->text(), "Weekly");
    wizard->btnNext->click();
    ASSERT_EQ(wizard->Page(), TNewTaskWizard::PageDetails);
    for (QCheckBox* day : wizard->pnlTrigger->chkWeekdays) day->setChecked(false);
    EXPECT_FALSE(wizard->btnNext->isEnabled()) << "a weekly task needs a weekday";
    wizard->pnlTrigger->chkWeekdays[1]->click();
    wizard->pnlTrigger->chkWeekdays[4]->click();
    EXPECT_TRUE(wizard->btnNext->isEnabled());
    wizard->pnlTrigger->edtStartTime->setTime(QTime(23, 15));
    wizard->btnNext->click();
    ASSERT_EQ(wizard->Page(), TNewTaskWizard::PageAccount);
    EXPECT_EQ(wizard->edtAccount->text(), TCronTab::UserName());
    wizard->btnNext->click();
    ASSERT_EQ(wizard->Page(), TNewTaskWizard::PageFinish);
    EXPECT_EQ(wizard->btnNext->text(), "&Finish");
    EXPECT_EQ(wizard->lblSummary->text(), "Nightly export\nAt 23:15 every Mon, Thu of every week");
    wizard->btnNext->click();
    *finished = true;
  }

  QTreeWidgetItem* Row(TTaskListForm& form, const QString& name) {
    for (int i = 0; i < form.lvTasks->topLevelItemCount(); ++i)
      if (form.lvTasks->topLevelItem(i)->text(ColName) == name) return form.lvTasks->topLevelItem(i);
    return nullptr;
  }

  const QByteArray Foreign = "# the user's own\n*/10 * * * * echo 10% >/dev/null\n";
  QTemporaryDir Dir;
  ProcessState State;
  UserCronTab Saved;
  QString Script;
};

// New Task, through the wizard by clicks: the task is in the list and in
// the crontab; Properties disables it; Run runs it; Delete removes it and
// leaves the user's own lines as they were.
TEST_F(ScheduledTasks, CreateDisableRunAndDeleteThroughTheWindows) {
  TCronTab scheduler(Dir.filePath("state"));
  TTaskListForm form(scheduler, nullptr);
  form.show();
  EXPECT_EQ(form.windowTitle(), "Task Scheduler (Vellmark Software)");
  EXPECT_EQ(form.lblTitle->text(), " Scheduled tasks on " + TCronTab::ComputerName());
  EXPECT_EQ(form.lvTasks->topLevelItemCount(), 0);
  EXPECT_FALSE(form.btnRun->isEnabled());
  EXPECT_FALSE(form.btnProperties->isEnabled());

  bool finished = false;
  guitest::OnModal([&](QWidget* modal) { FillWizard(modal, &finished); });
  form.btnNewTask->click();
  ASSERT_TRUE(finished);
  QTreeWidgetItem* row = Row(form, "Nightly export");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(ColSchedule), "At 23:15 every Mon, Thu of every week");
  EXPECT_EQ(row->text(ColStatus), "Has not run");
  EXPECT_EQ(row->text(ColLastRun), "Never");
  EXPECT_NE(row->text(ColNextRun), "Never");
  EXPECT_EQ(row->text(ColCreator), TCronTab::UserName());
  QByteArray crontab = UserCronTab::Current();
  EXPECT_TRUE(crontab.startsWith(Foreign + "#corvalen-task name=Nightly%20export ")) << crontab.toStdString();
  EXPECT_TRUE(crontab.contains("\n15 23 * * 1,4 ")) << crontab.toStdString();

  // Properties: disabled.
  row->setSelected(true);
  EXPECT_TRUE(form.btnProperties->isEnabled());
  guitest::OnModal([](QWidget* modal) {
    auto* props = qobject_cast<TPropsDlg*>(modal);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->windowTitle(), "Nightly export Properties");
    EXPECT_EQ(props->lblLastRun->text(), "Never");
    ASSERT_EQ(props->lstTriggers->count(), 1);
    props->chkDisabled->click();
    props->btnOK->click();
  });
  form.btnProperties->click();
  row = Row(form, "Nightly export");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(ColStatus), "Disabled");
  EXPECT_EQ(row->text(ColNextRun), "Never");
  EXPECT_TRUE(UserCronTab::Current().contains("\n#15 23 * * 1,4 "));

  // Run: the wrapper records the run; the list shows it once it ended.
  row->setSelected(true);
  form.btnRun->click();
  ASSERT_TRUE(guitest::WaitFor([&] { return scheduler.RunState("Nightly export").Ended.has_value(); }));
  form.btnRefresh->click();
  row = Row(form, "Nightly export");
  ASSERT_NE(row, nullptr);
  EXPECT_NE(row->text(ColLastRun), "Never");
  EXPECT_EQ(scheduler.RunState("Nightly export").ExitCode, 0);

  // Delete: asked first; No keeps it, Yes removes it.
  row->setSelected(true);
  QString question;
  guitest::AnswerMessageBox(QMessageBox::No, &question);
  form.btnDelete->click();
  EXPECT_EQ(question, "Are you sure you want to delete the selected task(s)?");
  ASSERT_NE(Row(form, "Nightly export"), nullptr);
  Row(form, "Nightly export")->setSelected(true);
  guitest::AnswerMessageBox(QMessageBox::Yes);
  form.btnDelete->click();
  EXPECT_EQ(form.lvTasks->topLevelItemCount(), 0);
  EXPECT_EQ(UserCronTab::Current(), Foreign);
}

// A name that exists is replaced only after Yes; No keeps the wizard on the
// name page. The event kind "computer start" has no details page.
TEST_F(ScheduledTasks, WizardAsksBeforeReplacingATask) {
  TCronTab scheduler(Dir.filePath("state"));
  scheduler.Load();
  TScheduledTask old;
  old.Name = "Orders";
  old.Application = "/bin/true";
  old.Comment = "old";
  TTaskTrigger daily;
  daily.Kind = TTriggerKind::Daily;
  daily.BeginDate = QDate(2027, 1, 1);
  daily.StartTime = QTime(3, 0);
  old.Triggers = {daily};
  scheduler.Put(old);
  scheduler.Save();

  TNewTaskWizard wizard(scheduler, nullptr, Script);
  EXPECT_EQ(wizard.edtProgram->text(), Script);
  bool done = false;
  QStringList questions;
  guitest::OnModal([&](QWidget*) {
    wizard.btnNext->click();
    wizard.edtTaskName->setText("Orders");
    wizard.lstKind->setCurrentRow(4);
    EXPECT_EQ(wizard.lstKind->currentItem()->text(), "Wen my computer starts");
    QString text;
    guitest::AnswerMessageBox(QMessageBox::No, &text);
    wizard.btnNext->click();
    questions << text;
    EXPECT_EQ(wizard.Page(), TNewTaskWizard::PageName);
    guitest::AnswerMessageBox(QMessageBox::Yes, &text);
    wizard.btnNext->click();
    questions << text;
    EXPECT_EQ(wizard.Page(), TNewTaskWizard::PageAccount) << "no details for the start of the computer";
    wizard.btnBack->click();
    EXPECT_EQ(wizard.Page(), TNewTaskWizard::PageName);
    guitest::AnswerMessageBox(QMessageBox::Yes);
    wizard.btnNext->click();  // asks again
    wizard.btnNext->click();
    wizard.btnNext->click();
    done = true;
  });
  EXPECT_TRUE(wizard.Execute());
  ASSERT_TRUE(done);
  const QString question = "A task with the name Orders already exists.  Do you want to replace it?";
  EXPECT_EQ(questions, QStringList({question, question}));
  TCronTab again(Dir.filePath("state"));
  again.Load();
  ASSERT_EQ(again.Tasks().size(), 1);
  EXPECT_EQ(again.Tasks()[0].Application, Script);
  ASSERT_EQ(again.Tasks()[0].Triggers.size(), 1);
  EXPECT_EQ(again.Tasks()[0].Triggers[0].Kind, TTriggerKind::AtStart);
  EXPECT_TRUE(UserCronTab::Current().contains("\n@reboot sh "));
}

// A crontab the windows cannot read is reported and not written.
TEST_F(ScheduledTasks, UnreadableCrontabIsReportedAndKept) {
  const QByteArray broken = Foreign + "#corvalen-task name=x trigger=oops\n";
  UserCronTab::Install(broken);
  TCronTab scheduler(Dir.filePath("state"));
  QString text;
  guitest::AnswerMessageBox(QMessageBox::Ok, &text);
  TTaskListForm form(scheduler, nullptr);
  EXPECT_TRUE(text.startsWith("The crontab's line 3 cannot be read")) << text.toStdString();
  EXPECT_EQ(form.lvTasks->topLevelItemCount(), 0);
  EXPECT_EQ(UserCronTab::Current(), broken);
}

// "Create && Schedule Task" writes the script, hands it to the wizard as the
// program and shows the list with the new task.
TEST_F(ScheduledTasks, BatchFileDialogSchedulesItsScript) {
  TLogonBatchFileCreator creator;
  const QString taskFile = Dir.filePath("orders.elt");
  QStringList listed;
  guitest::OnModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TLogonBatchFileCreateDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->btnScheduleTask->isVisible());
    OnModalOf<TNewTaskWizard>([&](TNewTaskWizard* wizard) {
      EXPECT_EQ(wizard->edtProgram->text(), Dir.filePath("orders.sh"));
      wizard->btnNext->click();
      wizard->edtTaskName->setText("Orders");
      wizard->lstKind->setCurrentRow(1);
      for (int i = 0; i < 3; ++i) wizard->btnNext->click();
      OnModalOf<TTaskListForm>([&](TTaskListForm* list) {
        for (int i = 0; i < list->lvTasks->topLevelItemCount(); ++i) listed << list->lvTasks->topLevelItem(i)->text(0);
        list->btnClose->click();
      });
      wizard->btnNext->click();
    });
    dialog->btnScheduleTask->click();
  });
  EXPECT_TRUE(creator.ShowDialogFor(taskFile, nullptr));
  EXPECT_EQ(listed, QStringList({"Orders"}));
  EXPECT_TRUE(QFileInfo::exists(Dir.filePath("orders.sh")));
  EXPECT_TRUE(UserCronTab::Current().contains("orders.sh"));
}

// Without a cron daemon the list says so when it opens and on Refresh, and
// so does the wizard's summary page; with one (started here) both say
// nothing. The daemon is started and stopped by the test itself, so one
// that ran before leaves nothing to see.
TEST_F(ScheduledTasks, ListAndWizardSayWhenNoCronDaemonRuns) {
  if (TCronDaemon::Running()) GTEST_SKIP() << "a cron daemon runs already, and the test stops none it did not start";
  const QString stopped = "The cron service is not running: scheduled tasks will not start. Start it with \"" +
                          TCronDaemon::StartCommand() + "\".";
  TCronTab scheduler(Dir.filePath("state"));
  TTaskListForm form(scheduler, nullptr);
  form.show();
  EXPECT_TRUE(form.lblCronStopped->isVisible());
  EXPECT_EQ(form.lblCronStopped->text(), stopped);

  // The summary page of a wizard started with "New Task".
  auto newTask = [&](const QString& name) {
    std::optional<bool> shown;
    guitest::OnModal([&](QWidget* modal) {
      auto* wizard = qobject_cast<TNewTaskWizard*>(modal);
      ASSERT_NE(wizard, nullptr);
      wizard->edtProgram->setText(Script);
      wizard->btnNext->click();
      QTest::keyClicks(wizard->edtTaskName, name);
      wizard->lstKind->setCurrentRow(1);
      wizard->btnNext->click();
      wizard->pnlTrigger->edtStartTime->setTime(QTime(3, 0));
      wizard->btnNext->click();
      wizard->btnNext->click();
      EXPECT_EQ(wizard->Page(), TNewTaskWizard::PageFinish);
      shown = wizard->lblCronStopped->isVisible();
      if (*shown) EXPECT_EQ(wizard->lblCronStopped->text(), stopped);
      wizard->btnNext->click();
    });
    form.btnNewTask->click();
    return shown;
  };
  EXPECT_EQ(newTask("Without cron"), std::optional<bool>(true));
  EXPECT_TRUE(form.lblCronStopped->isVisible());

  CronDaemon cron;
  if (const QString why = cron.Start(); !why.isEmpty())
    GTEST_SKIP() << "the list with a cron daemon is not seen: " << why.toStdString();
  EXPECT_TRUE(form.lblCronStopped->isVisible()) << "read when the list opened or refreshed, not before";
  form.btnRefresh->click();
  EXPECT_FALSE(form.lblCronStopped->isVisible());
  EXPECT_EQ(newTask("With cron"), std::optional<bool>(false));
  EXPECT_FALSE(form.lblCronStopped->isVisible());
  TTaskListForm opened(scheduler, nullptr);
  opened.show();
  EXPECT_FALSE(opened.lblCronStopped->isVisible());

  cron.Stop();
  form.btnRefresh->click();
  EXPECT_TRUE(form.lblCronStopped->isVisible());
  EXPECT_EQ(form.lvTasks->topLevelItemCount(), 2);
}

// The account is the crontab's: the current user, or root's crontab through
// the system choice, which only root has; no password is asked.
TEST(TaskAccount, SystemAccountOnlyForRoot) {
  guitest::App();
  TfrmTaskAccount dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Task Account Details");
  EXPECT_EQ(dialog.chkSystemAccount->isEnabled(), TCronTab::IsRoot());
  EXPECT_FALSE(dialog.edtPassword->isEnabled());
  QString name = TCronTab::UserName(), password;
  guitest::OnModal([&](QWidget*) {
    EXPECT_EQ(dialog.edtUserName->text(), TCronTab::UserName());
    EXPECT_FALSE(dialog.chkSystemAccount->isChecked());
    if (dialog.chkSystemAccount->isEnabled()) {
      dialog.chkSystemAccount->click();
      EXPECT_FALSE(dialog.edtUserName->isEnabled());
    }
    dialog.btnOK->click();
  });
  ASSERT_TRUE(dialog.Execute(name, password));
  EXPECT_EQ(name, TCronTab::IsRoot() ? QString() : TCronTab::UserName());
  EXPECT_TRUE(password.isEmpty());
}

}  // namespace
