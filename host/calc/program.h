#pragma once
// A compiled formula: nodes in evaluation order (every node's arguments come before it) and the
// output lines that name nodes. Immutable once compiled, so workers share it freely.

#include <string>
#include <vector>

namespace kvt::calc {

enum class DataField {
    Open,
    High,
    Low,
    Close,
    Vol,
    Amount,
    Date,
    Time,
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Weekday,
    BarPos,
    Opi,  // the bar's third further value (open interest, where the host fills it)
    // The account of a bar-by-bar job of a tradable formula (0 outside one).
    LongQuantity,
    ShortQuantity,
    LongEntry,
    ShortEntry,
    LongFloat,
    ShortFloat,
    TotalFloat,
    Capital,
    MarginInUse,
    AverageEntry,
    TotalQuantity
};
inline constexpr int dataFieldCount = static_cast<int>(DataField::TotalQuantity) + 1;
inline constexpr int accountFieldCount =
    static_cast<int>(DataField::TotalQuantity) - static_cast<int>(DataField::LongQuantity) + 1;
inline bool isAccountField(DataField f) {
    return f >= DataField::LongQuantity;
}

enum class NodeKind { Constant, Param, Data, Negate, Not, Binary, Call };

enum class BinaryOp { Add, Sub, Mul, Div, Gt, Lt, Ge, Le, Eq, Ne, And, Or };

struct Node {
    NodeKind kind = NodeKind::Constant;
    double value = 0;  // Constant
    int index = 0;  // Param: parameter index; Data: DataField; Binary: BinaryOp; Call: function id
    std::vector<int> args;  // argument nodes
    bool scalar = false;    // the same value on every bar
    // Depends on how many bars there are (ISLASTBAR, TOTALBARSCOUNT): a bar-by-bar step
    // computes it over all bars again.
    bool wholeEachStep = false;
};

struct OutputLine {
    std::string name;          // as written (upper case), or the line's position for unnamed lines
    int line = 0, column = 0;  // where the statement begins in the source, 1-based
    int node = 0;
    int orderCode = 0;  // 12 to 19 for an order line, else 0
};

struct Program {
    std::vector<Node> nodes;
    std::vector<OutputLine> lines;
    bool usesAccount = false;  // calls an account function
};

struct CompileError {
    int line = 0;      // 1-based, within the source
    int column = 0;    // 1-based
    std::string near;  // the offending text
    std::string message;
};

// What a formula holds that is accepted but does nothing here (a drawing statement), with where
// it stands.
struct CompileNotice {
    int line = 0, column = 0;  // 1-based, within the source
    std::string message;
};

struct CompileResult {
    Program program;
    std::vector<CompileError> errors;  // empty on success
    std::vector<CompileNotice> notices;
    bool ok() const { return errors.empty(); }
};

// Compiles formula source. paramNames are the formula's parameters, in order.
CompileResult compileFormula(const std::string& source, const std::vector<std::string>& paramNames);

// "[line L:C] Error at 'x': message"
std::string describe(const CompileError& e);

}  // namespace kvt::calc
