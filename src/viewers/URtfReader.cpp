/*
 * Turns RTF bytes into a QTextDocument in a single pass. Run reads the input one byte at a time
 * and sends braces to OpenGroup and CloseGroup, backslashes to Control, and every other byte to
 * Literal. Each group's state (its destination plus its character and paragraph formatting) is
 * pushed when the group opens and restored when it closes, so formatting set inside a group ends
 * with it. Text bytes wait in FPendingBytes until something changes how they are decoded or
 * formatted; they are then decoded with the current font's code page and merged into a run that is
 * inserted with one character format. The font and colour tables fill FFonts and FColors, and
 * later text looks them up by index.
 */
#include "viewers/URtfReader.h"

#include "base/UCodePage.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Where the characters of the current group go.
enum class TDestination { Text, FontTable, ColorTable, Skip };

struct TGroupState {
  TDestination Destination = TDestination::Text;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Strike = false;
  int Font = -1;       // -1: the document's default font
  int HalfPoints = 0;  // 0: not given, the document's default size
  int Foreground = 0;  // colour table index; 0 is the automatic colour
  int Background = 0;
  Qt::Alignment Alignment;  // empty: not given
  int UnicodeSkip = 1;
};

// One \fonttbl entry, stored in FFonts under its \f number. Name collects the raw bytes up to the
// ';' and is decoded with CodePage only when a run's format is built. Done is set when the entry
// is closed.
struct TFontEntry {
  QByteArray Name;
  int CodePage = 0;  // 0: the document's code page
  bool Done = false;
};

// Destinations whose content is never text of the document: tables read
// elsewhere, document properties, pictures and embedded objects, page
// furniture, field instructions and bookmarks.
bool IsSkippedDestination(const QByteArray& word) {
  static const QList<QByteArray> skipped = {"stylesheet",
                                            "info",
                                            "pict",
                                            "object",
                                            "objdata",
                                            "header",
                                            "headerl",
                                            "headerr",
                                            "headerf",
                                            "footer",
                                            "footerl",
                                            "footerr",
                                            "footerf",
                                            "footnote",
                                            "annotation",
                                            "fldinst",
                                            "bkmkstart",
                                            "bkmkend",
                                            "xe",
                                            "tc",
                                            "themedata",
                                            "datastore",
                                            "listtable",
                                            "revtbl",
                                            "rsidtbl",
                                            "filetbl",
                                            "generator",
                                            "xmlnstbl",
                                            "mmathPr",
                                            "pn",
                                            "template",
                                            "userprops",
                                            "docvar",
                                            "nonshppict",
                                            "shp",
                                            "shpinst",
                                            "shprslt",
                                            "ftnsep",
                                            "ftnsepc",
                                            "aftnsep",
                                            "aftnsepc",
                                            "ftncn",
                                            "aftncn",
                                            "pgdsctbl",
                                            "background",
                                            "latentstyles",
                                            "colorschememapping",
                                            "listoverridetable",
                                            "protusertbl",
                                            "passwordhash",
                                            "atnid",
                                            "atnauthor",
                                            "atrfstart",
                                            "atrfend",
                                            "atndate",
                                            "atnref",
                                            "atnicn"};
  // A linear search that runs for every control word reaching this point in Word, including plain
  // formatting words such as \b.
  return skipped.contains(word);
}

// Maps an \fcharset value to the code page used to decode its bytes; 0 tells CurrentCodePage and
// CharFormat to use the document's code page from \ansicpg, \ansi, \mac, \pc or \pca.
int CodePageOfCharset(int charset) {
  switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;  // ANSI, default and symbol fonts follow the document
  }
}

// Decodes bytes with QStringDecoder by name; 0 and 1252 go straight to Cp1252ToUnicode. A code
// page with no case of its own gets the prefix 'windows-' for 874 and 1250 to 1258 and 'cp'
// otherwise, e.g. 1251 becomes windows-1251 and 866 becomes cp866.
QString DecodeCodePage(const QByteArray& bytes, int codePage) {
  if (codePage == 0 || codePage == 1252) return Cp1252ToUnicode(bytes);
  QByteArray name;
  switch (codePage) {
    case 65001: name = "UTF-8"; break;
    case 10000: name = "macintosh"; break;
    case 932: name = "Shift_JIS"; break;
    case 936: name = "GBK"; break;
    case 949: name = "windows-949"; break;
    case 950: name = "Big5"; break;
    case 437: name = "IBM437"; break;
    case 850: name = "IBM850"; break;
    default:
      name = (codePage == 874 || (codePage >= 1250 && codePage <= 1258)) ? "windows-" : "cp";
      name += QByteArray::number(codePage);
  }
  QStringDecoder decoder(name.constData());
  // A code page this system cannot decode reads as the program's own.
  if (!decoder.isValid()) return Cp1252ToUnicode(bytes);
  return decoder.decode(bytes);
}

