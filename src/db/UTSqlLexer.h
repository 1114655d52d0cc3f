#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The kinds of pieces a T-SQL text is made of, as the program reads it.
enum class TSqlTokenKind {
  Word,        // a keyword or plain name: letters, digits, _ @ # $, not led by a digit
  Number,      // led by a digit: 12, 1.5, 0x1F, 2e3
  String,      // '...' or N'...', a doubled quote inside
  QuotedName,  // [...] or "...", a doubled closer inside
  Parameter,   // :name (a client-side parameter; "::" is a symbol)
  Symbol,      // an operator or punctuation character; "::" is one symbol
  Comment,     // -- to the end of the line, or /* */ (nested)
  BatchEnd,    // a line holding only GO, an optional count and an optional -- comment
};

struct TSqlToken {
  TSqlTokenKind Kind = TSqlTokenKind::Symbol;
  qsizetype Start = 0;   // where it begins in the text
  qsizetype Length = 0;  // how many characters of the text it covers
  // As written, except: a quoted name without its quotes and with its
  // doubled closers single; a parameter's name without the colon.
  QString Text;
  // BatchEnd: how often the batch before it runs; 1 without a count, 0 when
  // the count is 0 or does not fit an int.
  int Repeat = 1;
  // String, QuotedName, Comment: the text ends before the closer.
  bool Open = false;

  qsizetype End() const { return Start + Length; }
  bool IsWord(const char* keyword) const;  // a Word spelled so, letter case ignored
  bool IsSymbol(char symbol) const;
  bool IsName() const { return Kind == TSqlTokenKind::Word || Kind == TSqlTokenKind::QuotedName; }
};

// The one reader of T-SQL text: the parameter binder, the update-target
// finder, the script splitter and the select-or-script decision all see the
// text through it, so a comment, a string or a quoted name means the same to
// each of them. Blanks (and control characters) separate tokens and are not
// tokens themselves; an unclosed string or comment runs to the end.
class TTSqlLexer {
public:
  explicit TTSqlLexer(QString text) : FText(std::move(text)) {}

  // The next token, comments included; false at the end of the text.
  bool Next(TSqlToken& token);

  static QList<TSqlToken> Tokens(const QString& text);
  // Without the comments.
  static QList<TSqlToken> Significant(const QString& text);
  static std::optional<TSqlToken> FirstSignificant(const QString& text);

  // For a token list without comments: the index after the ")" that closes
  // the "(" at open; the list's size when it is never closed.
  static qsizetype SkipGroup(const QList<TSqlToken>& tokens, qsizetype open);
  // The word that says what the first statement does (SELECT, INSERT, ...),
  // past opening parentheses and a WITH clause (common table expressions,
  // XMLNAMESPACES); -1 when there is none. The statement begins at from.
  static qsizetype StatementVerb(const QList<TSqlToken>& tokens, qsizetype from = 0);

private:
  bool ReadBatchEnd(TSqlToken& token);
  void ReadQuoted(TSqlToken& token, QChar close);

  QString FText;
  qsizetype FPos = 0;
  bool FLineStart = true;  // nothing but blanks since the last line break
};
