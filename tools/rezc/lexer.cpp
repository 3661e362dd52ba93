/*
 * Turns source text into tokens on demand, one per call, by walking pos_ forward through the whole
 * text held in memory. Peek scans a token into a one-token buffer and Next hands that buffer over.
 * Scan skips blanks and comments, then picks a scanner from the first character, with a second one
 * needed only to tell the two uses of a dollar sign apart. The scanners share pos_ and line_, and
 * a mistake leaves them as a CompileError, so no error token exists.
 */
#include "lexer.h"

#include <cctype>

#include "macroman.h"

namespace rezc {

std::string Describe(const Token& t) {
  switch (t.kind) {
    case Tok::End: return "end of file";
    case Tok::Ident: return "'" + t.text + "'";
    case Tok::Number: return "number " + std::to_string(t.number);
    case Tok::String: return "a string";
    case Tok::HexData: return "hex data";
    case Tok::Literal: return "literal '" + t.text + "'";
    case Tok::Punct: return "'" + t.text + "'";
  }
  return "?";
}

Lexer::Lexer(std::string text, std::string file) : text_(std::move(text)), file_(std::move(file)) {}

// Reports the line reached so far. Strings, hex data and literals cannot cross a line end, so for
// them this is also the line they began on.
void Lexer::Fail(const std::string& message) const { throw CompileError({file_, line_}, message); }

const Token& Lexer::Peek() {
  if (!peeked_) {
    next_ = Scan();
    // Set only after Scan returns, so a throw never leaves a stale token marked as ready.
    peeked_ = true;
  }
  return next_;
}

// Going through Peek gives one path for both cases, buffered or not. The token is moved out, so a
// reference obtained earlier from Peek no longer holds its text.
Token Lexer::Next() {
  Peek();
  peeked_ = false;
  return std::move(next_);
}

void Lexer::SkipSpaceAndComments() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == '\n') {
      ++line_, ++pos_;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++pos_;
    } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
      // A block comment may span many lines, so the error names the line where it opened, not the
      // last line of the file.
      int start = line_;
      pos_ += 2;
      for (;;) {
        if (pos_ + 1 >= text_.size()) throw CompileError({file_, start}, "unterminated comment");
        if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
          pos_ += 2;
          break;
        }
        // Newlines inside the comment must be counted here, or every later token would carry too
        // low a line number.
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
    } else {
      break;
    }
  }
}

Token Lexer::Scan() {
  SkipSpaceAndComments();
  Token t;
  // Taken after the skipping, so the token gets its own line and not that of the blanks before it.
  t.where = {file_, line_};
  // The default kind is End. pos_ stays put, so further calls keep returning End.
  if (pos_ >= text_.size()) return t;
  char c = text_[pos_];
  if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
    size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
    t.kind = Tok::Ident;
    for (size_t i = start; i < pos_; ++i) t.text += static_cast<char>(std::tolower(static_cast<unsigned char>(text_[i])));
    return t;
  }
  // A dollar sign directly before a double quote opens hex data; before anything else it is the
  // prefix of a hex number, as in $1F.
  if (std::isdigit(static_cast<unsigned char>(c)) || (c == '$' && pos_ + 1 < text_.size() && text_[pos_ + 1] != '"')) {
    Token n = ScanNumber();
    // The scanners below leave where unset, so Scan copies in the position it noted before calling
    // them.
    n.where = t.where;
    return n;
  }
  if (c == '$') {
    Token h = ScanHex();
    h.where = t.where;
    return h;
  }
  if (c == '"') {
    Token s = ScanString();
    s.where = t.where;
    return s;
  }
  if (c == '\'') {
    Token l = ScanLiteral();
    l.where = t.where;
    return l;
  }
  static const std::string_view kPunct = "{}(),;=+-*/:";
  if (kPunct.find(c) != std::string_view::npos) {
    ++pos_;
    t.kind = Tok::Punct;
    t.text = std::string(1, c);
    return t;
  }
  size_t p = pos_;
  auto cp = DecodeUtf8(text_, p);
  if (!cp) Fail("invalid UTF-8 in source");
  Fail("unexpected character " + DescribeCodePoint(*cp));
}

