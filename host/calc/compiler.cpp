// Pratt parser of the formula language over the scanner's tokens, producing a Program directly.

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "core/platform/edit_distance.h"
#include "host/calc/functions.h"
#include "host/calc/program.h"
#include "host/calc/scanner.h"

namespace kvt::calc {
namespace {

// Listed from loosest to tightest, and the order is used in arithmetic: expression() compares
// levels and adds one to get the next tighter. Unary has no infix operator; it is what Factor plus
// one lands on, so the right operand of '*' is a single unary expression.
enum class Prec { None, Or, And, Compare, Term, Factor, Unary };

// What an operator token does before an operand.
enum class Prefix { None, Keep, Negate, Not };

// One row per operator token: its prefix use, and its infix use with that use's precedence.
// A token without a row is neither (it ends an expression).
struct OperatorRule {
    Tok token;
    Prefix prefix;
    std::optional<BinaryOp> infix;
    Prec precedence;  // of the infix use
};
constexpr OperatorRule operatorRules[] = {
    {Tok::Plus, Prefix::Keep, BinaryOp::Add, Prec::Term},
    {Tok::Minus, Prefix::Negate, BinaryOp::Sub, Prec::Term},
    {Tok::Star, Prefix::None, BinaryOp::Mul, Prec::Factor},
    {Tok::Slash, Prefix::None, BinaryOp::Div, Prec::Factor},
    {Tok::Gt, Prefix::None, BinaryOp::Gt, Prec::Compare},
    {Tok::Lt, Prefix::None, BinaryOp::Lt, Prec::Compare},
    {Tok::Ge, Prefix::None, BinaryOp::Ge, Prec::Compare},
    {Tok::Le, Prefix::None, BinaryOp::Le, Prec::Compare},
    {Tok::Eq, Prefix::None, BinaryOp::Eq, Prec::Compare},
    {Tok::Ne, Prefix::None, BinaryOp::Ne, Prec::Compare},
    {Tok::And, Prefix::None, BinaryOp::And, Prec::And},
    {Tok::Or, Prefix::None, BinaryOp::Or, Prec::Or},
    {Tok::Not, Prefix::Not, std::nullopt, Prec::None},
};

// Hands out references to static storage, so a caller may keep the rule while it advances to other
// tokens.
const OperatorRule& ruleOf(Tok t) {
    static constexpr OperatorRule none{Tok::End, Prefix::None, std::nullopt, Prec::None};
    for (const OperatorRule& r : operatorRules)
        if (r.token == t) return r;
    return none;
}

struct DataName {
    const char* name;
    DataField field;
};
// Long and short spellings share a field, so O and OPEN end up as the same node. isDataName()
// searches this table too, hence a name added here can no longer be given to a variable or an
// output line.
const DataName dataNames[] = {
    {"OPEN", DataField::Open},
    {"O", DataField::Open},
    {"HIGH", DataField::High},
    {"H", DataField::High},
    {"LOW", DataField::Low},
    {"L", DataField::Low},
    {"CLOSE", DataField::Close},
    {"C", DataField::Close},
    {"VOL", DataField::Vol},
    {"V", DataField::Vol},
    {"AMOUNT", DataField::Amount},
    {"DATE", DataField::Date},
    {"TIME", DataField::Time},
    {"YEAR", DataField::Year},
    {"MONTH", DataField::Month},
    {"DAY", DataField::Day},
    {"HOUR", DataField::Hour},
    {"MINUTE", DataField::Minute},
    {"WEEKDAY", DataField::Weekday},
    {"BARPOS", DataField::BarPos},
    {"AMO", DataField::Amount},
    {"OPI", DataField::Opi},
    // The account of a tradable formula's bar-by-bar job.
    {"LONGQTY", DataField::LongQuantity},
    {"SHORTQTY", DataField::ShortQuantity},
    {"LONGENTRY", DataField::LongEntry},
    {"SHORTENTRY", DataField::ShortEntry},
    {"LONGFLOAT", DataField::LongFloat},
    {"SHORTFLOAT", DataField::ShortFloat},
    {"FLOATPROFIT", DataField::TotalFloat},
    {"CAPITAL", DataField::Capital},
    {"MARGINUSED", DataField::MarginInUse},
    {"AVGENTRY", DataField::AverageEntry},
    {"TOTALQTY", DataField::TotalQuantity},
};

// Functions of other terminals' languages whose value at a bar depends on later bars: a result
// would change as bars arrive, so they are refused by name.
const char* const laterBarFunctions[] = {"ZIG",        "PEAK",    "PEAKBARS",      "TROUGH",
                                         "TROUGHBARS", "BACKSET", "REFX",          "REFXV",
                                         "BARSNEXT",   "XMA",     "CURRBARSCOUNT", "ZIGA"};

bool looksAtLaterBars(const std::string& name) {
    for (const char* f : laterBarFunctions)
        if (name == f) return true;
    return false;
}

// Drawing statements: accepted with their arguments checked, computed, and drawn by nobody (the
// library has no chart).
struct DrawingStatement {
    const char* name;
    // Both bounds are inclusive. 99 marks an open upper end, which argumentCountMessage() words as
    // "at least".
    int minArgs, maxArgs;
};
const DrawingStatement drawingStatements[] = {
    {"STICKLINE", 5, 5},      {"DRAWTEXT", 3, 3},      {"DRAWICON", 3, 3},
    {"DRAWLINE", 5, 5},       {"PARTLINE", 2, 99},     {"DRAWKLINE", 4, 4},
    {"DRAWNUMBER", 3, 3},     {"DRAWBAND", 4, 4},      {"POLYLINE", 2, 2},
    {"PLOYLINE", 2, 2},       {"VERTLINE", 1, 2},      {"DRAWTEXT_FIX", 5, 5},
    {"DRAWNUMBER_FIX", 5, 6}, {"DRAWSL", 6, 6},        {"FILLRGN", 3, 99},
    {"DRAWGBK", 1, 6},        {"DRAWBMP", 3, 3},       {"DRAWTEXTABS", 3, 3},
    {"DRAWRECTREL", 5, 5},    {"DRAWCOLORLINE", 4, 4}, {"DRAWCOLORKLINE", 3, 3},
    {"DRAWFLAGTEXT", 3, 4},   {"DRAWTEXT_SIDE", 3, 4}, {"DRAWRECT", 5, 7},
};

const DrawingStatement* findDrawing(const std::string& name) {
    for (const DrawingStatement& d : drawingStatements)
        if (name == d.name) return &d;
    return nullptr;
}

// Functions whose value depends on how many bars there are.
bool dependsOnBarCount(const std::string& name) {
    return name == "ISLASTBAR" || name == "TOTALBARSCOUNT";
}

// Codes must not be zero, because statement() and OutputLine use 0 for a line without an order
// attribute.
struct OrderAttribute {
    const char* name;
    int code;
};
const OrderAttribute orderAttributes[] = {
    {"OPENLONG", 12},    {"CLOSELONG", 13},    {"OPENSHORT", 14},    {"CLOSESHORT", 15},
    {"REVERSELONG", 16}, {"REVERSESHORT", 17}, {"CLOSELONGMID", 18}, {"CLOSESHORTMID", 19},
};

// The last two tests accept by prefix, whatever follows: COLORRED and LINETHICK2 pass without
// having their endings examined.
bool isDrawingAttribute(const std::string& a) {
    static const char* plain[] = {"NODRAW",  "COLORSTICK", "STICK",     "VOLSTICK", "LINESTICK",
                                  "DOTLINE", "CROSSDOT",   "CIRCLEDOT", "POINTDOT", "DRAWABOVE",
                                  "NOTEXT",  "NOTITLE",    "NOFRAME",   "DASHLINE"};
    for (const char* p : plain)
        if (a == p) return true;
    return a.rfind("COLOR", 0) == 0 || a.rfind("LINETHICK", 0) == 0;
}

// Compiles in one pass without a separate syntax tree: each parsing function returns the index of
// a node in the program, and add() is the one place where nodes are made. m_current is the token
// not yet taken, m_previous the last one taken; a further look ahead uses a copy of the scanner.
// An error sets m_panic, which silences further messages until run() starts the next statement. An
// object serves one formula, since run() moves the result out.
class Compiler {
public:
    Compiler(const std::string& src, const std::vector<std::string>& params) : m_scanner(src) {
        // The position in params becomes the index stored in Param nodes, so the evaluator's
        // parameter values must come in the same order. Names are put in upper case to match the
        // spelling used by the other name tables.
        for (std::size_t i = 0; i < params.size(); ++i) {
            std::string upper = params[i];
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            m_params[upper] = static_cast<int>(i);
        }
    }

