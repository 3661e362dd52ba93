// Tokens of the resource source language (see tools/README.md).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "diagnostics.h"

namespace rezc {

enum class Tok {
  End,
  Ident,     // text lower-cased: keywords and names are case-insensitive
  Number,    // number
  String,    // text: Mac OS Roman bytes (already converted from UTF-8)
  HexData,   // text: raw bytes of $"..."
  Literal,   // text: the 1..4 Mac OS Roman bytes of '....'
  Punct,     // text: one of { } ( ) , ; = + - * / :
};

struct Token {
  Tok kind = Tok::End;
  std::string text;
  int64_t number = 0;
  Location where;
  bool Is(std::string_view punct) const { return kind == Tok::Punct && text == punct; }
  bool IsWord(std::string_view word) const { return kind == Tok::Ident && text == word; }
};

std::string Describe(const Token& t);

class Lexer {
 public:
  Lexer(std::string text, std::string file);
  const Token& Peek();
  Token Next();

 private:
  Token Scan();
  [[noreturn]] void Fail(const std::string& message) const;
  void SkipSpaceAndComments();
  Token ScanNumber();
  Token ScanString();
  Token ScanHex();
  Token ScanLiteral();
  void AppendUtf8Char(std::string& out);

  std::string text_;
  std::string file_;
  size_t pos_ = 0;
  int line_ = 1;
  bool peeked_ = false;
  Token next_;
};

}  // namespace rezc
