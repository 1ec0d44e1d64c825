// The scanner of the formula language.

#include "host/calc/scanner.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace kvt::calc {

// Turns formula source into tokens, one for each call of next(). A call first passes over blanks
// and comments, notes the line and column, then picks the token's kind from its first character.
// The read position, line and column carry over between calls and move together through advance(),
// so each call goes on where the last one stopped. Bad input comes back as an Error token with its
// problem text, and scanning can continue after it.
const char unclosedComment[] = "the comment is never closed with '}'";

Token Scanner::next() {
    Token t;
    if (!skipSpaceAndComments(t)) return t;
    t.line = m_line;
    t.column = m_column;
    // At the end of the source the token keeps its default type and empty text but has a position;
    // further calls give the same again.
    if (m_pos >= m_src.size()) return t;
    std::size_t start = m_pos;
    char c = advance();
    // Cuts the text from start to the current position, so call it only once the token's last
    // character is consumed. It changes t itself, which lets some branches ignore the result and
    // adjust t afterwards.
    auto make = [&](Tok type) {
        t.type = type;
        t.text = m_src.substr(start, m_pos - start);
        return t;
    };
    if (isIdentStart(c)) {
        while (m_pos < m_src.size() && isIdentPart(m_src[m_pos])) advance();
        make(Tok::Ident);
        // Upper-casing comes before the keyword tests, so "and", "And" and "AND" all give
        // Tok::And.
        for (char& ch : t.text)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (t.text == "AND")
            t.type = Tok::And;
        else if (t.text == "OR")
            t.type = Tok::Or;
        else if (t.text == "NOT")
            t.type = Tok::Not;
        return t;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && m_pos < m_src.size() &&
         std::isdigit(static_cast<unsigned char>(m_src[m_pos])))) {
        // Takes any run of digits and dots: "1.2.3" becomes one token, strtod stops after "1.2",
        // and the end check below reports the whole text as malformed.
        while (m_pos < m_src.size() &&
               (std::isdigit(static_cast<unsigned char>(m_src[m_pos])) || m_src[m_pos] == '.'))
            advance();
        if (m_pos < m_src.size() && (m_src[m_pos] == 'e' || m_src[m_pos] == 'E')) {
            std::size_t save = m_pos;
            advance();
            if (m_pos < m_src.size() && (m_src[m_pos] == '+' || m_src[m_pos] == '-')) advance();
            if (m_pos < m_src.size() && std::isdigit(static_cast<unsigned char>(m_src[m_pos]))) {
                while (m_pos < m_src.size() &&
                       std::isdigit(static_cast<unsigned char>(m_src[m_pos])))
                    advance();
            } else {
                // No digit follows the exponent, so the 'e' and its sign are given back: "2e+x"
                // yields 2, E, + and X. Subtracting bytes from the column works because both
                // characters are single-byte and on the same line.
                m_column -= static_cast<int>(m_pos - save);
                m_pos = save;
            }
        }
        make(Tok::Number);
        char* end = nullptr;
        t.number = std::strtod(t.text.c_str(), &end);
        if (end != t.text.c_str() + t.text.size()) {
            t.type = Tok::Error;
            t.problem = "malformed number";
        } else if (!std::isfinite(t.number)) {
            t.type = Tok::Error;
            t.problem = "the number is too large";
        }
        return t;
    }
    if (c == '\'' || c == '"') {
        while (m_pos < m_src.size() && m_src[m_pos] != c && m_src[m_pos] != '\n') advance();
        // A text can't span lines. The newline stays unread, so the next call resumes there.
        if (m_pos >= m_src.size() || m_src[m_pos] != c) {
            t.problem = "the text is never closed with its quote";
            return make(Tok::Error);
        }
        advance();
        make(Tok::String);
        t.text = t.text.substr(1, t.text.size() - 2);
        return t;
    }
    switch (c) {
        case ':':
            if (match('=')) return make(Tok::Assign);
            return make(Tok::Colon);
        case ',':
            return make(Tok::Comma);
        case ';':
            return make(Tok::Semicolon);
        case '(':
            return make(Tok::LParen);
        case ')':
            return make(Tok::RParen);
        case '+':
            return make(Tok::Plus);
        case '-':
            return make(Tok::Minus);
        case '*':
            return make(Tok::Star);
        case '/':
            return make(Tok::Slash);
        case '>':
            return make(match('=') ? Tok::Ge : Tok::Gt);
        case '<':
            if (match('=')) return make(Tok::Le);
            if (match('>')) return make(Tok::Ne);
            return make(Tok::Lt);
        case '=':
            // The result is ignored on purpose: "=" and "==" are the same comparison.
            match('=');
            return make(Tok::Eq);
        case '!':
            return make(match('=') ? Tok::Ne : Tok::Not);
        case '&':
            if (match('&')) return make(Tok::And);
            break;
        case '|':
            if (match('|')) return make(Tok::Or);
            break;
        default:
            break;
    }
    // Take a whole multi-byte character as the offending text.
    while (m_pos < m_src.size() && (static_cast<unsigned char>(m_src[m_pos]) & 0xC0) == 0x80)
        advance();
    // A lone '&' or '|' also ends here. The character is already consumed, so the next call moves
    // on.
    t.problem = "unexpected character";
    return make(Tok::Error);
}

// Bytes from 0x80 up count as letters, which keeps multi-byte names whole. The casts matter
// because isalpha is undefined for negative values.
bool Scanner::isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
           (static_cast<unsigned char>(c) & 0x80);
}
bool Scanner::isIdentPart(char c) {
    return isIdentStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

// The caller must have checked that a character is left.
char Scanner::advance() {
    char c = m_src[m_pos++];
    if (c == '\n') {
        ++m_line;
        m_column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++m_column;  // columns count characters, not bytes
    }
    return c;
}
bool Scanner::match(char c) {
    if (m_pos < m_src.size() && m_src[m_pos] == c) {
        advance();
        return true;
    }
    return false;
}
// Skips blanks and comments. False, with an Error token in t, when a '{' comment is never
// closed: it would otherwise swallow the rest of the formula without a word.
bool Scanner::skipSpaceAndComments(Token& t) {
    for (;;) {
        while (m_pos < m_src.size() && std::isspace(static_cast<unsigned char>(m_src[m_pos])))
            advance();
        if (m_pos + 1 < m_src.size() && m_src[m_pos] == '/' && m_src[m_pos + 1] == '/') {
            while (m_pos < m_src.size() && m_src[m_pos] != '\n') advance();
            continue;
        }
        if (m_pos < m_src.size() && m_src[m_pos] == '{') {
            // Kept so that the error points at the opening brace, not at the end of the source.
            // Braces don't nest: the first '}' closes the comment.
            int line = m_line, column = m_column;
            while (m_pos < m_src.size() && m_src[m_pos] != '}') advance();
            if (m_pos >= m_src.size()) {
                t.type = Tok::Error;
                t.text = "{";
                t.line = line;
                t.column = column;
                t.problem = unclosedComment;
                return false;
            }
            advance();
            continue;
        }
        return true;
    }
}

}  // namespace kvt::calc