    CompileResult run() {
        advance();
        while (m_current.type != Tok::End) {
            // Clearing the flag for each statement lets one run report faults in several
            // statements, normally one for each.
            m_panic = false;
            if (match(Tok::Semicolon)) continue;  // an empty statement
            long before = m_consumed;
            statement();
            if (m_panic) synchronise();
            // A statement that fails on its first token consumes nothing, and synchronising
            // stops at once after the previous ';': step over the token, or this never ends.
            if (m_consumed == before) advance();
        }
        // A formula of variables and drawings alone compiles without a fault but yields nothing to
        // show, so it is refused. With other errors present the message is left out, as the lines
        // may be missing because of them.
        if (m_result.errors.empty() && m_result.program.lines.empty())
            error(m_current, "the formula has no output line");
        return std::move(m_result);
    }

private:
    void advance() {
        m_previous = m_current;
        ++m_consumed;
        // Scanner errors are reported and skipped here, so the parsing functions never meet an
        // Error token as m_current.
        for (;;) {
            m_current = m_scanner.next();
            if (m_current.type != Tok::Error) break;
            // An unclosed comment hides the rest of the formula, so it is told even when an
            // earlier error of the same statement silenced the others.
            if (m_current.problem == unclosedComment) m_panic = false;
            error(m_current, m_current.problem ? m_current.problem : "unexpected character");
        }
    }
    bool check(Tok t) const { return m_current.type == t; }
    bool match(Tok t) {
        if (!check(t)) return false;
        advance();
        return true;
    }
    // On a mismatch nothing is consumed; the unexpected token stays in place for synchronise() to
    // skip.
    void expect(Tok t, const std::string& message) {
        if (check(t))
            advance();
        else
            error(m_current, message);
    }

