/*
 * Edits one TTaskTrigger through a stack of pages chosen by the trigger's kind: a blank page,
 * daily, weekly and monthly. SetTrigger stores the trigger in FTrigger and copies its fields into
 * the controls of every page. Trigger starts from that stored copy and writes back the start time,
 * the start date for one-time and daily kinds, and only the fields of the page the kind selects.
 * Complete checks that the weekly or monthly page has a box ticked. Toggling any checkbox or radio
 * button emits Changed, so the owner can ask Complete again.
 */
#include "workspace/UTriggerPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QStyle>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values are used directly as stack indexes, so their order must match the order of the
// addWidget calls below.
enum TPage { PageNone, PageDaily, PageWeekly, PageMonthly };

// Both monthly kinds share one page, where a radio button chooses between them; any other kind
// gets the blank page.
TPage PageOf(TTriggerKind kind) {
  switch (kind) {
    case TTriggerKind::Daily: return PageDaily;
    case TTriggerKind::Weekly: return PageWeekly;
    case TTriggerKind::MonthlyDate:
    case TTriggerKind::MonthlyDOW: return PageMonthly;
    default: return PageNone;
  }
}

}  // namespace

TTriggerPanel::TTriggerPanel(QWidget* parent) : QWidget(parent) {
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  edtStartTime = new QTimeEdit(this);
  named(edtStartTime, "edtStartTime");
  edtStartTime->setDisplayFormat(QStringLiteral("HH:mm"));
  edtStartDate = new QDateEdit(this);
  named(edtStartDate, "edtStartDate");
  edtStartDate->setCalendarPopup(true);
  edtStartDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  // The calendar button's room is not in the style's size hint: without it
  // the last digit of the date hides behind the button.
  edtStartDate->setMinimumWidth(edtStartDate->fontMetrics().horizontalAdvance(QStringLiteral("8888-88-88")) +
                                edtStartDate->style()->pixelMetric(QStyle::PM_ScrollBarExtent) * 2 + 16);
  auto* start = new QGridLayout;
  start->addWidget(new QLabel(QStringLiteral("Start time:"), this), 0, 0);
  start->addWidget(edtStartTime, 0, 1);
  start->addWidget(new QLabel(QStringLiteral("Start date:"), this), 1, 0);
  start->addWidget(edtStartDate, 1, 1);
  start->setColumnStretch(2, 1);

  FPages = new QStackedWidget(this);
  // Index 0 is the blank page for kinds that have only a start time and date.
  FPages->addWidget(new QWidget(FPages));

  // Daily.
  auto* daily = new QGroupBox(QStringLiteral("Perform this task:"), FPages);
  rbEveryDay = new QRadioButton(QStringLiteral("Every d&ay"), daily);
  named(rbEveryDay, "rbEveryDay");
  chkRepeat = new QCheckBox(QStringLiteral("Repeat task every"), daily);
  named(chkRepeat, "chkRepeat");
  edtRepeatEvery = new QSpinBox(daily);
  named(edtRepeatEvery, "edtRepeatEvery");
  // The value is in the unit chosen in cbbRepeatUnit: index 0 means minutes, index 1 means hours,
  // and hours are multiplied by 60 in Trigger.
  edtRepeatEvery->setRange(1, 59);
  edtRepeatEvery->setValue(10);
  cbbRepeatUnit = new QComboBox(daily);
  named(cbbRepeatUnit, "cbbRepeatUnit");
  cbbRepeatUnit->addItems({QStringLiteral("minute(s)"), QStringLiteral("hour(s)")});
  rbEveryNDays = new QRadioButton(QStringLiteral("Every"), daily);
  named(rbEveryNDays, "rbEveryNDays");
  edtEveryDays = new QSpinBox(daily);
  named(edtEveryDays, "edtEveryDays");
  // The range starts at 2 because an interval of 1 is chosen with the "Every day" radio button
  // instead.
  edtEveryDays->setRange(2, 7);
  auto* dailyLayout = new QGridLayout(daily);
  dailyLayout->addWidget(rbEveryDay, 0, 0);
  auto* repeat = new QHBoxLayout;
  repeat->addWidget(chkRepeat);
  repeat->addWidget(edtRepeatEvery);
  repeat->addWidget(cbbRepeatUnit);
  repeat->addStretch(1);
  dailyLayout->addLayout(repeat, 1, 0, 1, 3);
  dailyLayout->addWidget(rbEveryNDays, 2, 0);
  dailyLayout->addWidget(edtEveryDays, 2, 1);
  dailyLayout->addWidget(new QLabel(QStringLiteral("days"), daily), 2, 2);
  dailyLayout->setColumnStretch(3, 1);
  dailyLayout->setRowStretch(3, 1);
  rbEveryDay->setChecked(true);
  FPages->addWidget(daily);

  // Weekly.
  auto* weekly = new QGroupBox(QStringLiteral("Perform this task:"), FPages);
  edtEveryWeeks = new QSpinBox(weekly);
  named(edtEveryWeeks, "edtEveryWeeks");
  edtEveryWeeks->setRange(1, 52);
  auto* weeklyLayout = new QGridLayout(weekly);
  auto* every = new QHBoxLayout;
  every->addWidget(new QLabel(QStringLiteral("Every"), weekly));
  every->addWidget(edtEveryWeeks);
  every->addWidget(new QLabel(QStringLiteral("week(s) on:"), weekly));
  every->addStretch(1);
  weeklyLayout->addLayout(every, 0, 0, 1, 4);
  // Checkbox i stands for bit i of Weekdays. The boxes sit four to a row: boxes 0 to 3 in row 1,
  // boxes 4 to 6 in row 2.
  for (int i = 0; i < 7; ++i) {
    chkWeekdays[i] = new QCheckBox(WeekdayNames().at(i), weekly);
    named(chkWeekdays[i], ("chk" + WeekdayNames().at(i).toLatin1()).constData());
    weeklyLayout->addWidget(chkWeekdays[i], 1 + i / 4, i % 4);
  }
  weeklyLayout->setRowStretch(3, 1);
  FPages->addWidget(weekly);

  // Monthly.
  auto* monthly = new QGroupBox(QStringLiteral("Perform this task:"), FPages);
  rbMonthDay = new QRadioButton(QStringLiteral("Day"), monthly);
  named(rbMonthDay, "rbMonthDay");
  edtMonthDay = new QSpinBox(monthly);
  named(edtMonthDay, "edtMonthDay");
  edtMonthDay->setRange(1, 31);
  rbMonthWeekday = new QRadioButton(QStringLiteral("The"), monthly);
  named(rbMonthWeekday, "rbMonthWeekday");
  cbbWeek = new QComboBox(monthly);
  named(cbbWeek, "cbbWeek");
  cbbWeek->addItems({QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third"),
                     QStringLiteral("Forth"), QStringLiteral("Last")});
  cbbWeekday = new QComboBox(monthly);
  named(cbbWeekday, "cbbWeekday");
  cbbWeekday->addItems(WeekdayNames());
  auto* monthlyLayout = new QGridLayout(monthly);
  auto* byDay = new QHBoxLayout;
  byDay->addWidget(rbMonthDay);
  byDay->addWidget(edtMonthDay);
  byDay->addStretch(1);
  auto* byWeekday = new QHBoxLayout;
  byWeekday->addWidget(rbMonthWeekday);
  byWeekday->addWidget(cbbWeek);
  byWeekday->addWidget(cbbWeekday);
  byWeekday->addStretch(1);
  monthlyLayout->addLayout(byDay, 0, 0, 1, 4);
  monthlyLayout->addLayout(byWeekday, 1, 0, 1, 4);
  monthlyLayout->addWidget(new QLabel(QStringLiteral("of the month(s):"), monthly), 2, 0, 1, 4);
  // Checkbox i stands for bit i of Months and shows the first three letters of the month name,
  // four to a row across rows 3 to 5.
  for (int i = 0; i < 12; ++i) {
    chkMonths[i] = new QCheckBox(MonthNames().at(i).left(3), monthly);
    named(chkMonths[i], ("chk" + MonthNames().at(i).toLatin1()).constData());
    monthlyLayout->addWidget(chkMonths[i], 3 + i / 4, i % 4);
  }
  rbMonthDay->setChecked(true);
  FPages->addWidget(monthly);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(start);
  layout->addWidget(FPages);
  layout->addStretch(1);

  // Only checkboxes and radio buttons are connected: changing a spin box or combo box emits no
  // Changed.
  for (QCheckBox* box : findChildren<QCheckBox*>()) connect(box, &QCheckBox::toggled, this, &TTriggerPanel::Changed);
  for (QRadioButton* radio : findChildren<QRadioButton*>())
    connect(radio, &QRadioButton::toggled, this, &TTriggerPanel::Changed);
  // FTrigger is still default-constructed here, so this fills the controls with the defaults.
  SetTrigger(FTrigger);
}

