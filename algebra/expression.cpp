/*
 * Compiles a band algebra expression into a postfix Instruction program. tokenize_expression
 * splits the text into word tokens and single operator bytes, then rejoins two-character
 * comparisons. compile_expression runs a shunting-yard pass over those tokens and gives each
 * distinct band a slot. check_program then replays the program's stack effect and refuses programs
 * that underflow, exceed kAlgebraStackDepth, or do not leave exactly one value. Number parsing is
 * pinned to the C locale, so a decimal point reads the same in any host process.
 */
#include "algebra/expression.hpp"

#include <cerrno>
#include <cstdlib>
#include <locale.h>

#include <cstring>
#include <stdexcept>

#include "kernels/algebra_math.hpp"

namespace tlx {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The '\0' test is needed because strchr would otherwise match the string's terminator.
bool is_operator_byte(char c) { return c != '\0' && std::strchr("!()*+,-/<=>", c) != nullptr; }

// Binding strength of an operator token, as in C: * / over + - over the
// relational operators over == !=. Zero for anything that is not an operator.
struct OperatorToken {
    const char* text;
    int precedence;
    std::int32_t op;
};
constexpr OperatorToken kOperators[] = {
    {"*", 4, OP_MUL}, {"/", 4, OP_DIV}, {"+", 3, OP_ADD}, {"-", 3, OP_SUB},
    {">", 2, OP_GT},  {"<", 2, OP_LT},  {">=", 2, OP_GE}, {"<=", 2, OP_LE},
    {"==", 1, OP_EQ}, {"!=", 1, OP_NE},
};

const OperatorToken* find_operator(const std::string& token) {
    for (const auto& o : kOperators)
        if (token == o.text) return &o;
    return nullptr;
}

const char* op_name(std::int32_t op) {
    // names is indexed by op code, so its order must follow the OP_* numbering up to OP_MAX.
    static const char* const names[] = {"+",  "-",  "*",  "/",   "band", "constant", ">",
                                        "<",  ">=", "<=", "==",  "!=",   "and",      "or",
                                        "not", "select", "between", "clamp", "min", "max"};
    // Codes outside 0..OP_MAX print as "?".
    return op >= 0 && op <= OP_MAX ? names[op] : "?";
}

// std::stof in the C locale, whatever locale the embedding process set.
float to_float(const std::string& text) {
    // The locale is created once, on the first call, and kept for the life of the process.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const char* begin = text.c_str();
    char* end = nullptr;
    // errno is cleared first, so that ERANGE can only come from this strtof_l call, and restored
    // afterwards, so the caller's errno is unchanged.
    const int saved = errno;
    errno = 0;
    const float v = strtof_l(begin, &end, c_locale);
    const int err = errno;
    errno = saved;
    // Only a failure to consume any character is refused; trailing text is ignored, so "1.5x"
    // reads as 1.5.
    if (end == begin) throw std::invalid_argument("stof");
    if (err == ERANGE) throw std::out_of_range("stof");
    return v;
}

// The part after 'B' goes to std::stoi, so "B12" becomes band 11 and "B0" becomes -1, which
// check_bands later refuses.
bool is_band_reference(const std::string& t) { return t.size() >= 2 && t[0] == 'B' && is_digit(t[1]); }

bool is_literal(const std::string& t) { return !t.empty() && (is_digit(t[0]) || t[0] == '.'); }

}  // namespace

std::vector<std::string> tokenize_expression(const std::string& expression) {
    std::vector<std::string> raw;
    std::string current;
    // A moved-from string has unspecified contents, hence the clear() before reuse.
    auto flush = [&] {
        if (!current.empty()) raw.push_back(std::move(current));
        current.clear();
    };
    for (char c : expression) {
        if (is_blank(c)) {
            flush();
        } else if (is_operator_byte(c)) {
            flush();
            // Each operator byte is its own token, so "B1>=2" splits as B1, >, =, 2 before
            // merging.
            raw.emplace_back(1, c);
        } else {
            current += c;
        }
    }
    flush();

    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (i + 1 < raw.size()) {
            // Blanks were dropped in the first pass, so "B1 > = 2" also merges into ">=".
            const std::string pair = raw[i] + raw[i + 1];
            if (pair == ">=" || pair == "<=" || pair == "==" || pair == "!=") {
                tokens.push_back(pair);
                ++i;
                continue;
            }
        }
        tokens.push_back(raw[i]);
    }
    return tokens;
}

std::vector<Instruction> compile_expression(const std::string& expression,
                                            std::vector<std::int32_t>& bands) {
    std::vector<Instruction> program;
    std::vector<const OperatorToken*> stack;  // nullptr stands for "("
    // Operator instructions carry no constant and slot -1.
    auto emit = [&](const OperatorToken* o) { program.push_back({o->op, 0.0f, -1}); };

    for (const std::string& token : tokenize_expression(expression)) {
        if (is_band_reference(token)) {
            const std::int32_t band = std::stoi(token.substr(1)) - 1;
            std::int32_t slot = 0;
            while (slot < static_cast<std::int32_t>(bands.size()) && bands[slot] != band) ++slot;
            if (slot == static_cast<std::int32_t>(bands.size())) bands.push_back(band);
            program.push_back({OP_LOAD_BAND, 0.0f, slot});
        } else if (is_literal(token)) {
            program.push_back({OP_PUSH_CONST, to_float(token), -1});
        } else if (token == "(") {
            stack.push_back(nullptr);
        } else if (token == ")") {
            // Operators are emitted back to the nearest "("; a ")" with no matching "(" just
            // empties the stack.
            while (!stack.empty() && stack.back() != nullptr) {
                emit(stack.back());
                stack.pop_back();
            }
            if (!stack.empty()) stack.pop_back();
        } else if (const OperatorToken* o = find_operator(token)) {
            // Popping at equal precedence makes operators left-associative, so "8 - 3 - 2"
            // compiles to 8 3 - 2 -. Tokens that match no branch, such as ",", emit nothing.
            while (!stack.empty() && stack.back() != nullptr &&
                   stack.back()->precedence >= o->precedence) {
                emit(stack.back());
                stack.pop_back();
            }
            stack.push_back(o);
        }
    }
    // Leftover operators are emitted from the top of the stack down, and unclosed "(" markers are
    // skipped.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (*it != nullptr) emit(*it);

    check_program(program, expression);
    return program;
}

int program_depth(const std::vector<Instruction>& program, const std::string& source) {
    int depth = 0;
    for (const Instruction& ins : program) {
        const alg::OpShape shape = alg::op_shape(ins.op);
        if (depth < shape.pops)
            throw std::runtime_error(std::string("Invalid expression (operator ") +
                                     op_name(ins.op) + " lacks an operand): " + source);
        // For "B1 + 2", the load brings depth to 1, the constant to 2, and the add pops 2 and
        // pushes 1, ending at 1.
        depth += shape.pushes - shape.pops;
        if (depth > kAlgebraStackDepth)
            throw std::runtime_error("Invalid expression (needs more than " +
                                     std::to_string(kAlgebraStackDepth) +
                                     " stack entries): " + source);
    }
    return depth;
}

void check_program(const std::vector<Instruction>& program, const std::string& source) {
    const int depth = program_depth(program, source);
    // "()" leaves depth 0 and is refused here; "1 2" leaves depth 2 and is refused by the next
    // test.
    if (depth == 0) throw std::runtime_error("Invalid expression (no value to compute): " + source);
    if (depth > 1)
        throw std::runtime_error("Invalid expression (operands without an operator): " + source);
}

}  // namespace tlx