    void error(const Token& at, const std::string& message) {
        // After a first fault the parser's position is unreliable, and further messages in the
        // same statement would mostly be consequences of it.
        if (m_panic) return;
        m_panic = true;
        CompileError e;
        e.line = at.line;
        e.column = at.column;
        e.near = at.type == Tok::End ? "end of formula" : at.text;
        e.message = message;
        m_result.errors.push_back(e);
    }

    void synchronise() {
        while (!check(Tok::End)) {
            // Tests the token already taken, not the next one, so that on return m_current is the
            // first token of the following statement.
            if (m_previous.type == Tok::Semicolon) return;
            advance();
        }
    }

    void statement() {
        // NAME: expr  |  NAME := expr  |  expr
        const Token start = m_current;
        std::optional<Token> name;
        bool isVariable = false;
        if (check(Tok::Ident)) {
            Token ident = m_current;
            // Telling "NAME:" and "NAME:=" from an expression that begins with a name takes a
            // second token, while m_current holds only one. Reading it from a copy leaves the real
            // scanner where it was if this is no definition.
            Scanner lookahead = m_scanner;  // cheap: a reference and three integers
            Token after = lookahead.next();
            if (after.type == Tok::Colon || after.type == Tok::Assign) {
                advance();
                advance();
                name = ident;
                isVariable = after.type == Tok::Assign;
            }
        }
        if (check(Tok::Ident) && findDrawing(m_current.text)) {
            Scanner lookahead = m_scanner;
            // Only a following '(' makes it a drawing statement, so a variable may still bear one
            // of these names.
            if (lookahead.next().type == Tok::LParen) {
                drawing();
                return;
            }
        }
        int node = expression(Prec::Or);
        int orderCode = 0;
        while (!m_panic && match(Tok::Comma)) {
            if (!check(Tok::Ident)) {
                error(m_current, "expected a drawing or order attribute");
                break;
            }
            // A reference into m_current, valid as the attribute's text only until the advance()
            // at the end of the loop body.
            const std::string& a = m_current.text;
            bool known = false;
            for (const OrderAttribute& o : orderAttributes) {
                if (a == o.name) {
                    if (orderCode) error(m_current, "a line takes one order attribute");
                    orderCode = o.code;
                    known = true;
                }
            }
            if (!known && !isDrawingAttribute(a)) error(m_current, unknownAttribute(a));
            advance();
        }
        // The name is recorded only after this point, so a statement in error defines nothing and
        // a definition cannot refer to itself: A := A + 1 reports A as an unknown name unless it
        // is a parameter.
        if (!statementEnd()) return;
        if (name) {
            // Names are defined once, and cannot take over a parameter, a field, a function or a
            // reserved word. Without this, primary() would prefer the new meaning over the
            // built-in one in later statements.
            if (m_names.count(name->text) || m_params.count(name->text) || isDataName(name->text) ||
                findFunction(name->text)) {
                error(*name, "the name is already used");
                return;
            }
            // The name simply stands for the node index; using it later creates no node and
            // computes nothing again.
            m_names[name->text] = node;
        }
        if (isVariable) {
            if (orderCode) error(*name, "an order attribute needs an output line, not a variable");
            return;
        }
        if (m_result.program.lines.size() >= 100) {
            error(name ? *name : m_previous, "a formula has at most 100 output lines");
            return;
        }
        OutputLine line;
        // An unnamed line is called by its position among the output lines, variables not counted:
        // after two output lines the next unnamed one is "3".
        line.name = name ? name->text : std::to_string(m_result.program.lines.size() + 1);
        // The position of the statement's first token, name included; the catalogue loader uses it
        // to place messages about this line in the file.
        line.line = start.line;
        line.column = start.column;
        line.node = node;
        line.orderCode = orderCode;
        m_result.program.lines.push_back(line);
    }

