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
    BarPos
};

enum class NodeKind { Constant, Param, Data, Negate, Not, Binary, Call };

enum class BinaryOp { Add, Sub, Mul, Div, Gt, Lt, Ge, Le, Eq, Ne, And, Or };

struct Node {
    NodeKind kind = NodeKind::Constant;
    double value = 0;  // Constant
    int index = 0;  // Param: parameter index; Data: DataField; Binary: BinaryOp; Call: function id
    std::vector<int> args;  // argument nodes
    bool scalar = false;    // the same value on every bar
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
};

struct CompileError {
    int line = 0;      // 1-based, within the source
    int column = 0;    // 1-based
    std::string near;  // the offending text
    std::string message;
};

struct CompileResult {
    Program program;
    std::vector<CompileError> errors;  // empty on success
    bool ok() const { return errors.empty(); }
};

// Compiles formula source. paramNames are the formula's parameters, in order.
CompileResult compileFormula(const std::string& source, const std::vector<std::string>& paramNames);

// "[line L:C] Error at 'x': message"
std::string describe(const CompileError& e);

}  // namespace kvt::calc
