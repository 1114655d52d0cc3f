/*
 * Turns a T-SQL batch into a flat vector of tokens in one left-to-right pass, counting newlines so
 * that each token and each LexError carries its line. Whitespace and both kinds of comment are
 * skipped. Every other character starts exactly one token, and each token records its kind, its
 * text and its byte offset. The vector always ends with kEndTokens End tokens, so callers can look
 * a few tokens ahead without checking bounds.
 */
#include "SqlLexer.h"

#include <cctype>
#include <strings.h>

namespace tds {

// Only a Word token can match, so a bracketed or double-quoted name such as [select] is never
// taken for a keyword.
bool Token::is(const char* word) const { return kind == Word && strcasecmp(text.c_str(), word) == 0; }

namespace {
// Bytes 0x80 and above count as letters, so a name written in multibyte UTF-8 stays one word; a
// leading '#' also starts a word.
bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
bool IsWordChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80;
}
}  // namespace

std::vector<Token> Tokenize(const std::string& sql) {
  std::vector<Token> out;
  size_t i = 0, n = sql.size();
  int line = 1;
  // Reading past the end gives 0, which none of the character tests below accept, so lookahead
  // such as at(i + 1) needs no bounds check.
  auto at = [&](size_t k) -> unsigned char { return k < n ? static_cast<unsigned char>(sql[k]) : 0; };
  while (i < n) {
    unsigned char c = at(i);
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    // Stops at the newline without consuming it, so the newline branch above still counts the
    // line.
    if (c == '-' && at(i + 1) == '-') {
      while (i < n && sql[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && at(i + 1) == '*') {
      // Block comments nest in T-SQL.
      int depth = 0;
      do {
        if (at(i) == '/' && at(i + 1) == '*') {
          ++depth;
          i += 2;
        } else if (at(i) == '*' && at(i + 1) == '/') {
          --depth;
          i += 2;
        } else {
          if (at(i) == '\n') ++line;
          ++i;
        }
      } while (depth > 0 && i < n);
      if (depth > 0) throw LexError(113, "Missing end comment mark '*/'.", line);
      continue;
    }
    Token t;
    t.line = line;
    t.pos = i;
    // Reads up to the close character, taking a doubled close as one literal character ('it''s'
    // gives it's). On success it stores the unescaped text and moves i past the close; it returns
    // false if the input ends first. Newlines inside bump line, but t.line was already fixed at
    // the token's start.
    auto quoted = [&](char close, size_t start) {
      std::string v;
      size_t k = start;
      for (;;) {
        if (k >= n) return false;
        if (sql[k] == close) {
          if (at(k + 1) == static_cast<unsigned char>(close)) {
            v += close;
            k += 2;
            continue;
          }
          ++k;
          break;
        }
        if (sql[k] == '\n') ++line;
        v += sql[k++];
      }
      t.text = v;
      i = k;
      return true;
    };
    // Tested before the word case, so N followed by a quote is a Unicode string, not a word N.
    if ((c == 'N' || c == 'n') && at(i + 1) == '\'') {
      t.kind = Token::NString;
      if (!quoted('\'', i + 2))
        throw LexError(105, "Unclosed quotation mark after the character string '" + sql.substr(i + 2) + "'.", line);
    } else if (c == '\'') {
      t.kind = Token::String;
      if (!quoted('\'', i + 1))
        throw LexError(105, "Unclosed quotation mark after the character string '" + sql.substr(i + 1) + "'.", line);
    } else if (c == '[') {
      t.kind = Token::QuotedName;
      if (!quoted(']', i + 1))
        throw LexError(105, "Unclosed quotation mark after the character string '" + sql.substr(i + 1) + "'.", line);
    } else if (c == '"') {
      t.kind = Token::QuotedName;
      if (!quoted('"', i + 1))
        throw LexError(105, "Unclosed quotation mark after the character string '" + sql.substr(i + 1) + "'.", line);
    } else if (c == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
      // The text drops the 0x prefix; "0x" with no hex digits gives an empty Binary token.
      size_t k = i + 2;
      while (std::isxdigit(at(k))) ++k;
      t.kind = Token::Binary;
      t.text = sql.substr(i + 2, k - i - 2);
      i = k;
    } else if (std::isdigit(c) || (c == '.' && std::isdigit(at(i + 1)))) {
      // "1.5e+3" is read whole, but an exponent needs a digit after e or e+/e-, so in "1e" only
      // "1" is a number and "e" is lexed next as a word.
      size_t k = i;
      while (std::isdigit(at(k))) ++k;
      if (at(k) == '.') {
        ++k;
        while (std::isdigit(at(k))) ++k;
      }
      if ((at(k) == 'e' || at(k) == 'E') &&
          (std::isdigit(at(k + 1)) || ((at(k + 1) == '+' || at(k + 1) == '-') && std::isdigit(at(k + 2))))) {
        k += 2;
        while (std::isdigit(at(k))) ++k;
      }
      t.kind = Token::Number;
      t.text = sql.substr(i, k - i);
      i = k;
    } else if (c == '@') {
      size_t k = i + 1;
      // A second '@' is kept, so @@rowcount is one Variable token whose text includes both signs.
      if (at(k) == '@') ++k;
      while (IsWordChar(at(k))) ++k;
      t.kind = Token::Variable;
      t.text = sql.substr(i, k - i);
      i = k;
    } else if (IsWordStart(c)) {
      size_t k = i;
      while (IsWordChar(at(k))) ++k;
      t.kind = Token::Word;
      t.text = sql.substr(i, k - i);
      i = k;
    } else {
      // Two-character operators win over their first character; i advances by the chosen length, 1
      // or 2.
      static const char* two[] = {"<>", "!=", "<=", ">=", "!<", "!>", "+=", "-=", "*=", "/=", "::"};
      t.kind = Token::Punct;
      t.text = std::string(1, char(c));
      for (const char* p : two) {
        if (c == static_cast<unsigned char>(p[0]) && at(i + 1) == static_cast<unsigned char>(p[1])) {
          t.text = p;
          break;
        }
      }
      i += t.text.size();
    }
    out.push_back(std::move(t));
  }
  // The End tokens take the final line and the text length as their position.
  Token end;
  end.line = line;
  end.pos = n;
  for (size_t k = 0; k < kEndTokens; ++k) out.push_back(end);
  return out;
}

}  // namespace tds