    // Takes the ';' that ends a statement (or finds the end of the text); false when the statement
    // is in error.
    bool statementEnd() {
        // The last statement may end with the text instead of ';'.
        if (!m_panic && !check(Tok::Semicolon) && !check(Tok::End)) {
            error(m_current, "expected ';' after the statement, not '" + m_current.text + "'");
            return false;
        }
        // Runs after an error too: if the parser stopped right at the ';', taking it lets
        // synchronise() return at once instead of skipping the next statement.
        match(Tok::Semicolon);
        return !m_panic;
    }

    // A drawing statement: its arguments are compiled (texts in quotes and colour words are
    // accepted among them), its drawing attributes read, and it makes no output line.
    void drawing() {
        // Copied because advance() overwrites m_current, while the name is needed for the messages
        // further down. The caller has already found it in the table, so d is not null.
        const Token name = m_current;
        const DrawingStatement* d = findDrawing(name.text);
        advance();
        expect(Tok::LParen, "expected '('");
        int count = 0;
        if (!check(Tok::RParen)) {
            do {
                ++count;
                drawingArgument();
            } while (!m_panic && match(Tok::Comma));
        }
        expect(Tok::RParen, "expected ')' after the arguments of " + name.text);
        if (m_panic) return;
        // Counted only once the closing parenthesis is found, so that a broken argument list is
        // not also reported as a wrong number of arguments.
        if (count < d->minArgs || count > d->maxArgs) {
            error(name, argumentCountMessage(name.text, d->minArgs, d->maxArgs));
            return;
        }
        while (!m_panic && match(Tok::Comma)) {
            if (!check(Tok::Ident) || !isDrawingAttribute(m_current.text)) {
                error(m_current, "a drawing statement takes drawing attributes only");
                break;
            }
            advance();
        }
        if (!statementEnd()) return;
        m_result.notices.push_back(
            {name.line, name.column,
             name.text + " is not drawn: the formula library draws no chart"});
    }

