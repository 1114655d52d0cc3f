/*
 * Recognises the layout of a date or time text and reads a text into a UTC QDateTime by a named
 * layout. The detector compiles the layout list and answers with the name of the first pattern
 * that matches. The parser compiles the same list again and, for each layout, maps each regex
 * group by its exact text to the date part it carries, unless an override names the parts. Parse
 * reads the captures by those part names, fills absent parts with defaults, applies AM/PM and
 * fraction rules and throws on a date or time out of range; month words go through the locale
 * translator first.
 */
#include "transfer/UDateFormatParser.h"

#include "base/UException.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <algorithm>

namespace {

// Pattern is plain text, converted with fromUtf8 when compiled; Name is what Detect answers and
// what the parser's methods take as the layout.
struct TLayoutEntry {
  const char* Pattern;
  QString Name;
};

// The known layouts, in detection order: a text that fits two layouts gets the
// earlier one. The patterns are kept exactly as the layouts are published so
// that detection answers stay stable between releases.
std::vector<TLayoutEntry> LayoutList() {
  // Only the detector's constructor calls this; the parser gets the same list through the
  // detector's Formats, so the two always hold the same layouts.
  return {
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])/([^\d\s\-\\]*)/(\d{4}):(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)re",
       QStringLiteral("dd/mon/yyyy:hh24:mi:ss TZR")},
      {R"re(^([^\d\s\-\\]*)\s+([1|2][0-9]|3[0-1]|0?[0-9])\s+(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9])([^\d\s]*)$)re",
       QStringLiteral("mon dd yyyy hh:miAM")},
      {R"re(^(1[0-2]|0?[0-9])/([1|2][0-9]|3[0-1]|0?[0-9])/(\d{4})$)re", QStringLiteral("mm/dd/yyyy")},
      {R"re(^(\d{4})\.(1[0-2]|0?[0-9])\.([1|2][0-9]|3[0-1]|0?[0-9])$)re", QStringLiteral("yyyy.mm.dd")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])/(1[0-2]|0?[0-9])/(\d{4})$)re", QStringLiteral("dd/mm/yyyy")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])\.(1[0-2]|0?[0-9])\.(\d{4})$)re", QStringLiteral("dd.mm.yyyy")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])-(1[0-2]|0?[0-9])-(\d{4})$)re", QStringLiteral("dd-mm-yyyy")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])\s+([^\d\s\-\\]*)\s+(\d{4})$)re", QStringLiteral("dd mon yyyy")},
      {R"re(^([^\d\s\-\\]*)\s+([1|2][0-9]|3[0-1]|0?[0-9]),\s+(\d{4})$)re", QStringLiteral("mon dd, yyyy")},
      {R"re(^(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re", QStringLiteral("hh24:mi:ss")},
      {R"re(^([^\d\s\-\\]*)\s+([1|2][0-9]|3[0-1]|0?[0-9])\s+(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9]):(\d{3})([^\d\s]*)$)re",
       QStringLiteral("mon dd yyyy hh:mi:ss:fffAM")},
      {R"re(^(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])-(\d{4})$)re", QStringLiteral("mm-dd-yyyy")},
      {R"re(^(\d{4})/(1[0-2]|0?[0-9])/([1|2][0-9]|3[0-1]|0?[0-9])$)re", QStringLiteral("yyyy/mm/dd")},
      {R"re(^(19|20)(\d{2})(1[0-2]|0[0-9])([1|2][0-9]|3[0-1]|0[0-9])$)re", QStringLiteral("yyyymmdd")},
      {R"re(^(\d{4})(1[0-2]|0[0-9])([1|2][0-9]|3[0-1]|0[0-9])(2[0-4]|1[0-9]|0?[0-9])([0-5]?[0-9])(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("yyyymmddhh24miss")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])\s+([^\d\s\-\\]*)\s+(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9]):(\d{3})$)re",
       QStringLiteral("dd mon yyyy hh24:mi:ss:fff")},
      {R"re(^(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9]):(\d{3})$)re", QStringLiteral("hh24:mi:ss:fff")},
      {R"re(^(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+([^\d\s]*)$)re",
       QStringLiteral("hh24:mi:ss AM")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi:ss")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9])$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi")},
      {R"re(^(\d{4})(1[0-2]|0[0-9])([1|2][0-9]|3[0-1]|0[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("yyyymmdd hh24:mi:ss")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d)$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi:ss.f")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{2})$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi:ss.ff")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{3})$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi:ss.fff")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])T(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{3})$)re",
       QStringLiteral("yyyy-mm-ddThh24:mi:ss.fff")},
      {R"re(^(\d{4}).(1[0-2]|0?[0-9]).([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{3})$)re",
       QStringLiteral("yyyy.mm.dd hh24:mi:ss.fff")},
      {R"re(^(\d{4})\s+(1[0-2]|0?[0-9])\s+([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("yyyy mm dd hh24:mi:ss")},
      {R"re(^(1[0-2]|0?[0-9])/([1|2][0-9]|3[0-1]|0?[0-9])/(\d{2})$)re", QStringLiteral("mm/dd/yy")},
      {R"re(^(\d{2})\.(1[0-2]|0?[0-9])\.([1|2][0-9]|3[0-1]|0?[0-9])$)re", QStringLiteral("yy.mm.dd")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])/(1[0-2]|0?[0-9])/(\d{2})$)re", QStringLiteral("dd/mm/yy")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])\.(1[0-2]|0?[0-9])\.(\d{2})$)re", QStringLiteral("dd.mm.yy")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])-(1[0-2]|0?[0-9])-(\d{2})$)re", QStringLiteral("dd-mm-yy")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])\s+([^\d\s\-\\]*)\s+(\d{2})$)re", QStringLiteral("dd mon yy")},
      {R"re(^([^\d\s\-\\]*)\s+([1|2][0-9]|3[0-1]|0?[0-9]),\s+(\d{2})$)re", QStringLiteral("mon dd, yy")},
      {R"re(^(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])-(\d{2})$)re", QStringLiteral("mm-dd-yy")},
      {R"re(^(\d{2})/(1[0-2]|0?[0-9])/([1|2][0-9]|3[0-1]|0?[0-9])$)re", QStringLiteral("yy/mm/dd")},
      {R"re(^(\d{2})(1[0-2]|0[0-9])([1|2][0-9]|3[0-1]|0[0-9])$)re", QStringLiteral("yymmdd")},
      {R"re(^(19|20)(\d{2})(1[0-2]|0[0-9])$)re", QStringLiteral("yyyymm")},
      {R"re(^(\d{4})-(1[0-2]|0[0-9])$)re", QStringLiteral("yyyy-mm")},
      {R"re(^(1[0-2]|0?[0-9])/([1|2][0-9]|3[0-1]|0?[0-9])/(\d{2})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+([^\d\s]*)$)re",
       QStringLiteral("mm/dd/yy hh:mi:ss AM")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])$)re", QStringLiteral("yyyy-mm-dd")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])/(1[0-2]|0?[0-9])/(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("dd/mm/yyyy hh24:mi:ss")},
      {R"re(^(1[0-2]|0?[0-9])\.([1|2][0-9]|3[0-1]|0?[0-9])\.(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9])\.([0-5]?[0-9])\.(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("mm.dd.yyyy hh24.mi.ss")},
      {R"re(^(\d{4})/(1[0-2]|0?[0-9])/([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9])$)re",
       QStringLiteral("yyyy/mm/dd hh24:mi")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])/(1[0-2]|0?[0-9])/(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9])$)re",
       QStringLiteral("dd/mm/yyyy hh24:mi")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])-([^\d\s\-\\]*)-(\d{2})$)re", QStringLiteral("dd-mon-yy")},
      {R"re(^(\d{4})/(1[0-2]|0?[0-9])/([1|2][0-9]|3[0-1]|0?[0-9])\s+([^\d\s]*)\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("yyyy/mm/dd AM hh:mi:ss")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+([^\d\s]*)\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("yyyy-mm-dd AM hh:mi:ss")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])-(2[0-4]|1[0-9]|0?[0-9])\.([0-5]?[0-9])\.(0?[0-9]|[1-5][0-9])\.(\d{6})$)re",
       QStringLiteral("yyyy-mm-dd-hh24.mi.ss.ffffff")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{6})$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi:ss.ffffff")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{7})$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi:ss.fffffff")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{9})$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi:ss.fffffffff")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{7})\s+[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi:ss.fffffff TZR")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{6})[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi:ss.ffffffTZR")},
      {R"re(^\w{3},\s+([1|2][0-9]|3[0-1]|0?[0-9])\s+([^\d\s\-\\]*)\s+(\d{4})$)re", QStringLiteral("dy, dd mon yyyy")},
      {R"re(^\w{3},\s+([1|2][0-9]|3[0-1]|0?[0-9])\s+([^\d\s\-\\]*)\s+(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)re",
       QStringLiteral("dy, dd mon yyyy hh24:mi:ss TZR")},
      {R"re(^\w{3}\s+([^\d\s\-\\]*)\s+([1|2][0-9]|3[0-1]|0?[0-9])\s+(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+(GMT)[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)re",
       QStringLiteral("dy mon dd yyyy hh24:mi:ss GMTTZR")},
      {R"re(^\w{3}\s+([^\d\s\-\\]*)\s+([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?\s+(\d{4})$)re",
       QStringLiteral("dy mon dd hh24:mi:ss TZR yyyy")},
      {R"re(^ISODATE)re", QStringLiteral("ISODate")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi:ssTZR")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])Z$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi:ssZ")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])T(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])Z$)re",
       QStringLiteral("yyyy-mm-ddThh24:mi:ssZ")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])T(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{3})Z$)re",
       QStringLiteral("yyyy-mm-ddThh24:mi:ss.fffZ")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])T(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{6})Z$)re",
       QStringLiteral("yyyy-mm-ddThh24:mi:ss.ffffffZ")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])T(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{6})$)re",
       QStringLiteral("yyyy-mm-ddThh24:mi:ss.ffffff")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])T(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("yyyy-mm-ddThh24:mi:ss")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])T(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)re",
       QStringLiteral("yyyy-mm-ddThh24:mi:ssTZR")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])T(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\.(\d{3})[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)re",
       QStringLiteral("yyyy-mm-ddThh24:mi:ss.fffTZR")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])\.(1[0-2]|0?[0-9])\.(\d{4})\.$)re", QStringLiteral("dd.mm.yyyy.")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])\.(1[0-2]|0?[0-9])\.(\d{4})\.\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("dd.mm.yyyy. hh24:mi:ss")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])\.(1[0-2]|0?[0-9])\.(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("dd.mm.yyyy hh24:mi:ss")},
      {R"re(^(\d{4})/(1[0-2]|0?[0-9])/([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("yyyy/mm/dd hh24:mi:ss")},
      {R"re(^(1[0-2]|0?[0-9])/([1|2][0-9]|3[0-1]|0?[0-9])/(\d{2})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("mm/dd/yy hh24:mi:ss")},
      {R"re(^(\d{2})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9])$)re",
       QStringLiteral("dd-mm-yy hh24:mi")},
      {R"re(^(1[0-2]|0?[0-9])/([1|2][0-9]|3[0-1]|0?[0-9])/(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+([^\d\s]*)$)re",
       QStringLiteral("mm/dd/yyyy hh:mi:ss AM")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])/(1[0-2]|0?[0-9])/(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+([^\d\s]*)$)re",
       QStringLiteral("dd/mm/yyyy hh:mi:ss AM")},
      {R"re(^(1[0-2]|0?[0-9])/([1|2][0-9]|3[0-1]|0?[0-9])/(\d{2})\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9])\s+([^\d\s]*)$)re",
       QStringLiteral("mm/dd/yy hh:mi AM")},
      {R"re(^([1|2][0-9]|3[0-1]|0?[0-9])/(1[0-2]|0?[0-9])/(\d{4})\s+(2[0-4]|1[0-9]|0?[0-9])\.([0-5]?[0-9])$)re",
       QStringLiteral("dd/mm/yyyy hh24.mi")},
      {R"re(^(\d{4})_(1[0-2]|0?[0-9])_([1|2][0-9]|3[0-1]|0?[0-9])_(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("yyyy_mm_dd_hh24:mi:ss")},
      {R"re(^(\d{4})_(1[0-2]|0?[0-9])_([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("yyyy_mm_dd hh24:mi:ss")},
      {R"re(^(\d{4})_(1[0-2]|0?[0-9])_([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9])_([0-5]?[0-9])_(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("yyyy_mm_dd hh24_mi_ss")},
      {R"re(^(\d{4}):(1[0-2]|0?[0-9]):([1|2][0-9]|3[0-1]|0?[0-9])$)re", QStringLiteral("yyyy:mm:dd")},
      {R"re(^(\d{4}):(1[0-2]|0?[0-9]):([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])$)re",
       QStringLiteral("yyyy:mm:dd hh24:mi:ss")},
      {R"re(^(\d{4}):(1[0-2]|0?[0-9]):([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)re",
       QStringLiteral("yyyy:mm:dd hh24:mi:ssTZR")},
      {R"re(^(\d{4})-(1[0-2]|0?[0-9])-([1|2][0-9]|3[0-1]|0?[0-9])\s+(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+(UTC)$)re",
       QStringLiteral("yyyy-mm-dd hh24:mi:ss UTC")},
      {R"re(^0\.(\d*)$)re", QStringLiteral("Excel Time")},
      {R"re(^(\d{1,5})$)re", QStringLiteral("Excel Date")},
      {R"re(^(\d{1,5})\.(\d*)$)re", QStringLiteral("Excel DateTime")},
  };
}

// Group text -> the date part it carries. Parse reads a capture by the exact
// text of its group in the pattern.
QHash<QString, QString> PieceTable() {
  // Each key must equal a group exactly as PatternGroups cuts it out of a pattern. A group with no
  // key, such as "(GMT)", "(UTC)", an AM/PM word "([^\d\s]*)" or the Excel digits "(\d*)", gets an
  // empty part name from value(), and Parse skips it.
  QHash<QString, QString> pieces;
  pieces.insert(QStringLiteral(R"re((\d{4}))re"), QStringLiteral("YEAR_4_REG"));
  pieces.insert(QStringLiteral(R"re((\d{2}))re"), QStringLiteral("YEAR_2_REG"));
  pieces.insert(QStringLiteral(R"re((1[0-2]|0?[0-9]))re"), QStringLiteral("MONTH_D_REG"));
  pieces.insert(QStringLiteral(R"re((1[0-2]|0[0-9]))re"), QStringLiteral("MONTH_D_2_REG"));
  pieces.insert(QStringLiteral(R"re(([^\d\s\-\\]*))re"), QStringLiteral("MONTH_W_REG"));
  pieces.insert(QStringLiteral(R"re(([1|2][0-9]|3[0-1]|0?[0-9]))re"), QStringLiteral("DAY_REG"));
  pieces.insert(QStringLiteral(R"re(([1|2][0-9]|3[0-1]|0[0-9]))re"), QStringLiteral("DAY_2_REG"));
  pieces.insert(QStringLiteral(R"re((2[0-4]|1[0-9]|0?[0-9]))re"), QStringLiteral("HOUR_REG"));
  pieces.insert(QStringLiteral(R"re(([0-5]?[0-9]))re"), QStringLiteral("MINUTE_REG"));
  pieces.insert(QStringLiteral(R"re((0?[0-9]|[1-5][0-9]))re"), QStringLiteral("SECOND_REG"));
  pieces.insert(QStringLiteral(R"re((\d{3}))re"), QStringLiteral("F3_REG"));
  pieces.insert(QStringLiteral(R"re((\d{6}))re"), QStringLiteral("F6_REG"));
  pieces.insert(QStringLiteral(R"re((\d{7}))re"), QStringLiteral("F7_REG"));
  pieces.insert(QStringLiteral(R"re((\d{9}))re"), QStringLiteral("F9_REG"));
  // "yyyymmdd" and "yyyymm" write the century as its own group; without this
  // piece 19991231 would read as 2099.
  pieces.insert(QStringLiteral("(19|20)"), QStringLiteral("CENTURY_REG"));
  // "ss.f": a one-digit fraction is tenths of a second.
  pieces.insert(QStringLiteral(R"re((\d))re"), QStringLiteral("F1_REG"));
  return pieces;
}

// Layouts whose pattern writes its groups in another order than its name
// says. "dd-mm-yy hh24:mi" matches two digits, a month and a day-like number;
// it is read the way its name reads: day, month, two-digit year.
QHash<QString, QStringList> PieceOverrides() {
  // One name per group, in the pattern's group order; Parse reads no more groups than there are
  // names.
  QHash<QString, QStringList> overrides;
  overrides.insert(QStringLiteral("dd-mm-yy hh24:mi"),
                   {QStringLiteral("DAY_2_REG"), QStringLiteral("MONTH_D_REG"), QStringLiteral("YEAR_2_REG"),
                    QStringLiteral("HOUR_REG"), QStringLiteral("MINUTE_REG")});
  return overrides;
}

// Blanks and control characters at both ends go, as a user typing or a file
// system listing may leave them.
QString TrimControls(const QString& s) {
  // Every character up to 0x20 counts, so "\t12/31/2020 \r\n" becomes "12/31/2020"; an empty or
  // all-blank text ends with first past last and mid returns an empty string.
  qsizetype first = 0;
  qsizetype last = s.size() - 1;
  while (first <= last && s.at(first).unicode() <= 0x20) ++first;
  while (last >= first && s.at(last).unicode() <= 0x20) --last;
  return s.mid(first, last - first + 1);
}

// Removes enclosing quotes, turning doubled inner quotes into single ones.
// A text that is not wholly enclosed (or encloses nothing) stays as it is.
QString Dequoted(const QString& s, QChar quote) {
  // "abc" in quotes gives abc, and a"b in quotes with the inner quote doubled gives a"b.
  if (s.size() < 2 || s.front() != quote) return s;
  QString inner;
  qsizetype i = 1;
  for (; i < s.size(); ++i) {
    if (s.at(i) == quote) {
      if (i + 1 < s.size() && s.at(i + 1) == quote) {
        inner += quote;
        ++i;
      } else {
        break;
      }
    } else {
      inner += s.at(i);
    }
  }
  // The closing quote must be the last character: quoted abc followed by x is kept as it is, and
  // so are an unclosed text and a pair of quotes with nothing inside.
  if (i != s.size() - 1 || inner.isEmpty()) return s;
  return inner;
}

// The groups of a pattern: each "(" up to the next ")" with no "(" between.
QStringList PatternGroups(const QString& pattern) {
  // An inner "(" restarts the group, so nested groups yield only the innermost one. For unnested
  // groups the order here is the capture order Parse relies on.
  QStringList groups;
  qsizetype open = -1;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (pattern.at(i) == u'(') {
      open = i;
    } else if (pattern.at(i) == u')' && open >= 0) {
      groups << pattern.mid(open, i - open + 1);
      open = -1;
    }
  }
  return groups;
}

