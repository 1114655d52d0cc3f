/*
 * Cuts T-SQL text into tokens one at a time through Next. It keeps the read position FPos and
 * FLineStart, which is true while only blanks have come since the last line break; only then is a
 * GO batch end tried. Each token records Start and Length in the original text. Tokens,
 * Significant and FirstSignificant run a fresh lexer over a whole text. SkipGroup and
 * StatementVerb then walk a comment-free list: SkipGroup matches parentheses, and StatementVerb
 * steps past a WITH clause to the leading verb.
 */
#include "db/UTSqlLexer.h"

#include <limits>

namespace {

// Control characters count as blanks: pasted text carries them, and the
// server reads them as it reads blanks.
bool IsBlank(QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }

// @, # and $ are word characters, so @var, #temp and $action each lex as one Word.
bool IsWordChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#') ||
         c == QLatin1Char('$');
}

bool IsAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

bool TSqlToken::IsWord(const char* keyword) const {
  return Kind == TSqlTokenKind::Word && Text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

// Only one-character symbols match, so "::" never equals ':' here.
bool TSqlToken::IsSymbol(char symbol) const {
  return Kind == TSqlTokenKind::Symbol && Text.size() == 1 && Text[0] == QLatin1Char(symbol);
}

// GO separates batches only as the one word of its line, as sqlcmd reads
// it: "GO", "go 3", "  Go  -- next". "GO;", "GOTO x" or "select 1 GO" are
// T-SQL and go to the server.
bool TTSqlLexer::ReadBatchEnd(TSqlToken& token) {
  const qsizetype n = FText.size();
  qsizetype i = FPos;
  // Needs at least two characters, so a lone "g" at the end of the text is not a batch end.
  if (i + 1 >= n || FText[i].toLower() != QLatin1Char('g') || FText[i + 1].toLower() != QLatin1Char('o')) return false;
  i += 2;
  // Rejects "GOTO" and "GOx", because the character after "GO" continues the word.
  if (i < n && IsWordChar(FText[i])) return false;
  auto skipBlanks = [&] {
    while (i < n && FText[i] != QLatin1Char('\n') && IsBlank(FText[i])) ++i;
  };
  skipBlanks();
  const qsizetype digits = i;
  while (i < n && IsAsciiDigit(FText[i])) ++i;
  int repeat = 1;
  if (i > digits) {
    // "GO 3x" is rejected: the count is followed by a word character.
    if (i < n && IsWordChar(FText[i])) return false;
    bool ok = false;
    const qlonglong count = FText.mid(digits, i - digits).toLongLong(&ok);
    // Worked cases: "GO 0" gives 0. "GO 99999999999" parses as a qlonglong but exceeds int, so it
    // gives 0. Digits too long for a qlonglong fail the parse and also give 0.
    repeat = ok && count >= 1 && count <= std::numeric_limits<int>::max() ? int(count) : 0;
  }
  skipBlanks();
  if (i + 1 < n && FText[i] == QLatin1Char('-') && FText[i + 1] == QLatin1Char('-')) {
    // A trailing -- comment becomes part of the batch-end token, up to the line break or the end
    // of the text.
    i = FText.indexOf(QLatin1Char('\n'), i);
    if (i < 0) i = n;
  }
  // Any other character left on the line, such as ";", rejects the token. FPos has not moved,
  // since i is local, so Next then lexes "GO" as a Word.
  if (i < n && FText[i] != QLatin1Char('\n')) return false;
  token.Kind = TSqlTokenKind::BatchEnd;
  token.Repeat = repeat;
  // Stops at the '\n' without consuming it. Next's blank loop then sets FLineStart for the
  // following line.
  FPos = i;
  return true;
}

// From the opening character at FPos to its closer; a doubled closer is one
// character of the content.
void TTSqlLexer::ReadQuoted(TSqlToken& token, QChar close) {
  const qsizetype n = FText.size();
  // Only a name's content is kept: a string is taken as written, and a
  // script may hold literals of many megabytes.
  const bool keep = token.Kind == TSqlTokenKind::QuotedName;
  // Begins just past the opener. For N'...' the caller has already moved FPos from N onto the
  // quote.
  qsizetype i = FPos + 1;
  QString content;
  token.Open = true;
  while (i < n) {
    if (FText[i] == close) {
      // Example: in 'it''s' the pair of quotes is skipped as one character. [a]]b] gives the
      // quoted name the Text "a]b".
      if (i + 1 < n && FText[i + 1] == close) {
        if (keep) content += close;
        i += 2;
        continue;
      }
      ++i;
      token.Open = false;
      break;
    }
    if (keep) content += FText[i];
    ++i;
  }
  // An unclosed token leaves FPos at the end of the text, with Open still true.
  FPos = i;
  // A string's Text is filled later by Next from the whole span, quotes and N prefix included.
  if (keep) token.Text = content;
}

bool TTSqlLexer::Next(TSqlToken& token) {
  const qsizetype n = FText.size();
  while (FPos < n && IsBlank(FText[FPos])) {
    // A line break among the skipped blanks marks the next token as first on its line. Every token
    // clears the mark again (below), so "select 1 GO" never tries a batch end.
    if (FText[FPos] == QLatin1Char('\n')) FLineStart = true;
    ++FPos;
  }
  if (FPos >= n) return false;
  // Resets the token so Open, Repeat and Text from the previous call do not carry over.
  token = TSqlToken();
  token.Start = FPos;
  const bool lineStart = FLineStart;
  FLineStart = false;
  if (lineStart && ReadBatchEnd(token)) {
    token.Length = FPos - token.Start;
    // The batch end's Text is its whole span, including the count and any comment.
    token.Text = FText.mid(token.Start, token.Length);
    return true;
  }
  const QChar c = FText[FPos];
  const QChar next = FPos + 1 < n ? FText[FPos + 1] : QChar();
  if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
    token.Kind = TSqlTokenKind::Comment;
    const qsizetype eol = FText.indexOf(QLatin1Char('\n'), FPos);
    // Stops before the line break, which the next call skips as a blank, so a GO on the next line
    // is still recognised.
    FPos = eol < 0 ? n : eol;
  } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
    // SQL Server nests block comments: "/* a /* b */ c */" is one comment.
    token.Kind = TSqlTokenKind::Comment;
    token.Open = true;
    int depth = 0;
    qsizetype i = FPos;
    // Without a matching closer, i reaches the end of the text and Open stays true.
    while (i < n) {
      if (FText[i] == QLatin1Char('/') && i + 1 < n && FText[i + 1] == QLatin1Char('*')) {
        ++depth;
        i += 2;
      } else if (FText[i] == QLatin1Char('*') && i + 1 < n && FText[i + 1] == QLatin1Char('/')) {
        i += 2;
        if (--depth == 0) {
          token.Open = false;
          break;
        }
      } else {
        ++i;
      }
    }
    FPos = i;
  } else if (c == QLatin1Char('\'')) {
    token.Kind = TSqlTokenKind::String;
    ReadQuoted(token, QLatin1Char('\''));
  } else if ((c == QLatin1Char('N') || c == QLatin1Char('n')) && next == QLatin1Char('\'')) {
    token.Kind = TSqlTokenKind::String;
    ++FPos;
    ReadQuoted(token, QLatin1Char('\''));
  } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
    token.Kind = TSqlTokenKind::QuotedName;
    ReadQuoted(token, c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"'));
  } else if (c == QLatin1Char(':') && next == QLatin1Char(':')) {
    // The scope operator (geography::Point), never a parameter.
    token.Kind = TSqlTokenKind::Symbol;
    FPos += 2;
  } else if (c == QLatin1Char(':') && IsWordChar(next)) {
    token.Kind = TSqlTokenKind::Parameter;
    qsizetype i = FPos + 1;
    while (i < n && IsWordChar(FText[i])) ++i;
    token.Text = FText.mid(FPos + 1, i - FPos - 1);
    FPos = i;
  } else if (c.isDigit()) {
    token.Kind = TSqlTokenKind::Number;
    qsizetype i = FPos;
    while (i < n && (IsWordChar(FText[i]) || FText[i] == QLatin1Char('.'))) ++i;
    FPos = i;
  } else if (IsWordChar(c)) {
    token.Kind = TSqlTokenKind::Word;
    qsizetype i = FPos;
    while (i < n && IsWordChar(FText[i])) ++i;
    FPos = i;
  } else {
    token.Kind = TSqlTokenKind::Symbol;
    ++FPos;
  }
  token.Length = FPos - token.Start;
  // Quoted names and parameters keep the Text their readers set.
  if (token.Kind != TSqlTokenKind::QuotedName && token.Kind != TSqlTokenKind::Parameter)
    token.Text = FText.mid(token.Start, token.Length);
  return true;
}

