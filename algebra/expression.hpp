// The band algebra language: band references (B1, B2, ...), numbers, + - * /,
// comparisons and parentheses, compiled into a postfix program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernels/instruction.hpp"

namespace tlx {

// Tokens after splitting on blanks and operator bytes and merging >=, <=, ==, !=.
std::vector<std::string> tokenize_expression(const std::string& expression);

// Compiles expression, appending newly referenced zero-based bands to bands
// (a band's index there is its slot). Literals convert like std::stof and band
// numbers like std::stoi, with their error kinds. Raises std::runtime_error
// for a program the machine cannot run (see check_program).
std::vector<Instruction> compile_expression(const std::string& expression,
                                            std::vector<std::int32_t>& bands);

// Stack depth the program leaves behind. Refuses a program in which an
// operator finds too few operands or the stack would exceed its depth; the
// message ends with `source`, the text the program came from.
int program_depth(const std::vector<Instruction>& program, const std::string& source);

// program_depth, and refuses a program that does not leave exactly one value.
void check_program(const std::vector<Instruction>& program, const std::string& source);

}  // namespace tlx