// Empty or non-numeric text gives def; Parse uses this so that an absent part takes its default,
// such as day 1.
int ToIntDef(const QString& text, int def) {
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? value : def;
}

// A pattern that does not compile throws with the pattern and Qt's error text, so a bad layout
// stops the detector's or parser's constructor.
QRegularExpression Compile(const QString& pattern) {
  QRegularExpression regex(pattern);
  if (!regex.isValid())
    throw Exception(QStringLiteral("Invalid date layout pattern %1: %2").arg(pattern, regex.errorString()));
  return regex;
}

}  // namespace

// ---------------------------------------------------------------------------
// TDateFormatDetector

const QString TDateFormatDetector::CannotDetect = QStringLiteral("Cannot Detect");

// FFormats keeps the list order, which Detect's first-match rule depends on.
TDateFormatDetector::TDateFormatDetector() {
  const auto list = LayoutList();
  FFormats.reserve(list.size());
  for (const auto& entry : list) {
    const QString pattern = QString::fromUtf8(entry.Pattern);
    FFormats.push_back({pattern, entry.Name, Compile(pattern)});
  }
}

QString TDateFormatDetector::Detect(const QString& text) const {
  // Upper-casing lets month words and the literals "ISODATE", "GMT", "T" and "Z" match whatever
  // case the text had.
  QString s = TrimControls(text).toUpper();
  // Double quotes are taken off before single ones, so single quotes inside double quotes around
  // 12/31/2020 both go.
  s = Dequoted(s, u'"');
  s = Dequoted(s, u'\'');
  // The first layout that matches wins: "01/02/2020" fits "mm/dd/yyyy" (third) and "dd/mm/yyyy"
  // (fifth) and is reported as "mm/dd/yyyy".
  for (const auto& format : FFormats) {
    if (format.Regex.match(s).hasMatch()) return format.Name;
  }
  // Also the answer for an empty text, which no pattern accepts.
  return CannotDetect;
}

