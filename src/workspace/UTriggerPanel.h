#pragma once

#include "tasks/UScheduledTask.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;

// The details of one trigger, one panel per kind: start time and date, the
// daily, weekly and monthly choices. Shown by the new-task wizard and by the
// properties dialog's schedule tab.
class TTriggerPanel : public QWidget {
  Q_OBJECT
public:
  explicit TTriggerPanel(QWidget* parent);

  // Shows the panel of the trigger's kind filled from it.
  void SetTrigger(const TTaskTrigger& trigger);
  // The trigger as the controls give it (kind and begin date as last set,
  // except that a one-time and a daily trigger take the start date box).
  TTaskTrigger Trigger() const;
  // Weekly needs a weekday, monthly a month (and a day): what "Next >" asks.
  bool Complete() const;

  QTimeEdit* edtStartTime;
  QDateEdit* edtStartDate;
  QRadioButton* rbEveryDay;
  QCheckBox* chkRepeat;
  QSpinBox* edtRepeatEvery;
  QComboBox* cbbRepeatUnit;
  QRadioButton* rbEveryNDays;
  QSpinBox* edtEveryDays;
  QSpinBox* edtEveryWeeks;
  std::array<QCheckBox*, 7> chkWeekdays;
  QRadioButton* rbMonthDay;
  QSpinBox* edtMonthDay;
  QRadioButton* rbMonthWeekday;
  QComboBox* cbbWeek;
  QComboBox* cbbWeekday;
  std::array<QCheckBox*, 12> chkMonths;

signals:
  void Changed();

private:
  QStackedWidget* FPages;
  TTaskTrigger FTrigger;
};