    void drawingArgument() {
        if (match(Tok::String)) return;
        // A colour word is taken without making a node. If the formula has defined a variable of
        // that name, the variable wins and the word is parsed as an expression.
        if (check(Tok::Ident) && m_current.text.rfind("COLOR", 0) == 0 &&
            !m_names.count(m_current.text)) {
            advance();
            return;
        }
        // RGB with parentheses is handled here and not through call(), so outside a drawing
        // argument it gets no special treatment. The component nodes are made, which checks their
        // names, but their indexes are dropped.
        if (check(Tok::Ident) && m_current.text == "RGB") {
            Scanner lookahead = m_scanner;
            if (lookahead.next().type == Tok::LParen) {
                advance();
                advance();
                do {
                    expression(Prec::Or);
                } while (!m_panic && match(Tok::Comma));
                expect(Tok::RParen, "expected ')' after the arguments of RGB");
                return;
            }
        }
        expression(Prec::Or);
    }

    static std::string argumentCountMessage(const std::string& name, int min, int max) {
        if (min == max) return name + " takes " + std::to_string(min) + " argument(s)";
        if (max >= 99) return name + " takes at least " + std::to_string(min) + " arguments";
        return name + " takes " + std::to_string(min) + " to " + std::to_string(max) + " arguments";
    }

    // The known name nearest to name (functions, price fields, the formula's own names), or "".
    std::string nearest(const std::string& name, bool functions) const {
        // The candidates follow the place where the name stood: before '(' functions and drawing
        // statements, otherwise fields, the formula's own names, parameters and functions that
        // take no arguments, which may be written bare.
        std::vector<std::string> known;
        if (functions) {
            for (const FunctionInfo& f : allFunctions()) known.emplace_back(f.name);
            for (const DrawingStatement& d : drawingStatements) known.emplace_back(d.name);
        } else {
            for (const DataName& d : dataNames) known.emplace_back(d.name);
            for (const auto& [n, node] : m_names) known.push_back(n);
            for (const auto& [n, index] : m_params) known.push_back(n);
            for (const FunctionInfo& f : allFunctions())
                if (f.maxArgs == 0) known.emplace_back(f.name);
        }
        std::string best;
        if (name.size() < 3) return best;  // too short for a guess to mean anything
        // The number of edits allowed grows with the length: one for three letters, two for four
        // to six, three beyond. CLOSS, with five letters, may differ by two and finds CLOSE at
        // distance one.
        std::size_t bestDistance = name.size() <= 3 ? 1 : name.size() <= 6 ? 2 : 3;
        for (const std::string& k : known) {
            // One- and two-letter names such as C lie within a few edits of many words and would
            // make poor suggestions for longer ones.
            if (k.size() < 3 && name.size() > 3) continue;
            std::size_t d = editDistance(name, k);
            // The first candidate may lie exactly at the limit; after that only a strictly nearer
            // one replaces it, so among equals the earlier in the list wins.
            if (d <= bestDistance && (best.empty() || d < bestDistance)) {
                best = k;
                bestDistance = d;
            }
        }
        return best;
    }
    std::string withSuggestion(std::string message, const std::string& name, bool functions) const {
        std::string near = nearest(name, functions);
        if (!near.empty()) message += "; did you mean " + near + "?";
        return message;
    }
    static std::string unknownAttribute(const std::string& a) {
        std::string best;
        // With the strict comparison below, a suggestion may be at most two edits away.
        std::size_t bestDistance = 3;
        static const char* known[] = {
            "OPENLONG",     "CLOSELONG",    "OPENSHORT",     "CLOSESHORT", "REVERSELONG",
            "REVERSESHORT", "CLOSELONGMID", "CLOSESHORTMID", "NODRAW",     "COLORSTICK",
            "STICK",        "VOLSTICK",     "LINESTICK",     "DOTLINE",    "DASHLINE",
            "CROSSDOT",     "CIRCLEDOT",    "POINTDOT",      "DRAWABOVE",  "NOTEXT",
            "NOTITLE",      "NOFRAME",      "LINETHICK"};
        for (const char* k : known) {
            std::size_t d = editDistance(a, k);
            if (d < bestDistance) best = k, bestDistance = d;
        }
        std::string message = "unknown attribute";
        if (!best.empty()) message += "; did you mean " + best + "?";
        return message;
    }

