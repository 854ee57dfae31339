// Expression evaluator: parses operands into nodes, folds them as far as their terms allow and classifies
// the result (absolute, relocatable, imported, complex, not yet known).
#pragma once

#include <cstdint>

#include "asmtypes.h"

// Whether a node kind is one of the functions PAGE(), HIGH() and LOW().
inline bool IsFunctionKind(int32_t kind) {
  return kind == TOK_FN_PAGE || kind == TOK_FN_HIGH || kind == TOK_FN_LOW;
}

// Whether a number added after HIGH, LOW or PAGE (or a label's mask) takes the sum out of a byte (-0x80 to
// 0xFF) whatever the function's byte (0 to 0xFF): PAGE(Far)+511, but not PAGE(Far)-190 (-128 for the page
// 0x3E).
constexpr bool ConstantBeyondByte(int64_t constant) { return constant > 0xFF || constant + 0xFF < -0x80; }

// The bit position of the byte that a function node made from an AND mask keeps (fromMask): 8 for the high
// byte (&$FF00), 16 for the page (&$FF0000).
inline int32_t MaskShift(int32_t kind) { return kind == TOK_FN_PAGE ? 16 : 8; }
// The AND's value of such a node over an address.
inline int32_t MaskedAddress(int32_t kind, int32_t address) {
  return static_cast<int32_t>(static_cast<uint32_t>(address) & (0xFFu << MaskShift(kind)));
}
// The result of a function node over the address of its argument, without the node's own constant: the
// AND's value for one made from a mask, else the byte that PAGE, HIGH or LOW takes.
int32_t FunctionResult(const ExprNode &node, int32_t address);

// A mask of a label whose address is known already (a label of an ORG section): it keeps its argument (left,
// the address) beside its value, which is the masked address with the constant added after the AND, so that
// a field takes it as it takes the mask of a label the linker places: the byte in a byte field, the masked
// address in a wider one and as an address.
inline bool IsAbsoluteMask(const ExprNode *n) {
  return n->fromMask && n->cls == EXPR_ABSOLUTE && n->left && IsFunctionKind(n->kind);
}
// The constant added after a known mask of a label: its value less the masked address.
inline int32_t MaskConstant(const ExprNode &n) {
  return static_cast<int32_t>(static_cast<uint32_t>(n.value) -
                              static_cast<uint32_t>(MaskedAddress(n.kind, n.left->value)));
}
// The value of a node in a field of `bytes` bytes: a known mask of a label is its byte (the page or the high
// byte, plus the constant added after it) in a byte field; any other value is its value.
int32_t FieldValue(const ExprNode &node, int32_t bytes);

// End modes of Evaluate.
enum : int {
  END_OPERAND = 1, // the expression ends the operand field
  END_OPERAND_OR_COMMA = 2,
  END_NONE = 3,
  END_TARGET = 4,     // a comma, a dot, the target token 66 or the end must follow
  END_IDENTIFIER = 5, // an identifier must follow
};

void ExprStart();
void ExprStop();

// Parses the expression at the current token; nullptr after an error (1055, 1056, ...).
ExprNode *Evaluate(int endMode);
// Evaluate(END_NONE) for an operand whose value the caller takes at once. The commonest operand, a single
// number with no operator after it, is made in `term`, the caller's node (not one from the pool, so never
// given back), and `&term` is the answer; any other expression is read as Evaluate reads it.
ExprNode *EvaluateOperand(ExprNode &term);
// A single number or name is read without the general parser's descent (EvaluateOperand: without a node
// from the pool), with the same result; tests turn the shortcut off to compare both ways.
void SetTermShortcut(bool on);
// Evaluate, then the value must be absolute (12002 for a complex value, 2314 otherwise). With
// `allowString`, a string that is no one-character constant is taken whole as a string node.
ExprNode *EvaluateAbsolute(int endMode, bool allowString = false);
// An absolute value from lower to upper (2320 / 2321 give the bound); a missing value gives the lower bound.
int32_t EvaluateRange(int32_t lower, int32_t upper);
// Recomputes a node kept from the first pass with the final values of its symbols.
void Reevaluate(ExprNode *node);
// A node whose symbol lies in an absolute section becomes absolute (section address + offset + constant).
bool ResolveAbsoluteSection(ExprNode *node);

// Nodes come from the kernel pool; a node no longer needed may be given back for reuse.
ExprNode *NewNode();
void ReleaseExpression(ExprNode *node);

// Applies an operator to two absolute values (the evaluator's arithmetic); reports 1051 for a zero divisor.
int32_t ApplyOperator(int32_t op, int32_t left, int32_t right, bool *zeroDivision);