// Holds the parse state for one document and writes into it through one cursor. FIn is held by
// reference, so the bytes must outlive the parser; Read builds the parser as a temporary for a
// single Run.
class TRtfParser {
public:
  TRtfParser(const QByteArray& in, QTextDocument* document) : FIn(in), FCursor(document) {}

  void Run() {
    // One edit for the whole document: a cursor outside an edit block lays
    // out the paragraph after every insertion to place itself, which made a
    // paragraph of many small groups quadratic.
    FCursor.beginEditBlock();
    // The document is the first group; white space before it and anything
    // after it are no part of it.
    FPos = std::max<qsizetype>(FIn.indexOf('{'), 0);
    // Each byte is used up here or, after a backslash, by Control, which moves FPos past the whole
    // control sequence.
    while (FPos < FIn.size()) {
      const char c = FIn[FPos++];
      switch (c) {
        case '{': OpenGroup(); break;
        case '}': CloseGroup(); break;
        case '\\': Control(); break;
        case '\r':
        case '\n': break;  // line breaks of the source are not text
        // Any other byte is text, spaces included; the one space that ends a control word has
        // already been consumed by Control.
        default: Literal(static_cast<unsigned char>(c));
      }
    }
    Finish();
    FCursor.endEditBlock();
  }

private:
  void OpenGroup() {
    FlushText();
    FSkipChars = 0;
    FStack.append(FState);
  }

  void CloseGroup() {
    FlushText();
    FSkipChars = 0;
    // A font entry whose group ends without a ';' still counts as finished.
    if (FState.Destination == TDestination::FontTable) EndFontEntry();
    // A '}' with no open group changes nothing.
    if (FStack.isEmpty()) return;
    FState = FStack.takeLast();
    // Closing the outermost group ends the document: FPos jumps to the end, so anything after it
    // is ignored.
    if (FStack.isEmpty()) FPos = FIn.size();
  }

  // Called with FPos just past a backslash. A letter starts a control word: up to 32 letters, then
  // an optional '-', digits, and one delimiting space. For example, '\fs24 x' gives the word 'fs'
  // with parameter 24 and leaves FPos at 'x'. Any other character is a control symbol.
  void Control() {
    if (FPos >= FIn.size()) return;
    const char c = FIn[FPos];
    if (IsLetter(c)) {
      const qsizetype start = FPos;
      while (FPos < FIn.size() && IsLetter(FIn[FPos]) && FPos - start < 32) ++FPos;
      const QByteArray word = FIn.mid(start, FPos - start);
      bool hasParam = false;
      bool negative = false;
      qint64 param = 0;
      if (FPos < FIn.size() && FIn[FPos] == '-') {
        negative = true;
        ++FPos;
      }
      while (FPos < FIn.size() && IsDigit(FIn[FPos])) {
        hasParam = true;
        // Digits past this bound are still consumed but no longer added, so param stays at most
        // 999999999 and fits in an int.
        if (param < 100000000) param = param * 10 + (FIn[FPos] - '0');
        ++FPos;
      }
      if (FPos < FIn.size() && FIn[FPos] == ' ') ++FPos;
      Word(word, hasParam, int(negative ? -param : param));
      return;
    }
    ++FPos;
    switch (c) {
      // \'hh takes at most two hex digits: '\'4' reads as the byte 0x04, and '\'' with no digit
      // reads nothing. The byte counts as escaped, so an escaped ';' inside a font name does not
      // end the entry.
      case '\'': {
        int value = 0;
        int digits = 0;
        while (digits < 2 && FPos < FIn.size() && HexValue(FIn[FPos]) >= 0) {
          value = value * 16 + HexValue(FIn[FPos++]);
          ++digits;
        }
        if (digits > 0) Literal(static_cast<unsigned char>(value), true);
        break;
      }
      case '{':
      case '}':
      case '\\': Literal(static_cast<unsigned char>(c), true); break;
      case '\r':
      // A backslash just before a line break of the source is a paragraph mark.
      case '\n': Word("par", false, 0); break;
      case '~': Special(QChar(0x00A0)); break;
      case '_': Special(QChar(0x2011)); break;
      case '*':
        // An optional destination: readers that do not know it skip it,
        // and this reader knows none of them.
        FlushText();
        // Set before the destination word is read, so Word stops at its Skip check; even a known
        // word such as \fonttbl after \* is skipped.
        FState.Destination = TDestination::Skip;
        break;
      default:
        // \- (optional hyphen), \| and \: show nothing but still stand in
        // for a character after \u.
        if (FSkipChars > 0) --FSkipChars;
        break;
    }
  }