    // Counts the parser's recursion, so that deeply nested input is an error, not a stack overflow.
    class Nesting {
    public:
        // Counts up on construction and down on destruction, so every early return of expression()
        // and unary() restores the depth.
        explicit Nesting(Compiler& c) : m_c(c) { ++m_c.m_depth; }
        ~Nesting() { --m_c.m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        bool tooDeep() const { return m_c.m_depth > maxNesting; }

    private:
        Compiler& m_c;
    };
    // expression() and unary() each count, so a pair of parentheses costs two levels. Innermost of
    // 99 nested pairs, unary() stands at depth 200 and is accepted; the hundredth pair brings
    // expression() to 201 and is refused.
    static constexpr int maxNesting = 200;

    // Parses operators of at least precedence min (all are left-associative).
    int expression(Prec min) {
        Nesting nesting(*this);
        if (nesting.tooDeep()) {
            error(m_current, "the expression is nested too deeply");
            return noNode;
        }
        int left = unary();
        for (;;) {
            const OperatorRule& rule = ruleOf(m_current.type);
            // Leaves the operator untaken when it binds more loosely than min, so that the calling
            // level can use it. Stopping on m_panic keeps the loop from building on a broken
            // operand.
            if (!rule.infix || rule.precedence < min || m_panic) return left;
            advance();
            // Asking for one level tighter makes equal operators group to the left: in A-B-C the
            // right side takes only B and the loop then subtracts C from A-B. In A+B*C the right
            // side may take '*', so it becomes B*C.
            int right = expression(static_cast<Prec>(static_cast<int>(rule.precedence) + 1));
            Node n;
            n.kind = NodeKind::Binary;
            n.index = static_cast<int>(*rule.infix);
            n.args = {left, right};
            left = add(std::move(n));
        }
    }

    int unary() {
        Nesting nesting(*this);
        if (nesting.tooDeep()) {
            error(m_current, "the expression is nested too deeply");
            return noNode;
        }
        Prefix prefix = ruleOf(m_current.type).prefix;
        if (prefix == Prefix::None) return primary();
        advance();
        // The operand is a unary expression, not a full one, so a prefix binds tighter than any
        // infix operator: NOT A>B means (NOT A)>B, and -A*B means (-A)*B. Calling itself allows
        // chains such as NOT NOT A.
        int operand = unary();
        switch (prefix) {
            case Prefix::Negate:
                return addUnary(NodeKind::Negate, operand);
            case Prefix::Not:
                return addUnary(NodeKind::Not, operand);
            default:
                // A leading '+' makes no node; +A is the node of A itself.
                return operand;
        }
    }