QList<TSqlToken> TTSqlLexer::Tokens(const QString& text) {
  QList<TSqlToken> tokens;
  TTSqlLexer lexer(text);
  TSqlToken token;
  while (lexer.Next(token)) tokens << token;
  return tokens;
}

QList<TSqlToken> TTSqlLexer::Significant(const QString& text) {
  QList<TSqlToken> tokens;
  TTSqlLexer lexer(text);
  TSqlToken token;
  while (lexer.Next(token))
    if (token.Kind != TSqlTokenKind::Comment) tokens << token;
  return tokens;
}

std::optional<TSqlToken> TTSqlLexer::FirstSignificant(const QString& text) {
  TTSqlLexer lexer(text);
  TSqlToken token;
  while (lexer.Next(token))
    if (token.Kind != TSqlTokenKind::Comment) return token;
  return std::nullopt;
}

// Counts "(" up and ")" down from open. A ")" met at depth 0 or below also ends the scan and
// returns the index after it.
qsizetype TTSqlLexer::SkipGroup(const QList<TSqlToken>& tokens, qsizetype open) {
  int depth = 0;
  for (qsizetype i = open; i < tokens.size(); ++i) {
    if (tokens[i].IsSymbol('(')) ++depth;
    if (tokens[i].IsSymbol(')') && --depth <= 0) return i + 1;
  }
  return tokens.size();
}

