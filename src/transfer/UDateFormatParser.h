#pragma once

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// Recognises which of the known date/time layouts a text (a file name without
// its extension) follows. The layouts are tried in a fixed order and the first
// match wins, so an ambiguous text such as 05/06/2020 always gets the same
// answer (month first).
class TDateFormatDetector {
public:
  // The answer of Detect for a text that fits no layout.
  static const QString CannotDetect;

  TDateFormatDetector();

  // The layout name of the text, or CannotDetect. The text is trimmed,
  // upper-cased and freed of enclosing double, then single, quotes first.
  QString Detect(const QString& text) const;

  // The ordered layout list as (pattern, layout name) pairs.
  std::vector<std::pair<QString, QString>> Formats() const;

private:
  struct TFormat {
    QString Pattern;
    QString Name;
    QRegularExpression Regex;
  };
  std::vector<TFormat> FFormats;
};

// Turns month words, abbreviated in the user's language or in English, into
// month numbers ("Mar", "MAR", "mar" give "3").
class TDateLocaleTranslator {
public:
  // Takes the abbreviated month names of the locale in effect now (QLocale()).
  TDateLocaleTranslator();

  // The month number as text when the word was recognised; otherwise the word
  // with whatever replacements applied (not a number).
  QString ToMonthNumber(const QString& word) const;

  const QStringList& LocalMonthNames() const { return FLocalMonthNames; }
  const QStringList& EnglishMonthNames() const { return FEnglishMonthNames; }

private:
  QStringList FLocalMonthNames;
  QStringList FEnglishMonthNames;
};

// Converts a text of a known layout into a date-time value.
//
// Each capture is read by the part of the date its group carries. The
// readings follow the layout names:
// - "yyyymmdd", "yyyymm": the century group and the two year digits make
//   the year (19991231 is 31 December 1999); other two-digit years are
//   20xx;
// - fractions are decimal parts of a second: ".5" is 500 ms, ".25" 250 ms,
//   ".123" 123 ms; digits past the millisecond are dropped;
// - 12-hour texts as on a clock: 12 AM is 00, 12 PM is 12, 1 PM is 13; an
//   hour past 12 with PM is no time and fails;
// - "dd-mm-yy hh24:mi" is day, month, two-digit year;
// - a month word must be a month's abbreviation in the user's language or
//   in English (any letter case); any other word fails rather than
//   becoming January;
// - time-zone parts, "Z" and "UTC" are recognised and ignored;
// - "Excel ...", "ISODate" and texts that do not fit the layout give
//   1 January 1900.
//
// The value carries the digits as written: no time-zone offset, "Z" or "UTC"
// in the text shifts it, and it is returned as a Qt::UTC date-time only so that
// no daylight-saving gap of the local zone can move a wall-clock time such as
// 02:30 on the spring-forward day. Read it through date() and time().
class TDateFormatParser {
public:
  TDateFormatParser();
  ~TDateFormatParser();

  // The detector's answer for the text.
  QString DetectFormat(const QString& text) const;

  // Parses the text as given (not trimmed, not upper-cased) by the layout.
  // A text that does not match the layout, and an unknown layout name, give
  // 1 January 1900 00:00. Throws Exception for a value out of range (month
  // 13, 30 February, hour 24, ...), for a month word that is not a month and
  // for a PM text without a usable hour.
  QDateTime Parse(const QString& text, const QString& layout) const;

  // True when Parse reads the text's own date or time: the text as given
  // fits the layout and the layout carries at least one part of a date or
  // time (not "Excel ..." or "ISODate", whose texts give 1 January 1900).
  bool Reads(const QString& text, const QString& layout) const;

  // Group text -> piece name ("(\d{4})" -> "YEAR_4_REG", ...).
  const QHash<QString, QString>& Pieces() const { return FPieces; }
  // Layout name -> pattern.
  QString FormatPattern(const QString& layout) const;

  const TDateFormatDetector& Detector() const { return *FDetector; }
  const TDateLocaleTranslator& Translator() const { return *FTranslator; }

private:
  struct TLayout {
    QString Pattern;
    QRegularExpression Regex;
    QStringList PieceNames;  // one per group of the pattern, empty when unknown
  };

  std::unique_ptr<TDateFormatDetector> FDetector;
  std::unique_ptr<TDateLocaleTranslator> FTranslator;
  QHash<QString, QString> FPieces;
  QHash<QString, TLayout> FFormatPatterns;
};