    int primary() {
        if (match(Tok::Number)) {
            Node n;
            n.kind = NodeKind::Constant;
            n.value = m_previous.number;
            return add(std::move(n));
        }
        if (match(Tok::LParen)) {
            int inner = expression(Prec::Or);
            expect(Tok::RParen, "expected ')'");
            return inner;
        }
        if (match(Tok::Ident)) {
            // A copy, since m_previous is overwritten as soon as call() goes past the parenthesis.
            Token name = m_previous;
            // A name followed by '(' is looked up only as a function, even if a parameter has the
            // same name. Without it the order is the formula's own names, parameters, fields, then
            // functions without arguments; the first match wins, so a parameter hides a field of
            // the same name.
            if (check(Tok::LParen)) return call(name);
            if (auto it = m_names.find(name.text); it != m_names.end()) return it->second;
            if (auto it = m_params.find(name.text); it != m_params.end()) {
                Node n;
                n.kind = NodeKind::Param;
                n.index = it->second;
                return add(std::move(n));
            }
            for (const DataName& d : dataNames)
                if (name.text == d.name) return dataNode(d.field);
            if (const FunctionInfo* f = findFunction(name.text)) {
                if (f->maxArgs == 0) return callNode(*f, name, {});
                error(name, name.text + " needs its arguments in parentheses");
            } else if (looksAtLaterBars(name.text)) {
                error(name, laterBarsMessage(name.text));
            } else {
                error(name, withSuggestion("unknown name", name.text, false));
            }
            return noNode;
        }
        if (check(Tok::String))
            error(m_current, "a text in quotes is only an argument of a drawing statement");
        else
            error(m_current, "expected an expression");
        return noNode;
    }

    static std::string laterBarsMessage(const std::string& name) {
        return name +
               " looks at later bars and cannot be evaluated: its value at a bar would change as "
               "bars arrive";
    }

    // Called with the name already taken and m_current at the '('.
    int call(const Token& name) {
        const FunctionInfo* f = findFunction(name.text);
        if (!f) {
            if (looksAtLaterBars(name.text))
                error(name, laterBarsMessage(name.text));
            else if (findDrawing(name.text))
                error(name, name.text + " is a drawing statement of its own, not a value");
            else
                error(name, withSuggestion("unknown function", name.text, true));
            return noNode;
        }
        expect(Tok::LParen, "expected '('");
        std::vector<int> args;
        if (!check(Tok::RParen)) {
            do {
                args.push_back(expression(Prec::Or));
            } while (!m_panic && match(Tok::Comma));
        }
        expect(Tok::RParen, "expected ')' after the arguments of " + name.text);
        // After an error args may hold noNode entries, and their count means nothing.
        if (m_panic) return noNode;
        int count = static_cast<int>(args.size());
        if (count < f->minArgs || count > f->maxArgs) {
            error(name, argumentCountMessage(name.text, f->minArgs, f->maxArgs));
            return noNode;
        }
        // SAR follows the bars' highs and lows besides its arguments.
        if (name.text == "SAR") {
            // Added after the count check, so the user writes only the function's own arguments
            // and the node has two more than the function table allows. The evaluator finds them
            // by position: high first, then low, behind the written ones.
            args.push_back(dataNode(DataField::High));
            args.push_back(dataNode(DataField::Low));
        }
        return callNode(*f, name, std::move(args));
    }

    int callNode(const FunctionInfo& f, const Token& name, std::vector<int> args) {
        Node n;
        n.kind = NodeKind::Call;
        n.index = functionId(f);
        n.args = std::move(args);
        n.wholeEachStep = dependsOnBarCount(name.text);
        return add(std::move(n));
    }

    int dataNode(DataField field) {
        // Set as soon as an account field is read anywhere, even in a variable that no output line
        // uses. The catalogue loader refuses such a program unless the formula is tradable.
        if (isAccountField(field)) m_result.program.usesAccount = true;
        Node n;
        n.kind = NodeKind::Data;
        n.index = static_cast<int>(field);
        return add(std::move(n));
    }

    int addUnary(NodeKind kind, int arg) {
        Node n;
        n.kind = kind;
        n.args = {arg};
        return add(std::move(n));
    }

