// The algebra machine's instruction record and opcodes, shared by host and device.
#pragma once

#include <cstdint>

namespace tlx {

enum Opcode : std::int32_t {
    OP_ADD = 0,
    OP_SUB = 1,
    OP_MUL = 2,
    OP_DIV = 3,
    OP_LOAD_BAND = 4,
    OP_PUSH_CONST = 5,
    OP_GT = 6,
    OP_LT = 7,
    OP_GE = 8,
    OP_LE = 9,
    OP_EQ = 10,
    OP_NE = 11,
    OP_AND = 12,
    OP_OR = 13,
    OP_NOT = 14,
    OP_SELECT = 15,
    OP_BETWEEN = 16,
    OP_CLAMP = 17,
    OP_MIN = 18,
    OP_MAX = 19,
};

struct Instruction {
    std::int32_t op;
    float value;        // constant of OP_PUSH_CONST, 0 otherwise
    std::int32_t band;  // band slot of OP_LOAD_BAND, -1 otherwise
};
static_assert(sizeof(Instruction) == 12, "Instruction must be 12 bytes on host and device");

// Depth of the evaluation stack of the algebra machine.
inline constexpr int kAlgebraStackDepth = 24;

}  // namespace tlx
