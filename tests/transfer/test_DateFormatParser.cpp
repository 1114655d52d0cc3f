/*
 * Checks the date layout parser: DetectFormat names a layout for a text, Parse reads the text by
 * that layout, and Reads says whether Parse would take it. A text that does not fit its layout, or
 * a layout with no date or time part, gives a 1 January 1900 placeholder, while a text that fits
 * but names an impossible value throws. Detection forgives blanks, quotes and case, but Parse
 * reads the text as given, so the two are tested apart. Further tests check the detector's full
 * list of 88 named layouts and the translation of month abbreviations, English and local, into
 * month numbers.
 */
#include "transfer/UDateFormatParser.h"

#include "base/UException.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSet>

namespace {

// Renders to the millisecond, so expected values and the placeholder compare as exact strings.
QString Text(const QDateTime& value) { return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

// The value Parse returns for any text it cannot read.
const QString k1900 = QStringLiteral("1900-01-01 00:00:00.000");

struct TDateCase {
  const char* Input;
  const char* Layout;  // what Detect answers
  const char* Value;   // what Parse gives for that layout
};

// Failure messages then show the input and its expected layout rather than raw struct bytes.
void PrintTo(const TDateCase& c, std::ostream* os) { *os << '"' << c.Input << "\" -> " << c.Layout; }

// Every row of the table shares one parser, built before the first case and deleted after the
// last.
class DateLayoutTable : public ::testing::TestWithParam<TDateCase> {
protected:
  static void SetUpTestSuite() { Parser = new TDateFormatParser(); }
  static void TearDownTestSuite() {
    delete Parser;
    Parser = nullptr;
  }
  static TDateFormatParser* Parser;
};
TDateFormatParser* DateLayoutTable::Parser = nullptr;

// The detected layout is fed straight to Parse, so one wrong detection usually shows as two
// failures.
TEST_P(DateLayoutTable, DetectsLayoutAndParsesValue) {
  const TDateCase& c = GetParam();
  const QString input = QString::fromUtf8(c.Input);
  const QString layout = Parser->DetectFormat(input);
  EXPECT_EQ(layout, QString::fromUtf8(c.Layout));
  EXPECT_EQ(Text(Parser->Parse(input, layout)), QString::fromUtf8(c.Value));
}

// clang-format off
const TDateCase kDateCases[] = {
  // Plain dates; month first wins when both readings fit.
  {"2021-03-04",                       "yyyy-mm-dd",                       "2021-03-04 00:00:00.000"},
  {"2020-02-29",                       "yyyy-mm-dd",                       "2020-02-29 00:00:00.000"},
  {"05/06/2020",                       "mm/dd/yyyy",                       "2020-05-06 00:00:00.000"},
  {"25/06/2020",                       "dd/mm/yyyy",                       "2020-06-25 00:00:00.000"},
  {"2021.03.04",                       "yyyy.mm.dd",                       "2021-03-04 00:00:00.000"},
  {"04.03.2021",                       "dd.mm.yyyy",                       "2021-03-04 00:00:00.000"},
  {"04.03.2021.",                      "dd.mm.yyyy.",                      "2021-03-04 00:00:00.000"},
  {"13-03-2021",                       "dd-mm-yyyy",                       "2021-03-13 00:00:00.000"},
  {"2021:03:04",                       "yyyy:mm:dd",                       "2021-03-04 00:00:00.000"},
  {"1999-12",                          "yyyy-mm",                          "1999-12-01 00:00:00.000"},
  // Compact forms: the century group belongs to the year.
  {"19991231",                         "yyyymmdd",                         "1999-12-31 00:00:00.000"},
  {"20210304",                         "yyyymmdd",                         "2021-03-04 00:00:00.000"},
  {"199912",                           "yyyymm",                           "1999-12-01 00:00:00.000"},
  {"210304",                           "yymmdd",                           "2021-03-04 00:00:00.000"},
  {"20210304101112",                   "yyyymmddhh24miss",                 "2021-03-04 10:11:12.000"},
  {"20210304 10:11:12",                "yyyymmdd hh24:mi:ss",              "2021-03-04 10:11:12.000"},
  // Two-digit years are in the 2000s.
  {"3/4/21",                           "mm/dd/yy",                         "2021-03-04 00:00:00.000"},
  {"21.03.04",                         "yy.mm.dd",                         "2021-03-04 00:00:00.000"},
  {"13/03/21",                         "dd/mm/yy",                         "2021-03-13 00:00:00.000"},
  {"45/03/04",                         "yy/mm/dd",                         "2045-03-04 00:00:00.000"},
  // Read as the name says: day, month, year.
  {"04-03-21 10:11",                   "dd-mm-yy hh24:mi",                 "2021-03-04 10:11:00.000"},
  // Month words in any case.
  {"04 Mar 2021",                      "dd mon yyyy",                      "2021-03-04 00:00:00.000"},
  {"04 MAR 2021",                      "dd mon yyyy",                      "2021-03-04 00:00:00.000"},
  {"04 mar 2021",                      "dd mon yyyy",                      "2021-03-04 00:00:00.000"},
  {"Mar 4, 2021",                      "mon dd, yyyy",                     "2021-03-04 00:00:00.000"},
  {"04-Dec-21",                        "dd-mon-yy",                        "2021-12-04 00:00:00.000"},
  {"Thu, 04 Mar 2021",                 "dy, dd mon yyyy",                  "2021-03-04 00:00:00.000"},
  {"04 Mar 2021 10:11:12:123",         "dd mon yyyy hh24:mi:ss:fff",       "2021-03-04 10:11:12.123"},
  // Times alone fall on 1 January 1900.
  {"10:11:12",                         "hh24:mi:ss",                       "1900-01-01 10:11:12.000"},
  {"10:11:12:345",                     "hh24:mi:ss:fff",                   "1900-01-01 10:11:12.345"},
  // 12-hour clock: 12 AM is midnight, 12 PM noon.
  {"10:11:12 PM",                      "hh24:mi:ss AM",                    "1900-01-01 22:11:12.000"},
  {"12:00:00 AM",                      "hh24:mi:ss AM",                    "1900-01-01 00:00:00.000"},
  {"12:30:00 PM",                      "hh24:mi:ss AM",                    "1900-01-01 12:30:00.000"},
  {"12/31/2021 12:05:00 AM",           "mm/dd/yyyy hh:mi:ss AM",           "2021-12-31 00:05:00.000"},
  {"12/31/2021 01:05:00 PM",           "mm/dd/yyyy hh:mi:ss AM",           "2021-12-31 13:05:00.000"},
  {"31/12/2021 11:05:00 AM",           "dd/mm/yyyy hh:mi:ss AM",           "2021-12-31 11:05:00.000"},
  {"3/4/21 9:05 pm",                   "mm/dd/yy hh:mi AM",                "2021-03-04 21:05:00.000"},
  {"Mar 4 2021 10:11PM",               "mon dd yyyy hh:miAM",              "2021-03-04 22:11:00.000"},
  {"Mar 4 2021 12:11:12:123AM",        "mon dd yyyy hh:mi:ss:fffAM",       "2021-03-04 00:11:12.123"},
  {"2021/03/04 PM 01:05:06",           "yyyy/mm/dd AM hh:mi:ss",           "2021-03-04 13:05:06.000"},
  {"2021-03-04 AM 12:05:06",           "yyyy-mm-dd AM hh:mi:ss",           "2021-03-04 00:05:06.000"},
  // Date and time; fractions are decimal parts of a second, cut at the millisecond.
  {"2021-03-04 10:11:12",              "yyyy-mm-dd hh24:mi:ss",            "2021-03-04 10:11:12.000"},
  {"2021-03-04 10:11",                 "yyyy-mm-dd hh24:mi",               "2021-03-04 10:11:00.000"},
  {"2021-03-04 10:11:12.5",            "yyyy-mm-dd hh24:mi:ss.f",          "2021-03-04 10:11:12.500"},
  {"2021-03-04 10:11:12.25",           "yyyy-mm-dd hh24:mi:ss.ff",         "2021-03-04 10:11:12.250"},
  {"2021-03-04 10:11:12.123",          "yyyy-mm-dd hh24:mi:ss.fff",        "2021-03-04 10:11:12.123"},
  {"2021-03-04 10:11:12.987654",       "yyyy-mm-dd hh24:mi:ss.ffffff",     "2021-03-04 10:11:12.987"},
  {"2021-03-04 10:11:12.9876543",      "yyyy-mm-dd hh24:mi:ss.fffffff",    "2021-03-04 10:11:12.987"},
  {"2021-03-04 10:11:12.987654321",    "yyyy-mm-dd hh24:mi:ss.fffffffff",  "2021-03-04 10:11:12.987"},
  {"2021-03-04-10.11.12.000999",       "yyyy-mm-dd-hh24.mi.ss.ffffff",     "2021-03-04 10:11:12.000"},
  {"2021-03-04T10:11:12.123",          "yyyy-mm-ddThh24:mi:ss.fff",        "2021-03-04 10:11:12.123"},
  {"2021-03-04T10:11:12.123456",       "yyyy-mm-ddThh24:mi:ss.ffffff",     "2021-03-04 10:11:12.123"},
  {"2021.03.04 10:11:12.123",          "yyyy.mm.dd hh24:mi:ss.fff",        "2021-03-04 10:11:12.123"},
  {"2021 03 04 10:11:12",              "yyyy mm dd hh24:mi:ss",            "2021-03-04 10:11:12.000"},
  {"04/03/2021 10:11:12",              "dd/mm/yyyy hh24:mi:ss",            "2021-03-04 10:11:12.000"},
  {"03.04.2021 10.11.12",              "mm.dd.yyyy hh24.mi.ss",            "2021-03-04 10:11:12.000"},
  {"2021/03/04 10:11",                 "yyyy/mm/dd hh24:mi",               "2021-03-04 10:11:00.000"},
  {"2021/03/04 10:11:12",              "yyyy/mm/dd hh24:mi:ss",            "2021-03-04 10:11:12.000"},
  {"04.03.2021. 10:11:12",             "dd.mm.yyyy. hh24:mi:ss",           "2021-03-04 10:11:12.000"},
  {"04/03/2021 10.11",                 "dd/mm/yyyy hh24.mi",               "2021-03-04 10:11:00.000"},
  {"2021_03_04_10:11:12",              "yyyy_mm_dd_hh24:mi:ss",            "2021-03-04 10:11:12.000"},
  {"2021_03_04 10_11_12",              "yyyy_mm_dd hh24_mi_ss",            "2021-03-04 10:11:12.000"},
  {"2021:03:04 10:11:12",              "yyyy:mm:dd hh24:mi:ss",            "2021-03-04 10:11:12.000"},
  // Zones are recognised but never shift the digits.
  {"2021-03-04T10:11:12Z",             "yyyy-mm-ddThh24:mi:ssZ",           "2021-03-04 10:11:12.000"},
  {"2021-03-04T10:11:12.123Z",         "yyyy-mm-ddThh24:mi:ss.fffZ",       "2021-03-04 10:11:12.123"},
  {"2021-03-04 10:11:12Z",             "yyyy-mm-dd hh24:mi:ssZ",           "2021-03-04 10:11:12.000"},
  {"2021-03-04 10:11:12+05:30",        "yyyy-mm-dd hh24:mi:ssTZR",         "2021-03-04 10:11:12.000"},
  {"2021-03-04T10:11:12-0800",         "yyyy-mm-ddThh24:mi:ssTZR",         "2021-03-04 10:11:12.000"},
  {"2021-03-04T10:11:12.123+01:00",    "yyyy-mm-ddThh24:mi:ss.fffTZR",     "2021-03-04 10:11:12.123"},
  {"2021-03-04 10:11:12.1234567 +01:00", "yyyy-mm-dd hh24:mi:ss.fffffff TZR", "2021-03-04 10:11:12.123"},
  {"2021-03-04 10:11:12 UTC",          "yyyy-mm-dd hh24:mi:ss UTC",        "2021-03-04 10:11:12.000"},
  {"04/Mar/2021:10:11:12 +0100",       "dd/mon/yyyy:hh24:mi:ss TZR",       "2021-03-04 10:11:12.000"},
  {"Thu, 04 Mar 2021 10:11:12 +0100",  "dy, dd mon yyyy hh24:mi:ss TZR",   "2021-03-04 10:11:12.000"},
  {"Thu Mar 04 2021 10:11:12 GMT+0100", "dy mon dd yyyy hh24:mi:ss GMTTZR", "2021-03-04 10:11:12.000"},
  {"Thu Mar 04 10:11:12 +0100 2021",   "dy mon dd hh24:mi:ss TZR yyyy",    "2021-03-04 10:11:12.000"},
  // Detection ignores case, blanks and enclosing quotes; parsing reads the text as given.
  {"2021-03-04t10:11:12z",             "yyyy-mm-ddThh24:mi:ssZ",           "1900-01-01 00:00:00.000"},
  {"  '2021/03/04 10:11:12'  ",        "yyyy/mm/dd hh24:mi:ss",            "1900-01-01 00:00:00.000"},
  {"\"2021-03-04\"",                   "yyyy-mm-dd",                       "1900-01-01 00:00:00.000"},
  // Layouts without a readable piece, and texts that fit no layout.
  {"43831",                            "Excel Date",                       "1900-01-01 00:00:00.000"},
  {"0.5",                              "Excel Time",                       "1900-01-01 00:00:00.000"},
  {"43831.25",                         "Excel DateTime",                   "1900-01-01 00:00:00.000"},
  {"ISODate",                          "ISODate",                          "1900-01-01 00:00:00.000"},
  {"hello",                            "Cannot Detect",                    "1900-01-01 00:00:00.000"},
  {"2021-13-04",                       "Cannot Detect",                    "1900-01-01 00:00:00.000"},
  {"",                                 "Cannot Detect",                    "1900-01-01 00:00:00.000"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Layouts, DateLayoutTable, ::testing::ValuesIn(kDateCases));

// Detection strips the blanks and quotes, but Parse does not, so the caller must pass the bare
// text.
TEST(DateFormatParser, QuotedTextParsesOnceTheQuotesAreGone) {
  TDateFormatParser parser;
  const QString layout = parser.DetectFormat(QStringLiteral(" '2021/03/04 10:11:12' "));
  EXPECT_EQ(Text(parser.Parse(QStringLiteral("2021/03/04 10:11:12"), layout)),
            QStringLiteral("2021-03-04 10:11:12.000"));
}

// Four ways to the placeholder: an unknown layout name, the CannotDetect name, a layout whose
// order does not match the text, and a leading blank that Parse does not trim.
TEST(DateFormatParser, UnknownLayoutOrMismatchGives1900) {
  TDateFormatParser parser;
  EXPECT_EQ(Text(parser.Parse(QStringLiteral("2021-03-04"), QStringLiteral("no such layout"))), k1900);
  EXPECT_EQ(Text(parser.Parse(QStringLiteral("2021-03-04"), TDateFormatDetector::CannotDetect)), k1900);
  EXPECT_EQ(Text(parser.Parse(QStringLiteral("2021-03-04"), QStringLiteral("dd.mm.yyyy"))), k1900);
  EXPECT_EQ(Text(parser.Parse(QStringLiteral(" 2021-03-04"), QStringLiteral("yyyy-mm-dd"))), k1900);
}

// Reads tells a text Parse reads from one that would only give the 1 January
// 1900 placeholder: a text that does not fit the layout as written, an
// unknown layout, or a layout that carries no date or time part.
TEST(DateFormatParser, ReadsOnlyTextsWhoseDateOrTimeParseTakes) {
  // Every case that Reads refuses is also parsed, to show the refusal only ever gives up the
  // placeholder.
  TDateFormatParser parser;
  const struct {
    const char* Text;
    const char* Layout;
    bool Reads;
  } cases[] = {
      {"20231231", "yyyymmdd", true},
      {"2024-01-15", "yyyy-mm-dd", true},
      {"10:30:00", "hh24:mi:ss", true},  // a time alone is the text's own value
      {"2024-01-15", "yyyymmdd", false},
      {" 2024-01-15", "yyyy-mm-dd", false},                     // Detect trims, Parse does not
      {"2024-01-15t10:11:12", "yyyy-mm-ddThh24:mi:ss", false},  // Detect upper-cases, Parse does not
      {"45000", "Excel Date", false},
      {"0.5", "Excel Time", false},
      {"45000.5", "Excel DateTime", false},
      {"ISODATE", "ISODate", false},
      {"holiday", "Cannot Detect", false},
      {"2024-01-15", "no such layout", false},
  };
  // All rows run in one test, so the trace names the text and layout behind any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.Layout);
    const QString text = QString::fromUtf8(c.Text);
    const QString layout = QString::fromUtf8(c.Layout);
    EXPECT_EQ(parser.Reads(text, layout), c.Reads);
    // Whatever Reads refuses gives the placeholder: nothing is lost by failing it.
    if (!c.Reads) EXPECT_EQ(Text(parser.Parse(text, layout)), k1900);
  }
}

// Texts that fit a layout but name no real date or time must fail, never
// turn into some other date.
struct TBadCase {
  // Each input is one that detection accepts but that names no real date or time.
  const char* Input;
  const char* Layout;
};

class DateLayoutFailures : public ::testing::TestWithParam<TBadCase> {};

// Detection is checked first, so the exception is tested only for texts whose layout was found;
// impossible values must throw rather than roll over into another date.
TEST_P(DateLayoutFailures, ThrowsForValuesOutOfRange) {
  TDateFormatParser parser;
  const QString input = QString::fromUtf8(GetParam().Input);
  ASSERT_EQ(parser.DetectFormat(input), QString::fromUtf8(GetParam().Layout));
  EXPECT_THROW(parser.Parse(input, QString::fromUtf8(GetParam().Layout)), Exception);
}

// clang-format off
const TBadCase kBadCases[] = {
  {"2021-02-30",              "yyyy-mm-dd"},             // no 30 February
  {"2021-02-29",              "yyyy-mm-dd"},             // not a leap year
  {"2021-04-31",              "yyyy-mm-dd"},             // 30-day month
  {"0000-01-01",              "yyyy-mm-dd"},             // no year 0
  {"24:00:00",                "hh24:mi:ss"},             // hour 24
  {"2021-03-04 24:00",        "yyyy-mm-dd hh24:mi"},
  {"13:00:00 PM",             "hh24:mi:ss AM"},          // no 13 on a clock
  {"31-02-21 10:11",          "dd-mm-yy hh24:mi"},       // day 31 of February
  {"19990230",                "yyyymmdd"},
  {"04 Foo 2021",             "dd mon yyyy"},            // not a month
  {"04 February 2021",        "dd mon yyyy"},            // full names are not abbreviations
  {"Thu, 04 Xyz 2021",        "dy, dd mon yyyy"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Failures, DateLayoutFailures, ::testing::ValuesIn(kBadCases));

// The list holds 88 layouts in a fixed order, first and last named here; a set of the same size
// proves no name repeats, and FormatPattern must map each name back to the pattern paired with it.
TEST(DateFormatDetector, LayoutListIsCompleteAndNamesAreUnique) {
  TDateFormatDetector detector;
  const auto formats = detector.Formats();
  ASSERT_EQ(formats.size(), 88u);
  EXPECT_EQ(formats.front().second, QStringLiteral("dd/mon/yyyy:hh24:mi:ss TZR"));
  EXPECT_EQ(formats.back().second, QStringLiteral("Excel DateTime"));
  QSet<QString> names;
  for (const auto& f : formats) names.insert(f.second);
  EXPECT_EQ(names.size(), 88);

  TDateFormatParser parser;
  for (const auto& f : formats) EXPECT_EQ(parser.FormatPattern(f.second), f.first) << qPrintable(f.second);
}

// Abbreviations match in any case and give 1 to 12. Inside a longer word only the abbreviation is
// replaced ("February" gives "2ruary"), and unknown text comes back unchanged.
TEST(DateLocaleTranslator, EnglishAbbreviationsInAnyCase) {
  TDateLocaleTranslator translator;
  const char* months[] = {"Jan", "FEB", "mar", "Apr", "MAY", "jun", "Jul", "aug", "SEP", "Oct", "nov", "DEC"};
  for (int m = 0; m < 12; ++m)
    EXPECT_EQ(translator.ToMonthNumber(QString::fromUtf8(months[m])), QString::number(m + 1)) << months[m];
  EXPECT_EQ(translator.ToMonthNumber(QStringLiteral("February")), QStringLiteral("2ruary"));
  EXPECT_EQ(translator.ToMonthNumber(QStringLiteral("xyz")), QStringLiteral("xyz"));
}

// The user's own abbreviations count as well as the English ones.
class LocalMonthNames : public ::testing::TestWithParam<QLocale::Language> {
protected:
  // The parameter's language becomes the default locale for the test, and TearDown puts the saved
  // one back, so later tests see the locale they started with.
  void SetUp() override {
    FSaved = QLocale();
    QLocale::setDefault(QLocale(GetParam()));
  }
  void TearDown() override { QLocale::setDefault(FSaved); }

private:
  QLocale FSaved;
};

TEST_P(LocalMonthNames, LocalAndEnglishAbbreviationsGiveTheMonth) {
  TDateFormatParser parser;
  // Each of the 12 local names must map back to its month number, be detected as dd mon yyyy, and
  // parse to the 4th of that month in 2021.
  const QStringList local = parser.Translator().LocalMonthNames();
  ASSERT_EQ(local.size(), 12);
  for (int m = 1; m <= 12; ++m) {
    const QString name = local.at(m - 1);
    EXPECT_EQ(parser.Translator().ToMonthNumber(name), QString::number(m)) << qPrintable(name);
    const QString text = QStringLiteral("04 ") + name + QStringLiteral(" 2021");
    ASSERT_EQ(parser.DetectFormat(text), QStringLiteral("dd mon yyyy")) << qPrintable(text);
    EXPECT_EQ(parser.Parse(text, QStringLiteral("dd mon yyyy")).date(), QDate(2021, m, 4)) << qPrintable(text);
  }
  // English abbreviations still work whatever the default locale is.
  EXPECT_EQ(parser.Parse(QStringLiteral("04 Oct 2021"), QStringLiteral("dd mon yyyy")).date(), QDate(2021, 10, 4));
}

// English, German and French each run the whole local-names test.
INSTANTIATE_TEST_SUITE_P(Locales, LocalMonthNames,
                         ::testing::Values(QLocale::English, QLocale::German, QLocale::French));

}  // namespace