  void Literal(unsigned char b, bool escaped = false) {
    if (FSkipChars > 0) {
      --FSkipChars;
      return;
    }
    switch (FState.Destination) {
      case TDestination::Text:
        // A raw tab byte becomes a tab character, just as \tab does; an escaped \'09 stays a byte
        // and is decoded with the rest.
        if (b == '\t' && !escaped) {
          Special(QChar('\t'));
          return;
        }
        // Bytes wait here undecoded, because a multibyte code page can spread one character over
        // several \'hh escapes.
        FPendingBytes.append(char(b));
        break;
      case TDestination::FontTable:
        if (b == ';' && !escaped) {
          EndFontEntry();
        } else if (FCurrentFont >= 0) {
          FFonts[FCurrentFont].Name.append(char(b));
        }
        break;
      case TDestination::ColorTable:
        if (b == ';') {
          FColors.append(FColorGiven ? QColor(FRed, FGreen, FBlue) : QColor());
          FRed = FGreen = FBlue = 0;
          FColorGiven = false;
        }
        break;
      case TDestination::Skip: break;
    }
  }

  // A character that stands for one character of fallback text after \u.
  void Special(QChar ch) {
    if (FSkipChars > 0) {
      --FSkipChars;
      return;
    }
    // Specials in tables or skipped groups are dropped, but they have already counted off a
    // fallback character above.
    if (FState.Destination != TDestination::Text) return;
    FlushBytes();
    FPendingText.append(ch);
  }

  void Word(const QByteArray& word, bool hasParam, int param) {
    if (word == "bin") {
      // Binary data follows the word; it is never text, not even fallback.
      FPos += std::clamp<qint64>(hasParam ? param : 0, 0, FIn.size() - FPos);
      return;
    }
    if (FSkipChars > 0) {
      --FSkipChars;
      return;
    }
    if (FState.Destination == TDestination::Skip) return;
    if (word == "u") {
      Unicode(param);
      return;
    }
    // Section, page and table-row ends all become plain paragraph breaks.
    if (word == "par" || word == "sect" || word == "page" || word == "row") {
      Paragraph();
      return;
    }
    if (SpecialWord(word)) return;
    // Flushed before any format change, so pending text keeps the format it was written in.
    FlushText();
    if (word == "fonttbl") {
      FState.Destination = TDestination::FontTable;
      return;
    }
    if (word == "colortbl") {
      FState.Destination = TDestination::ColorTable;
      return;
    }
    if (IsSkippedDestination(word)) {
      FState.Destination = TDestination::Skip;
      return;
    }
    // Inside the font table only \f, \fcharset and \cpg matter; every other word, formatting
    // included, is ignored there.
    if (FState.Destination == TDestination::FontTable) {
      FontTableWord(word, param);
      return;
    }
    if (FState.Destination == TDestination::ColorTable) {
      // Components are clamped, e.g. \red300 gives 255 and \red-5 gives 0.
      const int value = std::clamp(param, 0, 255);
      if (word == "red")
        FRed = value;
      else if (word == "green")
        FGreen = value;
      else if (word == "blue")
        FBlue = value;
      else
        return;
      FColorGiven = true;
      return;
    }
    // A toggle with no parameter or a nonzero one switches the property on; \b0 switches it off.
    const bool on = !hasParam || param != 0;
    if (word == "b")
      FState.Bold = on;
    else if (word == "i")
      FState.Italic = on;
    else if (word == "strike" || word == "striked")
      FState.Strike = on;
    else if (word == "ulnone")
      FState.Underline = false;
    else if (word == "ul" || IsUnderlineKind(word))
      FState.Underline = on;
    else if (word == "f")
      FState.Font = param;
    else if (word == "fs")
      FState.HalfPoints = std::clamp(param, 0, 3276);
    else if (word == "cf")
      FState.Foreground = param;
    else if (word == "highlight" || word == "cb" || word == "chcbpat")
      FState.Background = param;
    else if (word == "plain")
      Plain();
    else if (word == "pard")
      FState.Alignment = {};
    else if (word == "ql")
      FState.Alignment = Qt::AlignLeft;
    else if (word == "qc")
      FState.Alignment = Qt::AlignHCenter;
    else if (word == "qr")
      FState.Alignment = Qt::AlignRight;
    else if (word == "qj")
      FState.Alignment = Qt::AlignJustify;
    else if (word == "uc")
      FState.UnicodeSkip = std::clamp(param, 0, 16);
    else if (word == "deff")
      FDefaultFont = param;
    else if (word == "ansicpg" && param > 0)
      FCodePage = param;
    else if (word == "ansi")
      FCodePage = 1252;
    else if (word == "mac")
      FCodePage = 10000;
    else if (word == "pc")
      FCodePage = 437;
    else if (word == "pca")
      FCodePage = 850;
  }

