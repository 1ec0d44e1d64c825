#pragma once
// The scanner of the formula language: source text into tokens, with each token's line and column
// (columns count characters, not bytes) and, for a token it cannot read, what is wrong with it.

#include <cstddef>
#include <string>

namespace kvt::calc {

enum class Tok {
    Ident,
    Number,
    Colon,
    Assign,
    Comma,
    Semicolon,
    LParen,
    RParen,
    Plus,
    Minus,
    Star,
    Slash,
    Gt,
    Lt,
    Ge,
    Le,
    Eq,
    Ne,
    And,
    Or,
    Not,
    String,  // a text in quotes (an argument of a drawing statement); text holds it unquoted
    End,
    Error
};

struct Token {
    Tok type = Tok::End;
    std::string text;  // upper case for identifiers
    double number = 0;
    int line = 1, column = 1;
    const char* problem = nullptr;  // for an Error token: what is wrong
};

// The problem of an unclosed '{' comment; the compiler tells it apart by its address, so it is
// one object defined in scanner.cpp (equal literals of two files need not share an address).
extern const char unclosedComment[];

class Scanner {
public:
    // The source must outlive the scanner. A copy is cheap (a reference and three integers), so
    // the parser looks ahead on a copy.
    explicit Scanner(const std::string& src) : m_src(src) {}

    Token next();

private:
    static bool isIdentStart(char c);
    static bool isIdentPart(char c);
    char advance();
    bool match(char c);
    bool skipSpaceAndComments(Token& t);

    const std::string& m_src;
    std::size_t m_pos = 0;
    int m_line = 1, m_column = 1;
};

}  // namespace kvt::calc
