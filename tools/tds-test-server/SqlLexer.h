#pragma once
// Splits T-SQL text into tokens: words, [bracketed] and "quoted" names,
// 'strings' and N'strings', numbers, 0x binary literals, @variables and
// punctuation. Comments are dropped.

#include <stdexcept>
#include <string>
#include <vector>

namespace tds {

struct Token {
  enum Kind { Word, QuotedName, String, NString, Number, Binary, Variable, Punct, End };
  Kind kind = End;
  std::string text;  // names and strings unescaped; words as written
  int line = 1;
  size_t pos = 0;  // offset of the token in the text

  bool is(const char* word) const;  // a bare word, case-insensitive
  bool isPunct(const char* p) const { return kind == Punct && text == p; }
  bool isName() const { return kind == Word || kind == QuotedName; }
};

// A batch that cannot be tokenised (an unclosed string or name).
struct LexError : std::runtime_error {
  int number;
  int line;
  LexError(int n, const std::string& msg, int l) : std::runtime_error(msg), number(n), line(l) {}
};

// The tokens end with kEndTokens End tokens, so that looking a few tokens
// ahead never runs off the vector; TokensEnd gives the index of the first.
constexpr size_t kEndTokens = 4;
std::vector<Token> Tokenize(const std::string& sql);
inline size_t TokensEnd(const std::vector<Token>& t) { return t.size() - kEndTokens; }

}  // namespace tds
