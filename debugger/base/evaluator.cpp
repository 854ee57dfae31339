#include "debugger/base/evaluator.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

EE_Resolver currentResolver = nullptr; // the resolver of the evaluation in progress
int inString = 0;

constexpr int kBinaryLevels = 10;
// Levels of nesting that one expression may open.
constexpr int kMaxNesting = 256;

// The binary level of an operator token, 1 (||) to 10 (* / %); 0 for any other token.
int LevelOf(int token) {
  switch (token) {
  case SC_OROR:
    return 1;
  case SC_ANDAND:
    return 2;
  case SC_OR:
    return 3;
  case SC_XOR:
    return 4;
  case SC_AND:
    return 5;
  case SC_EQ:
  case SC_NE:
    return 6;
  case SC_LT:
  case SC_LE:
  case SC_GT:
  case SC_GE:
    return 7;
  case SC_SHL:
  case SC_SHR:
    return 8;
  case SC_PLUS:
  case SC_MINUS:
    return 9;
  case SC_STAR:
  case SC_SLASH:
  case SC_PERCENT:
    return 10;
  default:
    return 0;
  }
}

ExpVal Int(int32_t v) { return {0, v, double(v)}; }

ExpVal UInt(uint32_t v) {
  ExpVal e{0, int32_t(v), double(v)};
  e.isUnsigned = 1;
  return e;
}

// The 32 bits of an integer of the operands' common type.
ExpVal Integer(uint32_t bits, bool isUnsigned) { return isUnsigned ? UInt(bits) : Int(int32_t(bits)); }

// A 64-bit integer (a long long, signed or not).
ExpVal Wide(uint64_t bits, bool isUnsigned) {
  ExpVal e{0, int32_t(uint32_t(bits)), isUnsigned ? double(bits) : double(int64_t(bits))};
  e.isUnsigned = isUnsigned ? 1 : 0;
  e.isWide = 1;
  e.wide = int64_t(bits);
  return e;
}