// Pattern and name pairs in detection order; the parser's constructor builds its layouts from
// these.
std::vector<std::pair<QString, QString>> TDateFormatDetector::Formats() const {
  std::vector<std::pair<QString, QString>> result;
  result.reserve(FFormats.size());
  for (const auto& format : FFormats) result.emplace_back(format.Pattern, format.Name);
  return result;
}

// ---------------------------------------------------------------------------
// TDateLocaleTranslator

TDateLocaleTranslator::TDateLocaleTranslator() {
  // The default locale's abbreviated names; the year and day only choose a date in each month for
  // the "MMM" format.
  const QLocale locale;
  for (int month = 1; month <= 12; ++month)
    FLocalMonthNames << locale.toString(QDate(2014, month, 1), QStringLiteral("MMM"));
  // Lower case, because ToMonthNumber lower-cases the word before searching for these.
  FEnglishMonthNames = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"), QStringLiteral("apr"),
                        QStringLiteral("may"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("aug"),
                        QStringLiteral("sep"), QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
}

// Two passes: a local abbreviation is first replaced by its English one, then every English
// abbreviation by its month number, so "DEC" becomes "dec" and then "12". A word that names no
// month comes back as lower-case text, which Parse then rejects.
QString TDateLocaleTranslator::ToMonthNumber(const QString& word) const {
  QString w = word;
  for (int m = 0; m < 12; ++m) {
    const QString& local = FLocalMonthNames.at(m);
    if (local.isEmpty()) continue;
    // Case-sensitive, and only the first occurrence of each name is replaced.
    const qsizetype at = w.indexOf(local, 0, Qt::CaseSensitive);
    if (at >= 0) w.replace(at, local.size(), FEnglishMonthNames.at(m));
  }
  for (int m = 0; m < 12; ++m) {
    w = w.toLower();
    const QString& english = FEnglishMonthNames.at(m);
    // Found anywhere in the word, so a longer word that contains an abbreviation is reduced to its
    // number plus the remaining letters.
    const qsizetype at = w.indexOf(english);
    if (at >= 0) w.replace(at, english.size(), QString::number(m + 1));
  }
  return w;
}

// ---------------------------------------------------------------------------
// TDateFormatParser

TDateFormatParser::TDateFormatParser()
    : FDetector(std::make_unique<TDateFormatDetector>()), FTranslator(std::make_unique<TDateLocaleTranslator>()),
      FPieces(PieceTable()) {
  // Overrides are keyed by layout name and take the place of the group-derived part names.
  const auto overrides = PieceOverrides();
  for (const auto& [pattern, name] : FDetector->Formats()) {
    TLayout layout;
    layout.Pattern = pattern;
    layout.Regex = Compile(pattern);
    const auto over = overrides.constFind(name);
    if (over != overrides.constEnd()) {
      layout.PieceNames = *over;
    } else {
      // PieceNames always has one entry per group, empty where the piece table has no key.
      for (const QString& group : PatternGroups(pattern)) layout.PieceNames << FPieces.value(group);
    }
    // Keyed by layout name, the same name Detect answers, so a detected layout can be passed
    // straight to Parse.
    FFormatPatterns.insert(name, layout);
  }
}

TDateFormatParser::~TDateFormatParser() = default;

QString TDateFormatParser::DetectFormat(const QString& text) const { return FDetector->Detect(text); }

// An empty string for a name that is not a layout.
QString TDateFormatParser::FormatPattern(const QString& layout) const {
  const auto it = FFormatPatterns.constFind(layout);
  return it == FFormatPatterns.constEnd() ? QString() : it->Pattern;
}

bool TDateFormatParser::Reads(const QString& text, const QString& layout) const {
  const auto it = FFormatPatterns.constFind(layout);
  if (it == FFormatPatterns.constEnd()) return false;
  // A layout whose groups carry no date part, such as "ISODate" or the Excel layouts, is never
  // read, even when the text matches.
  const bool carriesPart = std::any_of(it->PieceNames.cbegin(), it->PieceNames.cend(),
                                       [](const QString& piece) { return !piece.isEmpty(); });
  // The text is matched as given, without the trimming, upper-casing and dequoting that Detect
  // applies.
  return carriesPart && it->Regex.match(text).hasMatch();
}

QDateTime TDateFormatParser::Parse(const QString& text, const QString& layout) const {
  // Returned rather than thrown for an unknown layout or a text the pattern does not match.
  const QDateTime noMatch(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
  const auto it = FFormatPatterns.constFind(layout);
  if (it == FFormatPatterns.constEnd()) return noMatch;
  const QRegularExpressionMatch match = it->Regex.match(text);
  if (!match.hasMatch()) return noMatch;

  // Each part stays text until the end; empty means the layout did not carry it.
  QString year, month, day, hour, minute, second, fraction, century;
  bool hourTaken = false;
  bool minuteTaken = false;
  bool monthIsWord = false;
  bool secondTaken = false;
  // Only groups that both have a part name and exist in the regex are read.
  const qsizetype groups = std::min<qsizetype>(it->PieceNames.size(), it->Regex.captureCount());
  for (qsizetype i = 1; i <= groups; ++i) {
    // Capture numbers start at 1, part names at 0.
    const QString capture = match.captured(i).trimmed();
    const QString& piece = it->PieceNames.at(i - 1);
    if (piece.isEmpty()) continue;  // signs, "GMT", "UTC", weekdays, AM/PM words
    if (piece == u"YEAR_4_REG") {
      year = capture;
    } else if (piece == u"CENTURY_REG") {
      century = capture;
    } else if (piece == u"YEAR_2_REG") {
      if (secondTaken) {
        // In "yyyy-mm-dd hh24:mi:ss.ff" the two-digit group follows the seconds, so "05.12" gives
        // fraction "12", later 120 ms.
        fraction = capture;  // "ss.ff": hundredths, not a year
      } else {
        // Without a century group two digits land in 2000 to 2099: "31/12/99" read as "dd/mm/yy"
        // gives year 2099, while "19991231" as "yyyymmdd" reads century "19" first and gives 1999.
        year = (century.isEmpty() ? QStringLiteral("20") : century) +
               (capture.size() == 1 ? QStringLiteral("0") + capture : capture);
      }
    } else if (piece == u"MONTH_D_REG" || piece == u"MONTH_D_2_REG") {
      month = capture;
    } else if (piece == u"MONTH_W_REG") {
      // The translator's answer must be a number; the check after the loop rejects anything else.
      month = FTranslator->ToMonthNumber(capture);
      monthIsWord = true;
    } else if (piece == u"DAY_REG" || piece == u"DAY_2_REG") {
      day = capture;
    } else if (piece == u"HOUR_REG") {
      if (!hourTaken) hour = capture;  // a later hour group is a time-zone offset
      hourTaken = true;
    } else if (piece == u"MINUTE_REG") {
      // Like the hour: in "2020-01-02 03:04:05+06:30" read as "yyyy-mm-dd hh24:mi:ssTZR" the hour
      // is 3 and the minute 4; the offset's 6 and 30 are passed over.
      if (!minuteTaken) minute = capture;
      minuteTaken = true;
    } else if (piece == u"SECOND_REG") {
      second = capture;
      secondTaken = true;
    } else if (piece.contains(u'F')) {
      // Every fraction part name (F1, F3, F6, F7, F9) contains an F, and no other part name does.
      fraction = capture;
    }
  }

  // A month word that names no month must not quietly become January.
  int monthNo = ToIntDef(month, 1);
  // A numeric month that is absent defaults to 1 above; a word gets no default, and "XYZ" throws
  // here.
  if (monthIsWord) {
    bool ok = false;
    monthNo = month.toInt(&ok);
    if (!ok) throw Exception(QStringLiteral("'%1' is not a valid date: the month name is not recognised").arg(text));
  }

  int hourNo = ToIntDef(hour, 0);
  const QString upper = text.toUpper();
  // The whole text is searched, not only the AM/PM group, and in upper case, so "3:15:00 pm"
  // counts as PM.
  if (upper.contains(u"PM")) {
    bool ok = false;
    // Read strictly, without the default of 0: a PM text with no hour throws here.
    hourNo = hour.toInt(&ok);
    if (!ok) throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(hour));
    // As on a clock: 12 PM is noon; 1 PM to 11 PM are 13 to 23. Hours past 12
    // are no clock time and are left to fail the range check below.
    if (hourNo != 12) hourNo += 12;
  } else if (upper.contains(u"AM") && hourNo == 12) {
    hourNo = 0;  // 12 AM is midnight
  }

  // The fraction's digits are a decimal fraction of a second: one digit is
  // tenths, two hundredths, three milliseconds; digits past the millisecond
  // are dropped.
  int millisecond = 0;
  if (!fraction.isEmpty()) millisecond = ToIntDef(fraction.left(3).leftJustified(3, u'0'), 0);

  // A layout without a date gives 1900-01-01: "23:59:58" read as "hh24:mi:ss" becomes 1900-01-01
  // 23:59:58 UTC.
  const int yearNo = ToIntDef(year, 1900);
  const int dayNo = ToIntDef(day, 1);
  const int minuteNo = ToIntDef(minute, 0);
  const int secondNo = ToIntDef(second, 0);

  // QDate checks the day against its month, so "31.02.2020" read as "dd.mm.yyyy" throws here;
  // years must also lie in 1 to 9999.
  const QDate date(yearNo, monthNo, dayNo);
  if (!date.isValid() || yearNo < 1 || yearNo > 9999)
    throw Exception(QStringLiteral("'%1' is not a valid date (year %2, month %3, day %4)")
                        .arg(text)
                        .arg(yearNo)
                        .arg(monthNo)
                        .arg(dayNo));
  // The patterns allow hour 24, but QTime does not: "24:00:00" matches "hh24:mi:ss" and throws
  // below; a PM hour past 23 fails here as well.
  const QTime time(hourNo, minuteNo, secondNo, millisecond);
  if (!time.isValid())
    throw Exception(QStringLiteral("'%1' is not a valid time (hour %2, minute %3, second %4)")
                        .arg(text)
                        .arg(hourNo)
                        .arg(minuteNo)
                        .arg(secondNo));
  // Always UTC; an offset captured by a TZR layout is not added to the time.
  return QDateTime(date, time, Qt::UTC);
}
