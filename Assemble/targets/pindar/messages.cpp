#include "messages.h"

#include "COMMON/messages.h"

namespace pindar {

namespace {

constexpr uint32_t E = MSG_DEFAULT_ERROR | MSG_ERROR_ROW;
// A warning may be disabled, or made an information or an error.
constexpr uint32_t W = MSG_DEFAULT_WARNING | MSG_MOVE_ANY;
constexpr uint32_t A = MSG_HAS_ARGS;

constexpr MessageEntry kMessages[] = {
    {13001, E | A, 1, "Invalid Addressing Mode. %s", "AdrModes"},
    {13002, E, 1, "Value out of range", nullptr},
    {13003, W, 1, "Value is truncated to one byte", nullptr},
    {13004, W, 1, "Value is truncated to two bytes", nullptr},
    {13005, E, 1, "Comma expected", nullptr},
    {13006, E, 1, "End of line expected", nullptr},
    {13007, E, 1, "Relative branch with illegal target", nullptr},
    {13008, E, 1, "Illegal expression", nullptr},
    {13009, E, 1, "Relative branch expected", nullptr},
    {13010, E, 1, "Register expected", nullptr},
    {13101, E, 1, "Illegal operand format", nullptr},
    {13102, E, 1, "Operand not allowed", nullptr},
    {13103, E, 1, "Immediate value expected", nullptr},
    {13104, E, 1, "Immediate Address Mode not allowed", nullptr},
    {13105, E, 1, "Value must be absolute", nullptr},
    {13106, E, 1, "Illegal size specification for Pindar-instruction", nullptr},
    {13107, E, 1, "Instructions starts on a odd address", nullptr},
    {13108, E, 1, "Illegal character at the end of line", nullptr},
    {13109, E, 1, "Positive value expected", nullptr},
    {13110, E, 1, "Mask expected", nullptr},
    {13111, W, 1, "Value out of range", nullptr},
    {13112, E, 1, "Only direct or immediate addressing mode allowed", nullptr},
    {13202, E | A, 1, "Not a Sabik instruction or directive: %s", "Operation"},
    {13203, E | A, 1, "Not a Pindar instruction or directive: %s", "Operation"},
    {13402, E, 1, "Value out of range 0..255", nullptr},
    {13403, E, 1, "Complex relocatable expression not supported", nullptr},
    {13404, E, 1, "Internal Error: Link to object is missing", nullptr},
    {13408, E, 1,
     "In PC relative addressing mode, references to object located in another section or file are only "
     "allowed for IDX2 addressing mode.",
     nullptr},
    {13410, E, 1,
     "Restriction: label specified in a DBNE, DBEQ, IBNE, IBEQ, TBNE or TBEQ instruction should be defined "
     "in the same section they are used.",
     nullptr},
    {-1, 0, 0, nullptr, nullptr},
};

} // namespace

const MessageEntry *PindarMessageTable() { return kMessages; }

} // namespace pindar