void TTriggerPanel::SetTrigger(const TTaskTrigger& trigger) {
  FTrigger = trigger;
  const TPage page = PageOf(trigger.Kind);
  FPages->setCurrentIndex(page);
  // An invalid time or date, as in a trigger that has none yet, falls back to the current time or
  // today.
  edtStartTime->setTime(trigger.StartTime.isValid() ? trigger.StartTime : QTime::currentTime());
  edtStartDate->setDate(trigger.BeginDate.isValid() ? trigger.BeginDate : QDate::currentDate());
  // A trigger of kind AtStart has no time of day to set.
  edtStartTime->setEnabled(trigger.Kind != TTriggerKind::AtStart);
  // Only a one-time and a daily trigger take their date from the box; the
  // others begin on the day they are made.
  edtStartDate->setEnabled(trigger.Kind == TTriggerKind::OneTime || trigger.Kind == TTriggerKind::Daily);

  // A DaysInterval of 1 or less selects every day. The max keeps the every-N box within its range
  // of 2 to 7; a DaysInterval of 3, for example, ticks "Every" and shows 3.
  rbEveryDay->setChecked(trigger.DaysInterval <= 1);
  rbEveryNDays->setChecked(trigger.DaysInterval > 1);
  edtEveryDays->setValue(std::max(2, trigger.DaysInterval));
  chkRepeat->setChecked(trigger.RepeatMinutes > 0);
  // Hours are shown only for whole multiples of 60: 120 shows as 2 hour(s), 45 as 45 minute(s).
  // With no repeat the spin box keeps its previous value, 10 at first.
  const bool hours = trigger.RepeatMinutes >= 60 && trigger.RepeatMinutes % 60 == 0;
  cbbRepeatUnit->setCurrentIndex(hours ? 1 : 0);
  if (trigger.RepeatMinutes > 0) edtRepeatEvery->setValue(hours ? trigger.RepeatMinutes / 60 : trigger.RepeatMinutes);

  edtEveryWeeks->setValue(std::max(1, trigger.WeeksInterval));
  for (int i = 0; i < 7; ++i) chkWeekdays[i]->setChecked(trigger.Weekdays & (1 << i));

  rbMonthWeekday->setChecked(trigger.Kind == TTriggerKind::MonthlyDOW);
  rbMonthDay->setChecked(trigger.Kind != TTriggerKind::MonthlyDOW);
  int day = 1;
  while (day < 31 && !(trigger.Days & (1u << (day - 1)))) ++day;
  edtMonthDay->setValue(trigger.Days ? day : QDate::currentDate().day());
  // Week 1 to 5 maps to combo index 0 to 4; values outside that range are clamped, so 0 shows
  // "First".
  cbbWeek->setCurrentIndex(std::clamp(trigger.Week, 1, 5) - 1);
  int weekday = 0;
  while (weekday < 6 && !(trigger.Weekdays & (1 << weekday))) ++weekday;
  cbbWeekday->setCurrentIndex(weekday);
  for (int i = 0; i < 12; ++i) chkMonths[i]->setChecked(trigger.Months & (1 << i));
}