Token Lexer::ScanNumber() {
  size_t start = pos_;
  int base = 10;
  if (text_[pos_] == '$') {
    base = 16, ++pos_;
  } else if (text_[pos_] == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
    base = 16, pos_ += 2;
  }
  // Takes the whole run of letters, digits and underscores, so "12ab" is one bad number instead of
  // 12 followed by a name.
  size_t digitsStart = pos_;
  while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
  std::string word = text_.substr(start, pos_ - start);
  std::string digits = text_.substr(digitsStart, pos_ - digitsStart);
  // Happens when a prefix stands alone, such as "0x" or "$" before a space.
  if (digits.empty()) Fail("bad number '" + word + "'");
  uint64_t value = 0;
  for (char d : digits) {
    int v;
    if (std::isdigit(static_cast<unsigned char>(d))) {
      v = d - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(d))) {
      v = std::tolower(static_cast<unsigned char>(d)) - 'a' + 10;
    } else {
      Fail("bad number '" + word + "'");
    }
    value = value * base + v;
    // Checked after each digit: value is at most 32 bits before the next step, so multiplying by
    // 16 cannot overflow 64 bits, however long the number.
    if (value > 0xFFFFFFFFull) Fail("number '" + word + "' is too large (at most 32 bits)");
  }
  Token t;
  t.kind = Tok::Number;
  t.number = static_cast<int64_t>(value);
  t.text = word;
  return t;
}

// Converts one source character to exactly one output byte, so lengths of t.text count Mac OS
// Roman bytes: é takes two bytes in UTF-8 but adds one here. pos_ moves only on success.
void Lexer::AppendUtf8Char(std::string& out) {
  size_t p = pos_;
  auto cp = DecodeUtf8(text_, p);
  if (!cp) Fail("invalid UTF-8 in string");
  auto mac = MacRomanFromUnicode(*cp);
  if (!mac) Fail("character " + DescribeCodePoint(*cp) + " has no Mac OS Roman equivalent");
  out += static_cast<char>(*mac);
  pos_ = p;
}

Token Lexer::ScanString() {
  Token t;
  t.kind = Tok::String;
  int start = line_;
  ++pos_;
  for (;;) {
    if (pos_ >= text_.size() || text_[pos_] == '\n') throw CompileError({file_, start}, "unterminated string");
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      break;
    }
    if (c == '\\') {
      if (pos_ + 1 >= text_.size()) throw CompileError({file_, start}, "unterminated string");
      char e = text_[pos_ + 1];
      pos_ += 2;
      switch (e) {
        case '"': t.text += '"'; break;
        case '\\': t.text += '\\'; break;
        case '\'': t.text += '\''; break;
        case 't': t.text += '\t'; break;
        // Classic text ends lines with a carriage return.
        case 'n':
        case 'r': t.text += '\r'; break;
        case 'x': {
          if (pos_ + 2 > text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[pos_])) ||
              !std::isxdigit(static_cast<unsigned char>(text_[pos_ + 1])))
            Fail("\\x needs two hex digits");
          // The byte goes in as given, without character conversion, so \x8E stores 0x8E.
          t.text += static_cast<char>(std::stoi(text_.substr(pos_, 2), nullptr, 16));
          pos_ += 2;
          break;
        }
        default: Fail(std::string("unknown escape \\") + e);
      }
      continue;
    }
    AppendUtf8Char(t.text);
  }
  return t;
}

Token Lexer::ScanHex() {
  Token t;
  t.kind = Tok::HexData;
  int start = line_;
  pos_ += 2;  // $"
  // Holds the high digit of a half-read byte, or -1 between bytes. Blanks leave it alone, so they
  // may even split a pair: "1 F" gives 1 * 16 + 15 = 31.
  int pending = -1;
  for (;;) {
    if (pos_ >= text_.size() || text_[pos_] == '\n') throw CompileError({file_, start}, "unterminated hex string");
    char c = text_[pos_++];
    if (c == '"') break;
    if (c == ' ' || c == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) Fail(std::string("bad hex digit '") + c + "'");
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    if (pending < 0) {
      pending = v;
    } else {
      t.text += static_cast<char>(pending * 16 + v);
      pending = -1;
    }
  }
  if (pending >= 0) Fail("hex string has an odd number of digits");
  return t;
}

Token Lexer::ScanLiteral() {
  Token t;
  t.kind = Tok::Literal;
  ++pos_;
  for (;;) {
    if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("unterminated literal");
    if (text_[pos_] == '\'') {
      ++pos_;
      break;
    }
    // Only the quote and the backslash can be escaped here. Any other backslash is an ordinary
    // character, so '\n' yields two bytes, unlike in a string.
    if (text_[pos_] == '\\' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '\'' || text_[pos_ + 1] == '\\')) {
      t.text += text_[pos_ + 1];
      pos_ += 2;
      continue;
    }
    AppendUtf8Char(t.text);
  }
  if (t.text.empty() || t.text.size() > 4) Fail("literal '" + t.text + "' must have 1 to 4 characters");
  return t;
}

}  // namespace rezc
