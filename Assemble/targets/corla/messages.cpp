#include "messages.h"

#include "COMMON/messages.h"

namespace corla {

namespace {

constexpr uint32_t E = MSG_DEFAULT_ERROR | MSG_ERROR_ROW;
constexpr uint32_t A = MSG_HAS_ARGS;
// A warning may be disabled, or made an information or an error.
constexpr uint32_t W = MSG_DEFAULT_WARNING | MSG_MOVE_ANY;

constexpr MessageEntry kMessages[] = {
    {12001, E, 1, "Illegal Addressing Mode", nullptr},
    {12002, E, 1, "Complex relocatable expression not supported", nullptr},
    {12003, W, 1, "Value is truncated to one byte", nullptr},
    {12004, W, 1, "Value is truncated to two bytes", nullptr},
    {12005, E, 1, "Value must be between 1 and 8", nullptr},
    {12006, W, 1, "Value is truncated to five bits", nullptr},
    {12007, E, 1, "Comma expected", nullptr},
    {12008, E, 1, "Relative branch with illegal target", nullptr},
    {12009, E, 1, "Illegal expression", nullptr},
    {12010, E, 1, "Register expected", nullptr},
    {12102, E, 1, "Page value expected", nullptr},
    {12103, E, 1, "Operand not allowed", nullptr},
    {12104, E, 1, "Immediate value expected", nullptr},
    {12105, E, 1, "Immediate Adress Mode not allowed", nullptr},
    {12107, E, 1, "Illegal size specification for Corla-instruction", nullptr},
    {12109, E, 1, "Illegal character at the end of line", nullptr},
    {12110, E, 1, "No operand expected", nullptr},
    {12202, E | A, 1, "Not a corla instruction or directive: %s", "Operation"},
    {12403, E, 1, "Value out of range -256..255", nullptr},
    {12409, E, 1,
     "In PC relative addressing mode, references to object located in another section or file are only "
     "allowed for IDX2 addressing mode.",
     nullptr},
    {12411, E, 1,
     "Restriction: label specified in a DBNE, DBEQ, IBNE, IBEQ, TBNE or TBEQ instruction should be defined "
     "in "
     "the same section they are used.",
     nullptr},
    {-1, 0, 0, nullptr, nullptr},
};

} // namespace

const MessageEntry *CorlaMessageTable() { return kMessages; }

} // namespace corla