    // Adds a node, or returns the equal node already made: a formula that writes the same
    // expression twice (CROSS(A,B) for an entry and an exit) computes it once. After an error
    // an operand may be missing (noNode); then no node is made and the statement is dropped.
    int add(Node n) {
        auto& nodes = m_result.program.nodes;
        if (m_panic) return noNode;
        // Operands must already be in the list, so a node's arguments always have smaller indexes
        // than the node, and one pass from front to back meets each operand before its user.
        for (int a : n.args)
            if (a < 0 || static_cast<std::size_t>(a) >= nodes.size()) return noNode;
        // The number is part of the key only for constants; other kinds put 0 there, so two equal
        // parts compare equal. scalar is left out because it is derived below from the kind, the
        // index and the arguments.
        NodeKey key{n.kind, n.index, n.args, n.kind == NodeKind::Constant ? n.value : 0.0};
        if (auto it = m_nodeIndex.find(key); it != m_nodeIndex.end()) return it->second;
        // scalar marks a value that is the same on every bar. With a parameter N, N*2 is scalar
        // because both operands are, while C*2 is not because C is bar data.
        switch (n.kind) {
            case NodeKind::Constant:
            case NodeKind::Param:
                n.scalar = true;
                break;
            case NodeKind::Data:
                n.scalar = false;
                break;
            case NodeKind::Call:
                // A function that is not pointwise is never scalar, even when all its arguments
                // are constants; a pointwise one follows its arguments like an operator.
                if (!functionAt(n.index).pointwise) {
                    n.scalar = false;
                    break;
                }
                [[fallthrough]];
            default: {
                n.scalar = true;
                for (int a : n.args)
                    n.scalar = n.scalar && nodes[static_cast<std::size_t>(a)].scalar;
            }
        }
        // The mark spreads upwards: an expression containing ISLASTBAR carries it at each level
        // above, including through a variable that stands for such a node.
        for (int a : n.args)
            n.wholeEachStep = n.wholeEachStep || nodes[static_cast<std::size_t>(a)].wholeEachStep;
        nodes.push_back(std::move(n));
        int k = static_cast<int>(nodes.size()) - 1;
        // The key received its own copy of the arguments before n was moved into the list, so it
        // is still complete here.
        m_nodeIndex.emplace(std::move(key), k);
        return k;
    }

    static bool isDataName(const std::string& s) {
        for (const DataName& d : dataNames)
            if (s == d.name) return true;
        // Order attributes and the operator words are no data, but they are reserved along with
        // the fields so that a formula cannot define a name that reads as one of them.
        for (const OrderAttribute& o : orderAttributes)
            if (s == o.name) return true;
        return s == "AND" || s == "OR" || s == "NOT";
    }

    using NodeKey = std::tuple<NodeKind, int, std::vector<int>, double>;
    // Negative, so that add() recognises it as a missing operand and makes no node above it.
    static constexpr int noNode = -1;

    Scanner m_scanner;
    Token m_current, m_previous;
    long m_consumed = 0;  // tokens taken so far
    int m_depth = 0;      // current recursion of expression() and unary()
    bool m_panic = false;
    // Lives for the whole formula, not one statement, so equal expressions in different lines and
    // variables share a node.
    std::map<NodeKey, int> m_nodeIndex;
    CompileResult m_result;
    std::map<std::string, int> m_names;   // variables and named output lines → node
    std::map<std::string, int> m_params;  // parameter → index
};

}  // namespace

// The scanner refers to source instead of copying it, so the text has to outlive the Compiler;
// here the temporary ends within the call. Faults in the formula come back in the result's errors.
CompileResult compileFormula(const std::string& source,
                             const std::vector<std::string>& paramNames) {
    return Compiler(source, paramNames).run();
}

std::string describe(const CompileError& e) {
    return "[line " + std::to_string(e.line) + ":" + std::to_string(e.column) + "] Error at '" +
           e.near + "': " + e.message;
}

}  // namespace kvt::calc