// A floating value as an integer of type T: truncated toward 0, the nearest limit when out of range, 0 for
// NaN.
template <typename T> T Truncate(double d) {
  if (std::isnan(d))
    return 0;
  if (d >= double(std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  if (d <= double(std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  return T(d);
}

// The integer part of a floating value as the bits of a two's complement integer of 64 bits: taken modulo
// 2^64, so that cutting them to a narrower type wraps as C's integer conversions do ((long)1e10 is
// 1410065408). A value beyond 64 bits keeps its low bits (0 from 2^117 on, where a double has none); NaN
// and the infinities have no integer part and give 0.
uint64_t WrappedBits(double d) {
  if (!std::isfinite(d))
    return 0;
  double low = std::fmod(std::trunc(d), 18446744073709551616.0); // exact, with the sign of d
  uint64_t magnitude = uint64_t(std::fabs(low));
  return low < 0 ? 0 - magnitude : magnitude;
}

ExpVal Float(double d) { return {1, EE_ToInteger(d), d}; }

// An integer's value in 64 bits: a long long's own, an unsigned int's without sign.
int64_t Value64(const ExpVal &v) {
  return v.isWide ? v.wide : v.isUnsigned ? int64_t(uint32_t(v.lval)) : int64_t(v.lval);
}

double AsDouble(const ExpVal &v) {
  if (v.isFloat)
    return v.dval;
  return v.isWide && v.isUnsigned ? double(uint64_t(v.wide)) : double(Value64(v));
}
bool IsTrue(const ExpVal &v) { return v.isFloat ? v.dval != 0.0 : Value64(v) != 0; }

// A 64-bit value as the 32-bit value that holds it, when one does.
bool Fits32(const ExpVal &v) {
  if (!v.isWide)
    return true;
  return v.isUnsigned ? uint64_t(v.wide) <= UINT32_MAX : v.wide >= INT32_MIN && v.wide <= INT32_MAX;
}

std::string WideText(const ExpVal &v) {
  return v.isUnsigned ? std::to_string(uint64_t(v.wide)) : std::to_string(v.wide);
}

// The words of C's base types that a cast takes; the enumeration in CastType follows this order.
constexpr const char *kTypeWords[] = {"const", "volatile", "signed", "unsigned", "char", "short",
                                      "int",   "long",     "float",  "double",   "void", "_Bool"};
constexpr int kTypeWordCount = int(sizeof kTypeWords / sizeof kTypeWords[0]);
int TypeWord(const char *word) {
  for (int k = 0; k < kTypeWordCount; ++k)
    if (std::strcmp(word, kTypeWords[k]) == 0)
      return k;
  return -1;
}

// The base types of C (and pointers): a cast converts to one of these.
enum class Type { Bool, Char, Short, Int, LongLong, Float, Double, Pointer };
enum { kConst, kVolatile, kSigned, kUnsigned, kChar, kShort, kInt, kLong, kFloat, kDouble, kVoid, kBool };

// The base type that type words make, in any order as C takes them ("unsigned long long int", "long
// unsigned"), given the number of each word: its type (void is a Pointer), whether it is unsigned and the
// name C writes it with ("unsigned long long"); false for words that name no type of C.
bool BaseType(const int (&count)[kTypeWordCount], Type &type, bool &isUnsigned, std::string &name) {
  isUnsigned = count[kUnsigned] > 0;
  bool sign = count[kSigned] + count[kUnsigned] > 0;
  int bases = (count[kChar] > 0) + (count[kFloat] > 0) + (count[kDouble] > 0) + (count[kVoid] > 0) +
              (count[kBool] > 0);
  auto only = [&](std::initializer_list<int> allowed) {
    for (int k = kSigned; k <= kBool; ++k)
      if (count[k] > 0 && std::find(allowed.begin(), allowed.end(), k) == allowed.end())
        return false;
    return true;
  };
  if (count[kSigned] > 1 || count[kUnsigned] > 1 || (count[kSigned] && count[kUnsigned]) || bases > 1 ||
      count[kChar] > 1 || count[kShort] > 1 || count[kInt] > 1 || count[kLong] > 2)
    return false;
  std::string sized = isUnsigned ? "unsigned " : "";
  if (count[kVoid]) {
    type = Type::Pointer;
    name = "void";
    return only({kVoid});
  }
  if (count[kBool] || count[kFloat]) {
    type = count[kBool] ? Type::Bool : Type::Float;
    name = count[kBool] ? "_Bool" : "float";
    return only({kBool, kFloat});
  }
  if (count[kDouble]) {
    type = Type::Double;
    name = count[kLong] ? "long double" : "double";
    return only({kDouble, kLong}) && count[kLong] < 2;
  }
  if (count[kChar]) {
    type = Type::Char;
    name = count[kSigned] ? "signed char" : sized + "char";
    return only({kChar, kSigned, kUnsigned});
  }
  if (count[kShort]) {
    type = Type::Short;
    name = sized + "short";
    return only({kShort, kInt, kSigned, kUnsigned});
  }
  if (!count[kInt] && !count[kLong] && !sign)
    return false;
  type = count[kLong] == 2 ? Type::LongLong : Type::Int;
  name = sized + (count[kLong] == 2 ? "long long" : count[kLong] ? "long" : "int");
  return only({kInt, kLong, kSigned, kUnsigned});
}

// The words that name a structure, a union or an enumeration by its tag.
bool IsTag(const char *word) {
  return std::strcmp(word, "struct") == 0 || std::strcmp(word, "union") == 0 ||
         std::strcmp(word, "enum") == 0;
}

bool allowWide = false;    // an expression may end in a 64-bit value (E shows it whole)
bool syntaxOnly = false;   // names and the program's objects are not looked at (EE_SyntaxOnly)
bool valueRefused = false; // an expression read for its form failed on a value its constants give

// An integer constant of the value, its digits and suffix (SC_SUFFIX_ flags) as C types it, where int and
// long have 32 bits and long long 64: the first type of C's list that holds the value. A decimal constant
// without u goes from int (long) to long long, so 2147483648 is a long long; a hexadecimal, octal or binary
// one takes the unsigned type between, so 0x80000000 is an unsigned int. A decimal one above the largest
// long long, which C gives no type, is an unsigned long long, as compilers take it.
ExpVal Constant(uint64_t value, bool decimal, int suffix) {
  bool u = (suffix & SC_SUFFIX_UNSIGNED) != 0;
  ExpVal v;
  if (!(suffix & SC_SUFFIX_LONG_LONG) && !u && value <= uint64_t(INT32_MAX))
    v = Int(int32_t(value));
  else if (!(suffix & SC_SUFFIX_LONG_LONG) && (u || !decimal) && value <= UINT32_MAX)
    v = UInt(uint32_t(value));
  else
    v = Wide(value, u || value > uint64_t(INT64_MAX));
  v.constant = 1;
  return v;
}

// The value a C integer has, as its type writes it ("-1", "4294967295").
std::string IntegerText(const ExpVal &v) {
  return v.isWide ? WideText(v) : v.isUnsigned ? std::to_string(uint32_t(v.lval)) : std::to_string(v.lval);
}

// Keeps the reader's earlier errors while telling whether this evaluation reported one.
class ErrorScope {
public:
  explicit ErrorScope(tagSC_Reader *r) : r_(r), old_(r->errorReported) { r_->errorReported = 0; }
  ~ErrorScope() { r_->errorReported |= old_; }
  bool Ok() const { return !r_->errorReported; }

private:
  tagSC_Reader *r_;
  int old_;
};

bool StartsExpression(int token) {
  switch (token) {
  case SC_IDENT:
  case SC_NUMBER:
  case SC_LPAREN:
  case SC_TILDE:
  case SC_NOT:
  case SC_STAR:
  case SC_PLUS:
  case SC_MINUS:
  case SC_AND:
  case SC_COLON:
  case SC_QUOTE: // a module named between double quotes, followed by ':'
    return true;
  default:
    return false;
  }
}

class Evaluator {
public:
  explicit Evaluator(tagSC_Reader *r, bool listItem = false) : r_(r), listItem_(listItem) {}

  ExpVal Expression() { return Binary(1); }

  std::string QualifiedName() {
    // A leading ":" is read as the ":" of the sequence below (":" and an optional identifier).
    std::string name;
    if (r_->token == SC_IDENT) {
      name = r_->text;
      Next();
    } else if (r_->token == SC_QUOTE) {
      // A module named between double quotes, followed by ":": a compiler names its unit by the path it
      // was given (/src/lib.c), which is no identifier.
      char text[1028] = "";
      if (!EE_String(r_, text)) {
        if (!Failed())
          Error("Error: '\"' expected");
        return name;
      }
      if (r_->token != SC_COLON) {
        // Said with the text: a text meant as a value (WB 0x1000 "ab") is no module's name either.
        Error(("Error: ':' expected after the module's name \"" + std::string(text) +
               "\" (a text in double quotes names a module; a value is a number or a name)")
                  .c_str());
        return name;
      }
      name = text;
    }
    while (!Failed()) {
      switch (r_->token) {
      case SC_LBRACKET: {
        ExpVal index = Subscript();
        if (Failed())
          break;
        // The index as the program's C has it ("-1", "4294967295"), for the message that refuses it.
        name += '.' + IntegerText(index);
        break;
      }
      case SC_ARROW:
        Next();
        if (r_->token != SC_IDENT) {
          Error("Error: <identifier> expected");
          break;
        }
        name += "^";
        name += r_->text;
        Next();
        break;
      case SC_DOT:
        Next();
        if (r_->token == SC_IDENT) {
          name += ".";
          name += r_->text;
          Next();
        } else if (r_->token == SC_HASH) {
          std::string digits = DSC_ReadRawRun(r_);
          size_t hex = digits.find_first_not_of("0123456789abcdefABCDEF");
          if (hex != std::string::npos)
            digits.resize(hex);
          if (digits.empty()) {
            Error("Error: corrupted hexadecimal number");
            break;
          }
          name += ".#" + digits;
          Next();
        } else {
          Error("Error: <identifier> expected");
        }
        break;
      case SC_COLON:
        name += ":";
        Next();
        if (r_->token == SC_IDENT) {
          name += r_->text;
          Next();
        }
        break;
      default:
        return name;
      }
    }
    return name;
  }

private:
  bool Failed() const { return r_->errorReported != 0; }
  // "[" integral expression "]", from the "[" on.
  ExpVal Subscript() {
    Next();
    ExpVal index = Expression();
    if (Failed())
      return index;
    if (index.isFloat)
      return Error("Error: integral value expected");
    if (r_->token != SC_RBRACKET)
      return Error("Error: ']' expected");
    Next();
    return index;
  }
  // A name as the user wrote it (the normal form "table.0" is table[0]), that nothing knows.
  static std::string Unknown(const std::string &name) {
    return "Error: unknown identifier '" + EE_NameAsWritten(name) + "'";
  }
  // A name that "&" or "*" cannot take: one that nothing knows is unknown, as a name alone would be.
  std::string Invalid(const std::string &name) {
    ExpVal ignored{};
    uint32_t address = 0, size = 0;
    bool known = currentResolver(name.c_str(), ignored) || EE_Refusal() ||
                 QualIdentAdrSize(name.c_str(), address, size) || size != 0;
    EE_SetRefusal(nullptr);
    return known ? "Error: invalid identifier '" + name + "'" : Unknown(name);
  }
  void Next() { r_->token = DSC_Scan(r_); }
  ExpVal Error(const char *message) {
    SC_ReportError(r_, message);
    return Int(0);
  }
  // A value that C leaves undefined (a division by 0, a shift by more than the width): refused as E says it,
  // also where the expression is only read for its form, when its constants give it.
  ExpVal ValueError(const std::string &message) {
    valueRefused = valueRefused || syntaxOnly;
    return Error(message.c_str());
  }
  // What an expression read for its form has in place of a value: any value, unknown.
  static ExpVal Unknown() {
    ExpVal v = Int(1);
    v.unknown = 1;
    return v;
  }

  ExpVal Binary(int level) {
    if (level > kBinaryLevels)
      return Unary();
    ExpVal left = Binary(level + 1);
    while (!Failed() && LevelOf(r_->token) == level && !SignOfNextItem()) {
      int op = r_->token;
      Next();
      ExpVal right = Binary(level + 1);
      if (Failed())
        break;
      int unknown = left.unknown | right.unknown;
      left = Apply(op, left, right);
      left.unknown = unknown;
    }
    return left;
  }

  // C's usual arithmetic conversions: a floating operand makes both floating; otherwise a long long makes
  // both long long (unsigned when either long long is), and an unsigned int both unsigned.
  ExpVal Apply(int op, const ExpVal &a, const ExpVal &b) {
    if ((op == SC_PLUS || op == SC_MINUS) && (a.pointee || b.pointee))
      return PointerArithmetic(op, a, b);
    bool floating = a.isFloat || b.isFloat;
    bool wide = a.isWide || b.isWide;
    bool isUnsigned =
        wide ? (a.isWide && a.isUnsigned) || (b.isWide && b.isUnsigned) : a.isUnsigned || b.isUnsigned;
    uint64_t ua = uint64_t(Value64(a)), ub = uint64_t(Value64(b));
    if (!wide)
      ua = uint32_t(ua), ub = uint32_t(ub);
    int64_t sa = wide ? int64_t(ua) : int32_t(uint32_t(ua)), sb = wide ? int64_t(ub) : int32_t(uint32_t(ub));
    auto integer = [&](uint64_t bits) {
      return wide ? Wide(bits, isUnsigned) : Integer(uint32_t(bits), isUnsigned);
    };
    auto less = [&](bool orEqual) {
      if (floating)
        return orEqual ? AsDouble(a) <= AsDouble(b) : AsDouble(a) < AsDouble(b);
      if (isUnsigned)
        return orEqual ? ua <= ub : ua < ub;
      return orEqual ? sa <= sb : sa < sb;
    };
    switch (op) {
    case SC_OROR:
      return Int(IsTrue(a) || IsTrue(b));
    case SC_ANDAND:
      return Int(IsTrue(a) && IsTrue(b));
    case SC_EQ:
      return Int(floating ? AsDouble(a) == AsDouble(b) : ua == ub);
    case SC_NE:
      return Int(floating ? AsDouble(a) != AsDouble(b) : ua != ub);
    case SC_LT:
      return Int(less(false));
    case SC_LE:
      return Int(less(true));
    case SC_GT:
      return Int(!less(true));
    case SC_GE:
      return Int(!less(false));
    case SC_PLUS:
      return floating ? Float(AsDouble(a) + AsDouble(b)) : integer(ua + ub);
    case SC_MINUS:
      return floating ? Float(AsDouble(a) - AsDouble(b)) : integer(ua - ub);
    case SC_STAR:
      return floating ? Float(AsDouble(a) * AsDouble(b)) : integer(ua * ub);
    case SC_SLASH:
      if (floating ? AsDouble(b) == 0.0 : ub == 0)
        return b.unknown ? Unknown() : ValueError("Error: division by 0");
      if (floating)
        return Float(AsDouble(a) / AsDouble(b));
      if (isUnsigned)
        return integer(ua / ub);
      // The one quotient that does not fit wraps to the dividend.
      return integer(sb == -1 ? 0 - ua : uint64_t(sa / sb));
    default:
      break;
    }
    // The integer-only operators.
    if (floating)
      return Error("Error: both operands must be integers");
    // A shift has the type of its left operand. C leaves a count below 0 or of the width or more undefined:
    // it is refused, as a division by 0 is.
    unsigned bits = a.isWide ? 64 : 32;
    uint64_t count = uint64_t(Value64(b));
    if ((op == SC_SHL || op == SC_SHR) && (Value64(b) < 0 || count >= bits)) {
      if (b.unknown)
        return Unknown();
      return ValueError("Error: the shift count " + IntegerText(b) + " is out of the range 0.." +
                        std::to_string(bits - 1));
    }
    switch (op) {
    case SC_OR:
      return integer(ua | ub);
    case SC_XOR:
      return integer(ua ^ ub);
    case SC_AND:
      return integer(ua & ub);
    case SC_SHL:
      return a.isWide ? Wide(uint64_t(Value64(a)) << count, a.isUnsigned)
                      : Integer(uint32_t(a.lval) << count, a.isUnsigned);
    case SC_SHR:
      if (a.isWide)
        return Wide(a.isUnsigned ? uint64_t(a.wide) >> count : uint64_t(a.wide >> count), a.isUnsigned);
      return a.isUnsigned ? UInt(uint32_t(a.lval) >> count) : Int(a.lval >> count);
    case SC_PERCENT:
      if (ub == 0)
        return b.unknown ? Unknown() : ValueError("Error: division by 0");
      if (isUnsigned)
        return integer(ua % ub);
      return integer(sb == -1 ? 0 : uint64_t(sa % sb));
    default:
      return Error("Error: invalid expression");
    }
  }

  // The bytes of an element that a pointer points to; a type without a size (void) counts bytes.
  static int32_t ElementSize(EE_CType type) {
    int32_t size = EE_Hooks().typeSize ? EE_Hooks().typeSize(type) : 0;
    return size > 0 ? size : 1;
  }

  // + and - with a C program's pointer count elements of the type it points to, as C does: p + 1 is the
  // next element, p - q the number of elements from q to p.
  ExpVal PointerArithmetic(int op, const ExpVal &a, const ExpVal &b) {
    if (a.pointee && b.pointee) {
      if (op == SC_PLUS)
        return Error("Error: two pointers cannot be added");
      int32_t size = ElementSize(a.pointee);
      if (ElementSize(b.pointee) != size)
        return Error("Error: the pointers point to objects of different sizes");
      return Int(int32_t(uint32_t(a.lval) - uint32_t(b.lval)) / size);
    }
    if (op == SC_MINUS && !a.pointee)
      return Error("Error: a pointer cannot be subtracted from a number");
    const ExpVal &pointer = a.pointee ? a : b, &count = a.pointee ? b : a;
    if (count.isFloat)
      return Error("Error: a pointer moves by an integer");
    uint32_t step = uint32_t(Value64(count)) * uint32_t(ElementSize(pointer.pointee));
    ExpVal moved =
        Int(int32_t(op == SC_PLUS ? uint32_t(pointer.lval) + step : uint32_t(pointer.lval) - step));
    moved.pointee = pointer.pointee;
    return moved;
  }

  // A value that a source gave (a name's, an object's), as the evaluator computes with it: its C type
  // stays.
  static ExpVal Taken(const ExpVal &v) {
    ExpVal taken = v.isFloat  ? Float(v.dval)
                   : v.isWide ? Wide(uint64_t(v.wide), v.isUnsigned)
                              : Integer(uint32_t(v.lval), v.isUnsigned);
    taken.pointee = v.pointee;
    taken.object = v.object;
    taken.place = v.place;
    return taken;
  }
  // The answer of a source asked for an object: its value, or its refusal.
  ExpVal Reached(int answer, const ExpVal &v) {
    if (!answer)
      return Error(EE_Refusal() ? EE_Refusal() : "Error: invalid expression");
    return Taken(v);
  }

  // *v: the object a pointer of the program points to (a structure or an array by its address).
  ExpVal Pointee(const ExpVal &v) {
    if (Failed() || syntaxOnly)
      return v;
    if (!v.pointee)
      return Error("Error: * needs a pointer of the program");
    ExpVal object = Int(0);
    EE_SetRefusal(nullptr);
    return Reached(EE_Hooks().objectAt && EE_Hooks().objectAt(v.pointee, uint32_t(v.lval), object), object);
  }
  // v.name: a member of a structure of the program.
  ExpVal Member(const ExpVal &v, const char *name) {
    if (Failed() || syntaxOnly)
      return v;
    if (!v.object)
      return Error("Error: . needs a structure of the program");
    ExpVal member = Int(0);
    EE_SetRefusal(nullptr);
    return Reached(EE_Hooks().member && EE_Hooks().member(v, name, member), member);
  }
  // v[index]: an element of an array of the program (its index checked), or the object that a pointer
  // points to, index elements on.
  ExpVal Element(const ExpVal &v, const ExpVal &index) {
    if (Failed() || syntaxOnly)
      return v;
    ExpVal element = Int(0);
    EE_SetRefusal(nullptr);
    int answer = EE_Hooks().element ? EE_Hooks().element(v, Value64(index), element) : -1;
    if (answer >= 0)
      return Reached(answer, element);
    if (!v.pointee)
      return Error("Error: [] needs an array or a pointer of the program");
    return Pointee(PointerArithmetic(SC_PLUS, v, index));
  }
  // &v: the address of an object of the program in memory, as a pointer to it.
  ExpVal Address(const ExpVal &v) {
    if (Failed() || syntaxOnly)
      return v;
    if (!v.object)
      return Error("Error: & needs an object of the program in memory");
    ExpVal pointer = Int(int32_t(v.place));
    pointer.pointee = v.object;
    return pointer;
  }

  // The members, elements and pointed-to objects after a parenthesised expression: (*pp)->k, (*p).a.b[0].
  ExpVal Postfix(ExpVal v) {
    while (!Failed()) {
      switch (r_->token) {
      case SC_LBRACKET: {
        ExpVal index = Subscript();
        v = Element(v, index);
        break;
      }
      case SC_DOT:
      case SC_ARROW: {
        bool arrow = r_->token == SC_ARROW;
        Next();
        if (r_->token != SC_IDENT)
          return Error("Error: <identifier> expected");
        std::string name = r_->text;
        Next();
        v = Member(arrow ? Pointee(v) : v, name.c_str());
        break;
      }
      default:
        return v;
      }
    }
    return v;
  }

  // Every nesting (parenthesis, cast, index, unary operator) passes here: a hostile line ends with an
  // error, not with the stack.
  ExpVal Unary() {
    if (depth_ == kMaxNesting)
      return Error("Error: expression nested too deeply");
    ++depth_;
    ExpVal v = Operand();
    --depth_;
    return v;
  }

  // A unary operator's result is unknown where its operand is.
  ExpVal Operand() {
    if (r_->token != SC_TILDE && r_->token != SC_NOT && r_->token != SC_MINUS && r_->token != SC_PLUS)
      return Primary();
    int op = r_->token;
    Next();
    ExpVal v = Unary();
    if (Failed())
      return v;
    ExpVal result = Prefixed(op, v);
    result.unknown = v.unknown;
    return result;
  }

  ExpVal Prefixed(int op, const ExpVal &v) {
    switch (op) {
    case SC_TILDE:
      if (v.isFloat)
        return Error("Error: the operand must be an integer");
      return v.isWide ? Wide(~uint64_t(v.wide), v.isUnsigned) : Integer(~uint32_t(v.lval), v.isUnsigned);
    case SC_NOT:
      if (v.isFloat)
        return Float(v.dval == 0.0 ? 1.0 : 0.0);
      return Int(!IsTrue(v));
    case SC_MINUS:
      if (v.isFloat)
        return Float(-v.dval);
      return v.isWide ? Wide(0 - uint64_t(v.wide), v.isUnsigned)
                      : Integer(0u - uint32_t(v.lval), v.isUnsigned);
    default: // +
      return v;
    }
  }

  ExpVal Primary() {
    switch (r_->token) {
    case SC_NUMBER: {
      // Read on to 64 bits, also the first number, which the command scanned before.
      SC_WidenNumber(r_);
      uint64_t value = r_->numberIsWide ? r_->wideNumber : r_->number;
      bool decimal = r_->numberBase == 10;
      ExpVal v = Constant(value, decimal, SC_NumberSuffix(r_));
      Next();
      return v;
    }
    case SC_IDENT:
    case SC_COLON:
    case SC_QUOTE: {
      std::string name = QualifiedName();
      if (Failed())
        return Int(0);
      ExpVal v = Int(0);
      if (syntaxOnly)
        return Unknown();
      EE_SetRefusal(nullptr);
      if (!currentResolver(name.c_str(), v))
        return Error(EE_Refusal() ? EE_Refusal() : Unknown(name).c_str());
      return Taken(v);
    }
    case SC_LPAREN: {
      Next();
      if (r_->token == SC_IDENT && (TypeWord(r_->text) >= 0 || NamedTypeAhead()))
        return Cast();
      ExpVal v = Expression();
      if (Failed())
        return v;
      if (r_->token != SC_RPAREN)
        return Error("Error: ')' expected");
      Next();
      return Postfix(v);
    }
    case SC_STAR:
    case SC_AND: {
      bool pointee = r_->token == SC_STAR;
      Next();
      // Of any other operand (*(p + 2), **pp, &(p->m)), through the C types of the program.
      if (r_->token != SC_IDENT && r_->token != SC_COLON && r_->token != SC_QUOTE) {
        if (!StartsExpression(r_->token))
          return Error("Error: invalid identifier");
        ExpVal v = Unary();
        return pointee ? Pointee(v) : Address(v);
      }
      std::string name = QualifiedName();
      if (Failed())
        return Int(0);
      uint32_t size = 0;
      ExpVal v = Int(0);
      if (syntaxOnly)
        return Unknown();
      EE_SetRefusal(nullptr);
      if (pointee ? QualIdentPointee(name.c_str(), v, size) < 0 : !QualIdentPointer(name.c_str(), v))
        return Error(EE_Refusal() ? EE_Refusal() : Invalid(name).c_str());
      return Taken(v);
    }
    default:
      return Error("Error: invalid expression");
    }
  }

  // What a cast converts to: a base type, or a pointer with `stars` stars to the type that `pointee` names
  // as C writes it ("unsigned int", "struct point", a type name of the program).
  struct CastTarget {
    Type type = Type::Int;
    bool isUnsigned = false;
    std::string pointee;
    int stars = 0;
  };

  // Whether "(" and the identifier in `token`, which is no type word, begin a cast to a pointer to a type
  // of the program, as no expression begins: "(struct point", or a name, stars and ")" ("(point_t *)").
  bool NamedTypeAhead() const {
    const char *at = r_->cur, *end = r_->dataEnd;
    if (!at || !end)
      return false;
    auto blanks = [&] {
      while (at < end && (*at == ' ' || *at == '\t'))
        ++at;
    };
    blanks();
    if (IsTag(r_->text))
      return at < end && (std::isalpha(static_cast<unsigned char>(*at)) || *at == '_');
    int stars = 0;
    for (; at < end && *at == '*'; ++stars) {
      ++at;
      blanks();
    }
    return stars > 0 && at < end && *at == ')';
  }

  // The type of a cast, up to its ")": the words of a base type, in any order as C takes them, or a
  // structure, union or enumeration by its tag or a type name of the program, which only a pointer cast
  // takes; then the stars of a pointer. False for words that name no type (after reporting what was
  // expected where that is known).
  bool CastType(CastTarget &cast) {
    int count[kTypeWordCount] = {}; // of each type word
    std::string named;              // "struct point", or a type name of the program
    bool words = false;             // a word of a base type, besides const and volatile
    for (; r_->token == SC_IDENT; Next()) {
      int k = TypeWord(r_->text);
      if (k >= 0) {
        ++count[k];
        words = words || k > kVolatile;
        continue;
      }
      if (words || !named.empty())
        break;
      named = r_->text;
      if (IsTag(r_->text)) {
        Next();
        if (r_->token != SC_IDENT) {
          Error("Error: <identifier> expected");
          return false;
        }
        named += std::string(" ") + r_->text;
      }
    }
    for (; r_->token == SC_STAR; Next())
      ++cast.stars;
    if (!named.empty()) {
      if (words)
        return false;
      // A value of an enumeration is an integer (C's enumeration constants are ints); a structure or a
      // union is reached only through a pointer.
      if (!cast.stars && named.rfind("enum ", 0) == 0) {
        cast.pointee = named;
        return true;
      }
      if (!cast.stars) {
        Error("Error: '*' expected");
        return false;
      }
      cast.type = Type::Pointer;
      cast.pointee = named;
      return true;
    }
    if (!BaseType(count, cast.type, cast.isUnsigned, cast.pointee))
      return false;
    if (cast.type == Type::Pointer && !cast.stars) // void only as a pointer
      return false;
    if (cast.stars)
      cast.type = Type::Pointer;
    return true;
  }

  // "(" type ")" expression: everything up to the end of the enclosing expression is converted, as in
  // (char) 1 + 255, which is (char)(1 + 255). A pointer of a C program counts elements of the type it
  // points to, as C's does.
  ExpVal Cast() {
    CastTarget cast;
    if (!CastType(cast)) {
      if (Failed())
        return Int(0);
      return Error(r_->token == SC_RPAREN ? "Error: invalid expression" : "Error: ')' expected");
    }
    if (r_->token != SC_RPAREN)
      return Error("Error: ')' expected");
    Next();
    EE_CType pointee{};
    if (cast.stars && !syntaxOnly && EE_Hooks().castPointee) {
      EE_SetRefusal(nullptr);
      if (!EE_Hooks().castPointee(cast.pointee, cast.stars, pointee))
        return Error(EE_Refusal() ? EE_Refusal() : "Error: invalid expression");
    }
    ExpVal v = Expression();
    if (Failed())
      return v;
    ProgramsOwn(cast);
    ExpVal converted = Convert(v, cast.type, cast.isUnsigned);
    converted.pointee = pointee;
    converted.unknown = v.unknown;
    return converted;
  }

  // A char, a double and an enumeration are what the loaded program's C makes them, where the program (or
  // the processor's C, for a program of C modules) says: sdcc's char is unsigned and its double a float, an
  // enumeration has its size and is unsigned when none of its values is negative. Elsewhere a char is
  // signed, a double has 64 bits and an enumeration is an int.
  static void ProgramsOwn(CastTarget &cast) {
    bool isEnum = cast.pointee.rfind("enum ", 0) == 0;
    if (syntaxOnly || cast.stars || !EE_Hooks().baseType ||
        (!isEnum && cast.pointee != "char" && cast.pointee != "double"))
      return;
    int32_t size = 0;
    bool isUnsigned = false;
    if (!EE_Hooks().baseType(cast.pointee, size, isUnsigned))
      return;
    if (isEnum) {
      cast.type = size == 1 ? Type::Char : size == 2 ? Type::Short : size == 8 ? Type::LongLong : Type::Int;
      cast.isUnsigned = isUnsigned;
    } else if (cast.type == Type::Char) {
      cast.isUnsigned = isUnsigned;
    } else if (size == 4) {
      cast.type = Type::Float;
    }
  }

  // C's conversions. A floating value becomes an integer by truncation first, whose bits are then cut to
  // the type's width and extended with the sign or, for an unsigned type, with zeros, for every integer type:
  // (unsigned char)-2.75 is 254, (long)1e10 1410065408. Where C leaves the result undefined (the integer
  // part is outside the type's range), this is the wrap of the integer conversions, never the nearest limit.
  static ExpVal Convert(const ExpVal &v, Type type, bool isUnsigned) {
    uint64_t bits = v.isFloat ? WrappedBits(v.dval) : uint64_t(Value64(v));
    switch (type) {
    case Type::Bool:
      return Int(IsTrue(v) ? 1 : 0);
    case Type::Char:
      return Int(isUnsigned ? int32_t(uint8_t(bits)) : int32_t(int8_t(uint8_t(bits))));
    case Type::Short:
      return Int(isUnsigned ? int32_t(uint16_t(bits)) : int32_t(int16_t(uint16_t(bits))));
    case Type::Int:
      return Integer(uint32_t(bits), isUnsigned);
    case Type::LongLong:
      return Wide(bits, isUnsigned);
    case Type::Float:
      return Float(double(float(AsDouble(v))));
    case Type::Double:
      return Float(AsDouble(v));
    default: // a pointer: the address alone, without the type it pointed to
      return v.isFloat ? Int(EE_ToInteger(v.dval)) : Integer(uint32_t(bits), v.isUnsigned);
    }
  }

  // In a list of values separated by blanks, "1 -1" is two values: a sign with a blank before it and
  // none after it starts the next one (outside parentheses only; "1 - 1" stays a difference).
  bool SignOfNextItem() const {
    if (!listItem_ || depth_ != 0 || (r_->token != SC_MINUS && r_->token != SC_PLUS))
      return false;
    const char *at = r_->curToken;
    if (!at || at <= r_->bufStart || at + 1 >= r_->dataEnd)
      return false;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return blank(at[-1]) && !blank(at[1]) && at[1] != '\n' && at[1] != '\r';
  }

  tagSC_Reader *r_;
  bool listItem_;
  int depth_ = 0;
};

void CopyOut(char *buffer, const std::string &text) {
  if (!buffer)
    return;
  size_t n = std::min<size_t>(text.size(), 1024);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// The escapes of a string literal; false when an illegal one was met (and dropped).
bool Unescape(tagSC_Reader *r, const std::string &raw, std::string &out) {
  bool ok = true;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\' || i + 1 >= raw.size()) {
      out += c;
      continue;
    }
    char e = raw[++i];
    switch (e) {
    case '"':
    case '\'':
    case '?':
    case '\\':
      out += e;
      break;
    case '0':
      return ok;
    case 'n':
      out += '\n';
      break;
    case 't':
      out += "   ";
      break;
    case 'a':
    case 'b':
    case 'f':
    case 'r':
    case 'v':
      break;
    default:
      SC_ReportError(r, "Error: illegal escape sequence");
      ok = false;
      break;
    }
  }
  return ok;
}

} // namespace

namespace {

int Evaluate(tagSC_Reader *reader, ExpVal &value, EE_Resolver resolver, bool listItem) {
  ErrorScope scope(reader);
  if (!StartsExpression(reader->token))
    return 0;
  valueRefused = false;
  EE_Resolver outer = currentResolver;
  currentResolver = resolver ? resolver : QualIdentEval;
  Evaluator evaluator(reader, listItem);
  ExpVal v = evaluator.Expression();
  currentResolver = outer;
  // Commands other than E take 32-bit values: a long long that holds more is refused, never cut. A
  // constant alone is taken by its value: 4294967295, a long long in C, is the unsigned int of its 32 bits.
  if (scope.Ok() && v.isWide && !allowWide) {
    if (Fits32(v))
      v = Integer(uint32_t(v.wide), v.isUnsigned);
    else if (v.constant && uint64_t(v.wide) <= UINT32_MAX)
      v = UInt(uint32_t(v.wide));
    else
      SC_ReportError(reader,
                     ("Error: the value " + WideText(v) + " needs 64 bits; here a value has 32").c_str());
  }
  if (!scope.Ok())
    return 0;
  value = v;
  return 1;
}

} // namespace

int EE_Expression(tagSC_Reader *reader, ExpVal &value, EE_Resolver resolver) {
  return Evaluate(reader, value, resolver, false);
}

int EE_ListItem(tagSC_Reader *reader, ExpVal &value, EE_Resolver resolver) {
  return Evaluate(reader, value, resolver, true);
}

int EE_Variable(tagSC_Reader *reader, char *buffer) {
  if (reader->token != SC_IDENT && reader->token != SC_COLON)
    return 0;
  ErrorScope scope(reader);
  EE_Resolver outer = currentResolver;
  if (!currentResolver)
    currentResolver = QualIdentEval; // for index expressions
  std::string name = Evaluator(reader).QualifiedName();
  currentResolver = outer;
  CopyOut(buffer, name);
  return scope.Ok() ? 1 : 0;
}

int EE_String(tagSC_Reader *reader, char *buffer) {
  if (reader->token != SC_QUOTE)
    return 0;
  ErrorScope scope(reader);
  // The tokens of the text are only scanned to find the closing quote: what the scanner would say about
  // them as numbers or names ("%d" is no binary number here) is not an error of the string.
  tagSC_Scanner *s = reader->scanner;
  SC_ErrorHandler handler = s->errorHandler;
  s->errorHandler = SC_Error;
  auto scanQuietly = [&] {
    int marked = reader->errorReported;
    reader->token = DSC_Scan(reader);
    reader->errorReported = marked;
  };
  inString = 1;
  SC_BeginCapture(reader);
  scanQuietly();
  int first = reader->tokenPos;
  while (reader->token != SC_QUOTE && reader->token != SC_EOL && reader->token != SC_EOF) {
    if (reader->token == SC_BSLASH)
      scanQuietly();
    if (reader->token != SC_EOL && reader->token != SC_EOF)
      scanQuietly();
  }
  int close = reader->tokenPos;
  int start;
  std::string raw = SC_EndCapture(reader, start);
  inString = 0;
  s->errorHandler = handler;
  if (reader->token != SC_QUOTE) {
    CopyOut(buffer, "");
    SC_ReportError(reader, "Error: '\"' expected");
    return 0;
  }
  size_t from = size_t(std::max(0, first - start));
  size_t to = std::min(raw.size(), size_t(std::max(0, close - start)));
  std::string text;
  Unescape(reader, from < to ? raw.substr(from, to - from) : std::string(), text);
  CopyOut(buffer, text);
  reader->token = DSC_Scan(reader);
  return scope.Ok() ? 1 : 0;
}

int EE_FileName(tagSC_Reader *reader, char *buffer) {
  char name[1025];
  if (!DSC_ReadRawName(reader, name, "\"*,:;<>?|"))
    return 0;
  CopyOut(buffer, name);
  reader->token = DSC_Scan(reader);
  return 1;
}

std::string EE_BaseTypeName(const char *words) {
  int count[kTypeWordCount] = {};
  std::string word;
  for (const char *c = words;; ++c) {
    if (*c && *c != ' ') {
      word += *c;
      continue;
    }
    if (!word.empty()) {
      int k = TypeWord(word.c_str());
      if (k < 0)
        return "";
      ++count[k];
      word.clear();
    }
    if (!*c)
      break;
  }
  Type type = Type::Int;
  bool isUnsigned = false;
  std::string name;
  return BaseType(count, type, isUnsigned, name) ? name : "";
}

std::string EE_NameAsWritten(const std::string &path) {
  std::string shown;
  for (size_t i = 0; i < path.size();) {
    // An index: digits, after a sign when it is negative.
    size_t sign = path[i] == '.' && i + 1 < path.size() && path[i + 1] == '-' ? 1 : 0;
    size_t n = path[i] == '.' ? std::strspn(path.c_str() + i + 1 + sign, "0123456789") : 0;
    n = n ? n + sign : 0;
    if (n > 0 && (i + 1 + n == path.size() || path[i + 1 + n] == '.' || path[i + 1 + n] == '^')) {
      shown += '[' + path.substr(i + 1, n) + ']';
      i += 1 + n;
    } else {
      shown += path[i] == '^' ? std::string("->") : std::string(1, path[i]);
      ++i;
    }
  }
  return shown;
}

int EE_InString() { return inString; }

EE_SyntaxOnly::EE_SyntaxOnly() : outer_(syntaxOnly) {
  syntaxOnly = true;
  valueRefused = false;
}
EE_SyntaxOnly::~EE_SyntaxOnly() { syntaxOnly = outer_; }
bool EE_SyntaxOnly::ValueRefused() const { return valueRefused; }

EE_WideResults::EE_WideResults() : outer_(allowWide) { allowWide = true; }
EE_WideResults::~EE_WideResults() { allowWide = outer_; }

double EE_ToDouble(const ExpVal &value) { return AsDouble(value); }

int32_t EE_ToInteger(double d) { return Truncate<int32_t>(d); }