  // Control words that stand for one character. \cell becomes a tab, so a table reads as
  // tab-separated text with one paragraph per \row.
  bool SpecialWord(const QByteArray& word) {
    static const QHash<QByteArray, char16_t> specials = {
        {"tab", u'\t'},      {"cell", u'\t'},     {"line", 0x2028},    {"emdash", 0x2014},    {"endash", 0x2013},
        {"bullet", 0x2022},  {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
        {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005}, {"zwj", 0x200D},       {"zwnj", 0x200C}};
    const auto it = specials.constFind(word);
    if (it == specials.constEnd()) return false;
    Special(QChar(*it));
    return true;
  }

  static bool IsUnderlineKind(const QByteArray& word) {
    static const QList<QByteArray> kinds = {"uld",       "uldash",     "uldashd", "uldashdd", "uldb",      "ulhwave",
                                            "ulldash",   "ulth",       "ulthd",   "ulthdash", "ulthdashd", "ulthdashdd",
                                            "ulthldash", "ululdbwave", "ulw",     "ulwave"};
    return kinds.contains(word);
  }

  void Plain() {
    FState.Bold = FState.Italic = FState.Underline = FState.Strike = false;
    FState.Font = -1;
    FState.HalfPoints = 0;
    FState.Foreground = FState.Background = 0;
  }

  // Each \f in the table closes the previous entry and starts a fresh one, replacing any earlier
  // entry with the same number. \fcharset and \cpg both set the code page, and whichever comes
  // later wins.
  void FontTableWord(const QByteArray& word, int param) {
    if (word == "f") {
      EndFontEntry();
      FCurrentFont = param;
      FFonts[param] = TFontEntry();
    } else if (FCurrentFont >= 0 && word == "fcharset") {
      FFonts[FCurrentFont].CodePage = CodePageOfCharset(param);
    } else if (FCurrentFont >= 0 && word == "cpg") {
      FFonts[FCurrentFont].CodePage = param;
    }
  }

  void EndFontEntry() {
    if (FCurrentFont >= 0) FFonts[FCurrentFont].Done = true;
    FCurrentFont = -1;
  }

  void Unicode(int value) {
    if (FState.Destination == TDestination::Text) {
      FlushBytes();
      FPendingText.append(QChar(char16_t(value < 0 ? value + 65536 : value)));
    }
    FSkipChars = FState.UnicodeSkip;
  }

  // Ends the current paragraph: the open run is inserted, the alignment goes on the block the
  // cursor is in, and the next block waits in FParagraphPending until text arrives. Because the
  // alignment is read at the mark, a \qc anywhere in a paragraph centres all of it.
  void Paragraph() {
    if (FState.Destination != TDestination::Text) return;
    FlushText();
    InsertRun();
    StartParagraphIfPending();
    FCursor.setBlockFormat(BlockFormat());
    FParagraphPending = true;
  }

  // A paragraph mark opens the next paragraph only when something follows
  // it: the mark that ends the last paragraph of a document opens none.
  void StartParagraphIfPending() {
    if (!FParagraphPending) return;
    // The new block gets empty formats; its alignment is set when its own mark arrives or when
    // Finish runs.
    FCursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    FParagraphPending = false;
  }

  QTextBlockFormat BlockFormat() const {
    QTextBlockFormat format;
    if (FState.Alignment) format.setAlignment(FState.Alignment);
    return format;
  }

  // With no \f, or \f-1, the font from \deff is used.
  int CurrentFont() const { return FState.Font >= 0 ? FState.Font : FDefaultFont; }

  // A font that is not in the table, or names no code page, uses the document's code page.
  int CurrentCodePage() const {
    const auto it = FFonts.constFind(CurrentFont());
    if (it != FFonts.constEnd() && it->CodePage != 0) return it->CodePage;
    return FCodePage;
  }

  // Bytes are decoded with the font in effect now, so they must be flushed before a \f or a group
  // boundary changes it.
  void FlushBytes() {
    if (FPendingBytes.isEmpty()) return;
    FPendingText += DecodeCodePage(FPendingBytes, CurrentCodePage());
    FPendingBytes.clear();
  }

  // Text goes into the paragraph's current run; a run is inserted when the
  // format changes or the paragraph ends, so groups that change nothing
  // ({x}{x}...) cost one insertion, not one each.
  void FlushText() {
    FlushBytes();
    if (FPendingText.isEmpty()) return;
    const QTextCharFormat format = CharFormat();
    // For example, '{\b a}{\b b}' gives one bold run 'ab', because the second flush finds an equal
    // format.
    if (!FRunText.isEmpty() && format != FRunFormat) InsertRun();
    FRunText += FPendingText;
    FRunFormat = format;
    FPendingText.clear();
  }

  // Opens any pending paragraph first, so a paragraph mark that nothing follows leaves no empty
  // block.
  void InsertRun() {
    if (FRunText.isEmpty()) return;
    StartParagraphIfPending();
    FCursor.insertText(FRunText, FRunFormat);
    FRunText.clear();
  }

  // Built fresh for each flush from FState and the tables. Only properties that were given are
  // set, so the rest follow the editor's defaults. The font name is decoded with its own code page
  // and trimmed, and \fs24 gives 12 points.
  QTextCharFormat CharFormat() const {
    QTextCharFormat format;
    if (FState.Bold) format.setFontWeight(QFont::Bold);
    if (FState.Italic) format.setFontItalic(true);
    if (FState.Underline) format.setFontUnderline(true);
    if (FState.Strike) format.setFontStrikeOut(true);
    const auto font = FFonts.constFind(CurrentFont());
    if (font != FFonts.constEnd()) {
      const QString name = DecodeCodePage(font->Name, font->CodePage ? font->CodePage : FCodePage).trimmed();
      if (!name.isEmpty()) format.setFontFamilies({name});
    }
    if (FState.HalfPoints > 0) format.setFontPointSize(FState.HalfPoints / 2.0);
    if (const QColor color = Color(FState.Foreground); color.isValid()) format.setForeground(color);
    if (const QColor color = Color(FState.Background); color.isValid()) format.setBackground(color);
    return format;
  }

  // Index 0 and indexes outside the table give an invalid colour, which means no colour is set.
  QColor Color(int index) const { return index > 0 && index < FColors.size() ? FColors[index] : QColor(); }

  // Text after the last paragraph mark ends up in a final paragraph. Its alignment is set here
  // only when no mark is pending, because a mark has already set the alignment of the block before
  // it.
  void Finish() {
    FlushText();
    InsertRun();
    if (!FParagraphPending) FCursor.setBlockFormat(BlockFormat());
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  const QByteArray& FIn;
  qsizetype FPos = 0;
  QTextCursor FCursor;
  TGroupState FState;
  // One saved state per open group; when the stack empties, the outermost group has closed.
  QList<TGroupState> FStack;
  QHash<int, TFontEntry> FFonts;
  int FCurrentFont = -1;
  int FDefaultFont = 0;
  // Windows-1252 until the header gives another code page.
  int FCodePage = 1252;
  QList<QColor> FColors;
  int FRed = 0, FGreen = 0, FBlue = 0;
  bool FColorGiven = false;
  QByteArray FPendingBytes;
  QString FPendingText;
  QString FRunText;
  QTextCharFormat FRunFormat;
  int FSkipChars = 0;
  // A paragraph mark was seen but its block has not been inserted yet.
  bool FParagraphPending = false;
};

}  // namespace

// Leading spaces, tabs and line ends are allowed; the test is for exactly '{\rtf', case-sensitive,
// and ignores the version number.
bool TRtfReader::IsRtf(const QByteArray& bytes) {
  qsizetype i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  return bytes.mid(i, 5) == "{\\rtf";
}

// The document is cleared in both branches, and its undo setting is put back afterwards to
// whatever it was.
void TRtfReader::Read(const QByteArray& rtf, QTextDocument* document) {
  // Reading is not an edit the user could undo.
  const bool undo = document->isUndoRedoEnabled();
  document->setUndoRedoEnabled(false);
  document->clear();
  if (IsRtf(rtf)) {
    TRtfParser(rtf, document).Run();
  } else {
    document->setPlainText(Cp1252ToUnicode(rtf));
  }
  document->setUndoRedoEnabled(undo);
}