qsizetype TTSqlLexer::StatementVerb(const QList<TSqlToken>& tokens, qsizetype from) {
  const qsizetype n = tokens.size();
  qsizetype i = from;
  while (i < n && tokens[i].IsSymbol('(')) ++i;
  if (i < n && tokens[i].IsWord("WITH")) {
    // WITH [XMLNAMESPACES (...),] name [(columns)] AS (query) [, ...] verb
    ++i;
    while (i < n) {
      if (tokens[i].IsWord("XMLNAMESPACES")) {
        ++i;
        if (i < n && tokens[i].IsSymbol('(')) i = SkipGroup(tokens, i);
      } else if (tokens[i].IsName()) {
        ++i;
        if (i < n && tokens[i].IsSymbol('(')) i = SkipGroup(tokens, i);
        if (i < n && tokens[i].IsWord("AS")) ++i;
        if (i < n && tokens[i].IsSymbol('(')) i = SkipGroup(tokens, i);
      } else {
        // Anything else ends the WITH walk, and the token reached is then tested as the verb.
        break;
      }
      if (i < n && tokens[i].IsSymbol(',')) {
        ++i;
        continue;
      }
      break;
    }
  }
  // Example: in "WITH x AS (select 1) select * from x" the walk passes x, AS and the group, finds
  // no comma and stops at the second select, whose index is returned. A non-word there, or the end
  // of the list, gives -1.
  return i < n && tokens[i].Kind == TSqlTokenKind::Word ? i : -1;
}