TTaskTrigger TTriggerPanel::Trigger() const {
  TTaskTrigger t = FTrigger;
  const QTime time = edtStartTime->time();
  // Drops seconds and milliseconds: 14:30:45 becomes 14:30.
  t.StartTime = QTime(time.hour(), time.minute());
  // For other kinds the begin date stays as it was stored by SetTrigger.
  if (t.Kind == TTriggerKind::OneTime || t.Kind == TTriggerKind::Daily) t.BeginDate = edtStartDate->date();
  switch (PageOf(t.Kind)) {
    case PageDaily:
      t.DaysInterval = rbEveryNDays->isChecked() ? edtEveryDays->value() : 1;
      // A repeat counts only with "Every day" checked; 2 with hour(s) gives 120 minutes, and
      // every-N-days drops the repeat to 0.
      t.RepeatMinutes = rbEveryDay->isChecked() && chkRepeat->isChecked()
                            ? edtRepeatEvery->value() * (cbbRepeatUnit->currentIndex() == 1 ? 60 : 1)
                            : 0;
      break;
    case PageWeekly:
      t.WeeksInterval = edtEveryWeeks->value();
      t.Weekdays = 0;
      for (int i = 0; i < 7; ++i)
        if (chkWeekdays[i]->isChecked()) t.Weekdays |= 1 << i;
      break;
    case PageMonthly:
      t.Months = 0;
      for (int i = 0; i < 12; ++i)
        if (chkMonths[i]->isChecked()) t.Months |= 1 << i;
      // The radio button, not the stored kind, decides between the two monthly kinds. "Third" is
      // index 2, which becomes Week 3, with a single weekday bit set and Days cleared.
      if (rbMonthWeekday->isChecked()) {
        t.Kind = TTriggerKind::MonthlyDOW;
        t.Week = cbbWeek->currentIndex() + 1;
        t.Weekdays = 1 << cbbWeekday->currentIndex();
        t.Days = 0;
      } else {
        t.Kind = TTriggerKind::MonthlyDate;
        // One day bit only: day 15 sets bit 14, and Weekdays is cleared.
        t.Days = 1u << (edtMonthDay->value() - 1);
        t.Weekdays = 0;
      }
      break;
    case PageNone: break;
  }
  return t;
}

// Looks at FTrigger.Kind, the kind set last by SetTrigger. A monthly trigger needs only a month,
// because the day spin box always holds a value.
bool TTriggerPanel::Complete() const {
  switch (PageOf(FTrigger.Kind)) {
    case PageWeekly:
      return std::any_of(chkWeekdays.begin(), chkWeekdays.end(), [](QCheckBox* c) { return c->isChecked(); });
    case PageMonthly:
      return std::any_of(chkMonths.begin(), chkMonths.end(), [](QCheckBox* c) { return c->isChecked(); });
    default: return true;
  }
}
