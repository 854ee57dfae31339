// Generated C programs for sdcc: random structures of bit fields (widths 1 to 8 and a few wider ones,
// signed and unsigned, several to a byte, ordinary members between them) and char arrays of bytes that C
// escapes, which the program assigns and then stops in done(); with what the debugger shows of them.
//
// And programs over the whole range of C types that sdcc compiles for the Pindar (`Typed`): every integer
// width signed and unsigned at its extremes, float, long long, an enumeration, nested structures and
// arrays, a pointer to a pointer, a union read through each member, block scopes whose locals shadow each
// other, statics of one name in two files and a recursion, with the values E shows at each stop and the
// writes of the debugger that E and the program then read back.
//
// And programs of integer constants (`Constants`): of every range up to 64 bits in every radix, with C's
// suffixes, what C's conversions make of them, and how often a long long compares with them.
#pragma once

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace cvalues {

// One member of a generated structure: a bit field of `width` bits, or an ordinary member (width 0).
struct Member {
  std::string type;
  int width;
  int32_t value; // what the program assigns
  // What the debugger shows: sdcc's debug information types every bit field unsigned (a signed field's type
  // is its unit's unsigned type), so a signed field shows its bits as an unsigned number.
  int32_t Shown() const { return width ? int32_t(uint32_t(value) & ((1u << width) - 1)) : value; }
};

struct Generated {
  uint32_t seed = 0;
  std::vector<std::vector<Member>> records; // R0, R1 ...: members f0, f1 ...
  std::vector<std::vector<uint8_t>> arrays; // a0, a1 ...: initialised char arrays
  std::vector<size_t> pointed;              // p<k> = &a<k>[pointed[k]]

  static Generated Make(uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Generated g;
    g.seed = seed;
    static const char *const kFieldTypes[] = {"unsigned char", "unsigned int", "signed char", "signed int"};
    for (int r = pick(1, 3); r > 0; --r) {
      std::vector<Member> members;
      for (int m = pick(2, 8); m > 0; --m) {
        Member member;
        int kind = pick(0, 9);
        if (kind == 0) { // an ordinary member between the fields
          member = {pick(0, 1) ? "unsigned char" : "signed char", 0, 0};
          member.value = member.type[0] == 'u' ? pick(0, 255) : pick(-128, 127);
        } else if (kind == 1) { // a wider field, in a unit of two bytes
          member = {"unsigned int", pick(9, 16), 0};
          member.value = int32_t(uint32_t(pick(0, 0xFFFF)) & ((1u << member.width) - 1));
        } else {
          member = {kFieldTypes[pick(0, 3)], pick(1, 8), 0};
          bool isSigned = member.type[0] == 's';
          int32_t half = 1 << (member.width - 1);
          // A signed field of one bit holds 0 and -1.
          member.value = isSigned ? pick(-half, half - 1) : pick(0, (1 << member.width) - 1);
        }
        members.push_back(member);
      }
      g.records.push_back(members);
    }
    // Bytes that C escapes, hexadecimal digits after them, and printable ones.
    static const uint8_t kBytes[] = {0x01, 0x12, 0x7F, 0x80, 0xFF, '\n', '"',
                                     '\\', '4',  'A',  'b',  'F',  'g',  ' '};
    for (int a = pick(1, 2); a > 0; --a) {
      std::vector<uint8_t> bytes;
      for (int n = pick(2, 6); n > 0; --n)
        bytes.push_back(kBytes[pick(0, int(sizeof kBytes) - 1)]);
      g.pointed.push_back(size_t(pick(0, int(bytes.size()) - 1)));
      g.arrays.push_back(bytes);
    }
    return g;
  }

  std::string Source() const {
    std::ostringstream c;
    for (size_t r = 0; r < records.size(); ++r) {
      c << "struct r" << r << " {";
      for (size_t m = 0; m < records[r].size(); ++m) {
        c << " " << records[r][m].type << " f" << m;
        if (records[r][m].width)
          c << ":" << records[r][m].width;
        c << ";";
      }
      c << " } R" << r << ";\n";
    }
    for (size_t a = 0; a < arrays.size(); ++a) {
      c << "unsigned char a" << a << "[" << arrays[a].size() << "] = {";
      for (size_t i = 0; i < arrays[a].size(); ++i)
        c << (i ? ", " : "") << unsigned(arrays[a][i]);
      c << "};\nunsigned char *p" << a << ";\n";
    }
    c << "void done(void)\n{\n  for (;;)\n    ;\n}\nvoid main(void)\n{\n";
    for (size_t r = 0; r < records.size(); ++r)
      for (size_t m = 0; m < records[r].size(); ++m)
        c << "  R" << r << ".f" << m << " = " << records[r][m].value << ";\n";
    for (size_t a = 0; a < arrays.size(); ++a)
      c << "  p" << a << " = &a" << a << "[" << pointed[a] << "];\n";
    c << "  done();\n}\n";
    return c.str();
  }

  // The E lines with what each shows: " =" and the value, or the error.
  std::vector<std::pair<std::string, std::string>> Expected() const {
    std::vector<std::pair<std::string, std::string>> lines;
    for (size_t r = 0; r < records.size(); ++r)
      for (size_t m = 0; m < records[r].size(); ++m)
        lines.push_back({'R' + std::to_string(r) + ".f" + std::to_string(m),
                         " =" + std::to_string(records[r][m].Shown())});
    for (size_t a = 0; a < arrays.size(); ++a) {
      std::string name = "a" + std::to_string(a), last = std::to_string(arrays[a].size() - 1);
      lines.push_back({name + "[" + last + "]", " =" + std::to_string(arrays[a].back())});
      lines.push_back({"*" + name, " =" + std::to_string(arrays[a].front())});
      std::string end = std::to_string(arrays[a].size());
      lines.push_back({name + "[" + end + "]", "Error: cannot read " + name + "[" + end + "]: the index " +
                                                   end + " is out of the range 0.." + last});
      // Through the pointer, the array's last element.
      size_t step = arrays[a].size() - 1 - pointed[a];
      lines.push_back({"p" + std::to_string(a) + "[" + std::to_string(step) + "]",
                       " =" + std::to_string(arrays[a].back())});
    }
    return lines;
  }

  // A condition that holds when the debugger reads the first fields as the program assigned them.
  std::string Condition() const {
    std::string condition;
    for (size_t m = 0; m < records[0].size() && m < 4; ++m)
      condition += (m ? " && " : "") + std::string("R0.f") + std::to_string(m) +
                   " == " + std::to_string(records[0][m].Shown());
    return condition;
  }

  // The programs with one member or one array less, for the smallest failing program.
  std::vector<Generated> Smaller() const {
    std::vector<Generated> smaller;
    for (size_t r = 0; r < records.size(); ++r)
      for (size_t m = 0; m < records[r].size(); ++m) {
        if (r == 0 && records[0].size() == 1)
          continue;
        Generated g = *this;
        g.records[r].erase(g.records[r].begin() + long(m));
        if (g.records[r].empty())
          g.records.erase(g.records.begin() + long(r));
        smaller.push_back(g);
      }
    for (size_t a = 0; a < arrays.size(); ++a) {
      Generated g = *this;
      g.arrays.erase(g.arrays.begin() + long(a));
      g.pointed.erase(g.pointed.begin() + long(a));
      smaller.push_back(g);
    }
    return smaller;
  }
};

// ---- Every type ----

struct IntType {
  const char *name;
  int size;
  bool isSigned;
  const char *suffix; // of a literal of the type
};
// The integer types of sdcc for the Pindar: int is 16 bits, long 32, long long 64.
inline const IntType kIntTypes[] = {{"signed char", 1, true, ""}, {"unsigned char", 1, false, "U"},
                                    {"short", 2, true, ""},       {"unsigned short", 2, false, "U"},
                                    {"int", 2, true, ""},         {"unsigned int", 2, false, "U"},
                                    {"long", 4, true, "L"},       {"unsigned long", 4, false, "UL"},
                                    {"long long", 8, true, "LL"}, {"unsigned long long", 8, false, "ULL"}};
constexpr int kIntTypeCount = int(sizeof kIntTypes / sizeof kIntTypes[0]);

// A value of an integer type: its bits, extended as the type says.
struct Number {
  int type = 0;
  int64_t value = 0;

  const IntType &Type() const { return kIntTypes[type]; }
  int64_t Max() const {
    return Type().size == 8 ? (Type().isSigned ? INT64_MAX : -1)
                            : (Type().isSigned ? (int64_t(1) << (8 * Type().size - 1)) - 1
                                               : (int64_t(1) << (8 * Type().size)) - 1);
  }
  int64_t Min() const { return Type().isSigned ? -Max() - 1 : 0; }
  // The value as E shows it, in decimal.
  std::string Shown() const {
    return Type().isSigned ? std::to_string(value) : std::to_string(uint64_t(value));
  }
  // A C constant of the type ("(-2147483647L - 1)", "65535U").
  std::string Literal() const {
    const IntType &t = Type();
    if (!t.isSigned)
      return std::to_string(uint64_t(value)) + t.suffix;
    if (value == Min())
      return "(-" + std::to_string(Max()) + t.suffix + " - 1)";
    return value < 0 ? "(" + std::to_string(value) + t.suffix + ")" : std::to_string(value) + t.suffix;
  }
  // The value of the type that the low bytes of `bits` make.
  static Number OfBits(int type, uint64_t bits) {
    Number n;
    n.type = type;
    int size = kIntTypes[type].size;
    if (size < 8) {
      bits &= (uint64_t(1) << (8 * size)) - 1;
      if (kIntTypes[type].isSigned && (bits >> (8 * size - 1)) & 1)
        bits |= ~uint64_t(0) << (8 * size);
    }
    n.value = int64_t(bits);
    return n;
  }
};

// A float as C writes it exactly, and as E and the data window show it.
inline std::string FloatLiteral(float f) {
  char text[48];
  std::snprintf(text, sizeof text, "%.17g", double(f));
  std::string literal = text;
  if (literal.find_first_of(".e") == std::string::npos)
    literal += ".0";
  return "(" + literal + "f)";
}
inline std::string FloatShown(double f) {
  char text[48];
  std::snprintf(text, sizeof text, "%.10g", f);
  return text;
}

// A member of the nested structure: a leaf of an integer type, or a structure of members; an array of
// `count` (and `count2`, two dimensions) when these are not 0.
struct Node {
  std::string name;
  int type = -1; // a leaf's integer type
  std::vector<Node> members;
  int count = 0, count2 = 0;

  // The C text of each leaf element ("N0.in[1].y[0]") with its type.
  void Leaves(const std::string &prefix, std::vector<std::pair<std::string, int>> &out) const {
    std::vector<std::string> elements;
    if (count == 0)
      elements.push_back(prefix + name);
    for (int i = 0; i < count; ++i)
      if (count2 == 0)
        elements.push_back(prefix + name + "[" + std::to_string(i) + "]");
      else
        for (int j = 0; j < count2; ++j)
          elements.push_back(prefix + name + "[" + std::to_string(i) + "][" + std::to_string(j) + "]");
    for (const std::string &element : elements) {
      if (type >= 0)
        out.push_back({element, type});
      else
        for (const Node &m : members)
          m.Leaves(element + ".", out);
    }
  }
  std::string Declaration() const {
    std::string text = type >= 0 ? std::string(kIntTypes[type].name) : "struct {";
    if (type < 0)
      for (const Node &m : members)
        text += " " + m.Declaration();
    if (type < 0)
      text += " }";
    text += " " + name;
    if (count)
      text += "[" + std::to_string(count) + "]";
    if (count2)
      text += "[" + std::to_string(count2) + "]";
    return text + ";";
  }
};

struct Typed {
  uint32_t seed = 0;
  std::vector<Number> scalars;      // g0, g1, ...
  std::vector<float> floats;        // f0, f1, ...
  std::vector<int32_t> enumerators; // enum e0 { E0_0 = ..., ... } en0; en0 holds the one at `chosen`
  size_t chosen = 0;
  Node nested;                                        // struct n0 { ... } N0, when it has members
  std::vector<std::pair<std::string, Number>> leaves; // every leaf element of N0 with its value
  bool pointers = false;                              // t0, p0 = &t0, pp0 = &p0
  Number pointee;
  bool hasUnion = false; // U0, written through U0.l
  uint32_t unionBits = 0;
  std::vector<Number> shadows; // blk(): the v of each nesting level, outermost first (none: no blk)
  Number other;                // blk(): w, of the outermost level
  bool statics = false;        // st of c.c and st of d.c
  Number st[2];
  int depth = 0; // rec(1, depth): recsum = 2 * (depth + ... + 1); 0 for no recursion
  // The levels of rec() where a breakpoint on its stack's n and twice stops, deepest last (-1: none).
  int recStops[2] = {-1, -1};
  // An array of structures and an array of integers with pointers into them, and what C's pointer
  // arithmetic makes of those: the addresses it gives, which the program stores in cq0 to cq4.
  struct Arrays {
    bool present = false;
    int aType = 0, bType = 0, eType = 0; // of Q0[i].a, Q0[i].b[2] and A0[i]
    std::vector<std::vector<Number>> q;  // Q0[i]: a, b[0], b[1]
    std::vector<Number> a;               // A0[i]
    int qp = 0, qq = 0, ap = 0, aq = 0;  // qp = &Q0[qp], qq = &Q0[qq], ap = &A0[ap], aq = &A0[aq]
    int qStep = 0, aStep = 0, aBack = 0; // qp + qStep, ap + aStep and aq - aBack lie in their arrays
    // Casts to pointer types, counted as C counts them: cq5 = (T *)qp + castStep, cq6 = (struct q0 *)ap +
    // structStep, cq7 = (T **)qpp + 1, cd0 = (T *)&A0[last] - (T *)A0 and, where it lies in A0,
    // cv0 = *((T *)A0 + castIndex), with T the integer type castType.
    int castType = 0, castStep = 0, structStep = 0, castIndex = -1;
  } arrays;
  // The debugger's writes at done(): into g<scalar> (f0 for a scalar of -1), the new bits; the program
  // copies each into cp<k> before again().
  struct Write {
    int scalar;
    uint64_t bits;
  };
  std::vector<Write> writes;
  // Floats whose integer part needs 32 bits (2^31 <= |b| < 2^32), which the program casts to long (kl<k>)
  // and, where positive, to unsigned long (ku<k>): sdcc's library wraps these as C's integer conversions
  // do. Beside them every scalar cast to char (kc<k>, sdcc's char is unsigned) and each long's constant
  // cast to double (kd<k>, sdcc's double is a float; sdcc works the cast of a constant out as C does,
  // where its library's conversion at run time may round the last bit of a long of more than 24 bits the
  // other way).
  std::vector<float> bigs;

  static Number RandomNumber(std::mt19937 &random, int type) {
    std::uniform_int_distribution<int> pick(0, 5);
    Number n;
    n.type = type;
    switch (pick(random)) {
    case 0:
      n.value = n.Min();
      break;
    case 1:
      n.value = n.Max();
      break;
    case 2:
      n.value = n.Type().isSigned ? -1 : 0;
      break;
    case 3:
      n.value = 1;
      break;
    default:
      n = Number::OfBits(type, std::uniform_int_distribution<uint64_t>()(random));
      break;
    }
    return n;
  }
  static float RandomFloat(std::mt19937 &random) {
    switch (std::uniform_int_distribution<int>(0, 5)(random)) {
    case 0:
      return FLT_MAX;
    case 1:
      return -FLT_MIN;
    case 2:
      return 2.75f;
    default: {
      // Exact: a mantissa of 20 bits and a power of two.
      int mantissa = std::uniform_int_distribution<int>(-(1 << 20), 1 << 20)(random);
      int exponent = std::uniform_int_distribution<int>(-30, 30)(random);
      return std::ldexp(float(mantissa), exponent);
    }
    }
  }

  static Typed Make(uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Typed g;
    g.seed = seed;
    // Every integer type once, in a random order, and a few more.
    std::vector<int> types;
    for (int t = 0; t < kIntTypeCount; ++t)
      types.push_back(t);
    std::shuffle(types.begin(), types.end(), random);
    for (int more = pick(0, 3); more > 0; --more)
      types.push_back(pick(0, kIntTypeCount - 1));
    for (int t : types)
      g.scalars.push_back(RandomNumber(random, t));
    for (int n = pick(1, 3); n > 0; --n)
      g.floats.push_back(RandomFloat(random));
    for (int n = pick(2, 4); n > 0; --n)
      g.enumerators.push_back(pick(-300, 300));
    std::sort(g.enumerators.begin(), g.enumerators.end());
    g.enumerators.erase(std::unique(g.enumerators.begin(), g.enumerators.end()), g.enumerators.end());
    g.chosen = size_t(pick(0, int(g.enumerators.size()) - 1));
    // The nested structure: two levels, arrays of one and two dimensions.
    auto leaf = [&](const std::string &name, int count, int count2) {
      Node n;
      n.name = name;
      n.type = pick(0, kIntTypeCount - 1);
      n.count = count;
      n.count2 = count2;
      return n;
    };
    g.nested.name = "N0";
    g.nested.members.push_back(leaf("a", 0, 0));
    Node inner;
    inner.name = "in";
    inner.count = pick(1, 2);
    inner.members.push_back(leaf("x", 0, 0));
    inner.members.push_back(leaf("y", pick(1, 3), 0));
    g.nested.members.push_back(inner);
    g.nested.members.push_back(leaf("m", 2, pick(1, 3)));
    std::vector<std::pair<std::string, int>> paths;
    g.nested.Leaves("", paths);
    for (const auto &[path, type] : paths)
      g.leaves.push_back({path, RandomNumber(random, type)});
    g.pointers = true;
    g.pointee = RandomNumber(random, pick(0, kIntTypeCount - 1));
    g.hasUnion = true;
    // Bits whose float is a number (not an infinity or a NaN).
    g.unionBits = uint32_t(std::uniform_int_distribution<uint32_t>()(random)) & 0xBFFFFFFFu;
    for (int level = pick(1, 3); level > 0; --level)
      g.shadows.push_back(RandomNumber(random, pick(0, kIntTypeCount - 1)));
    g.other = RandomNumber(random, pick(0, kIntTypeCount - 1));
    g.statics = true;
    int staticType = pick(0, kIntTypeCount - 1);
    g.st[0] = RandomNumber(random, staticType);
    g.st[1] = RandomNumber(random, staticType);
    g.depth = pick(1, 4);
    // Writes of every width: a byte, a word, a long, the two longs of a long long, a float's bits.
    for (size_t k = 0; k < g.scalars.size(); ++k) {
      int size = g.scalars[k].Type().size;
      bool taken = std::any_of(g.writes.begin(), g.writes.end(), [&](const Write &w) {
        return w.scalar >= 0 && g.scalars[size_t(w.scalar)].Type().size == size;
      });
      if (!taken)
        g.writes.push_back({int(k), std::uniform_int_distribution<uint64_t>()(random)});
    }
    g.writes.push_back({-1, uint64_t(std::uniform_int_distribution<uint32_t>()(random) & 0xBFFFFFFFu)});
    g.recStops[0] = pick(0, g.depth);
    g.recStops[1] = g.recStops[0] > 0 ? pick(0, g.recStops[0] - 1) : -1;
    Arrays &x = g.arrays;
    x.present = true;
    x.aType = pick(0, kIntTypeCount - 1);
    x.bType = pick(0, kIntTypeCount - 1);
    x.eType = pick(0, kIntTypeCount - 1);
    for (int n = pick(2, 4); n > 0; --n)
      x.q.push_back(
          {RandomNumber(random, x.aType), RandomNumber(random, x.bType), RandomNumber(random, x.bType)});
    for (int n = pick(3, 6); n > 0; --n)
      x.a.push_back(RandomNumber(random, x.eType));
    int nq = int(x.q.size()), na = int(x.a.size());
    x.qp = pick(0, nq - 1);
    x.qq = pick(0, nq - 1);
    x.ap = pick(0, na - 1);
    x.aq = pick(0, na - 1);
    x.qStep = pick(-x.qp, nq - 1 - x.qp);
    x.aStep = pick(-x.ap, na - 1 - x.ap);
    x.aBack = pick(x.aq - (na - 1), x.aq);
    x.castType = pick(0, kIntTypeCount - 1);
    x.castStep = pick(-3, 3);
    x.structStep = pick(-2, 2);
    int fit = na * kIntTypes[x.eType].size / kIntTypes[x.castType].size;
    x.castIndex = fit > 0 ? pick(0, fit - 1) : -1;
    for (int n = pick(1, 2); n > 0; --n) {
      // A mantissa of 24 bits at the power of two that makes it 32 bits long, or a limit.
      int kind = pick(0, 4);
      double magnitude = kind == 0   ? 2147483648.0
                         : kind == 1 ? 4294967040.0
                                     : std::ldexp(double((1 << 23) + pick(0, (1 << 23) - 1)), 8);
      g.bigs.push_back(float(pick(0, 1) ? -magnitude : magnitude));
    }
    return g;
  }

  // The new value of a write, as the program's variable holds it.
  Number Written(const Write &w) const { return Number::OfBits(scalars[size_t(w.scalar)].type, w.bits); }
  static float FloatOfBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  // The main file (c.c) and, with the statics, the second one (d.c).
  std::string Source() const {
    std::ostringstream c;
    c << "volatile unsigned char mk;\n";
    for (size_t k = 0; k < scalars.size(); ++k)
      c << scalars[k].Type().name << " g" << k << ";\n";
    for (size_t k = 0; k < floats.size(); ++k)
      c << "float f" << k << ";\n";
    for (size_t k = 0; k < writes.size(); ++k)
      c << (writes[k].scalar < 0 ? "float" : scalars[size_t(writes[k].scalar)].Type().name) << " cp" << k
        << ";\n";
    if (!enumerators.empty()) {
      c << "enum e0 {";
      for (size_t k = 0; k < enumerators.size(); ++k)
        c << (k ? ", " : " ") << "E0_" << k << " = " << enumerators[k];
      c << " } en0;\n";
    }
    if (!nested.members.empty()) {
      c << "struct n0 {";
      for (const Node &m : nested.members)
        c << " " << m.Declaration();
      c << " } N0;\n";
    }
    if (pointers)
      c << pointee.Type().name << " t0, *p0, **pp0;\n";
    if (arrays.present)
      c << "struct q0 { " << kIntTypes[arrays.aType].name << " a; " << kIntTypes[arrays.bType].name
        << " b[2]; } Q0[" << arrays.q.size() << "];\n"
        << kIntTypes[arrays.eType].name << " A0[" << arrays.a.size() << "], *ap, *aq;\n"
        << "struct q0 *qp, *qq, **qpp;\nunsigned int cq0, cq1, cq2, cq3, cq4, cq5, cq6, cq7;\nint cd0;\n"
        << kIntTypes[arrays.castType].name << " cv0;\n";
    if (hasUnion)
      c << "union u0 { unsigned long l; unsigned int w[2]; unsigned char b[4]; signed char s[4]; long sl; "
           "float f; } U0;\n";
    for (size_t k = 0; k < scalars.size(); ++k) {
      c << "char kc" << k << ";\n";
      if (scalars[k].Type().size == 4)
        c << "float kd" << k << ";\n";
    }
    for (size_t k = 0; k < bigs.size(); ++k)
      c << "volatile float bf" << k << ";\nlong kl" << k << ";\nunsigned long ku" << k << ";\n";
    if (statics)
      c << "static " << st[0].Type().name << " st = " << st[0].Literal() << ";\nvoid other(void);\n";
    if (depth)
      // n comes second, on the stack, where every frame has its own (the first parameter is passed in A).
      c << "int recsum;\nvoid deep(void)\n{\n  mk++;\n}\nint rec(unsigned char one, int n) __reentrant\n{\n"
           "  volatile int twice = n + n;\n  if (n == 0) {\n    deep();\n    return twice + one - 1;\n  }\n"
           "  return rec(one, n - 1) + twice;\n}\n";
    if (!shadows.empty()) {
      c << "void blk(void)\n{\n  volatile " << shadows[0].Type().name << " v;\n  volatile "
        << other.Type().name << " w;\n  v = " << shadows[0].Literal() << ";\n  w = " << other.Literal()
        << ";\n";
      for (size_t level = 1; level < shadows.size(); ++level) {
        std::string indent(2 * level, ' ');
        c << indent << "{\n"
          << indent << "  volatile " << shadows[level].Type().name << " v;\n"
          << indent << "  v = " << shadows[level].Literal() << ";\n";
      }
      for (size_t level = shadows.size(); level-- > 0;) {
        std::string indent(2 * level + 2, ' ');
        c << indent << "mk = " << level + 1 << ";\n";
        if (level > 0)
          c << std::string(2 * level, ' ') << "}\n";
      }
      c << "}\n";
    }
    c << "void done(void)\n{\n  mk++;\n}\nvoid again(void)\n{\n  mk++;\n}\nvoid main(void)\n{\n";
    for (size_t k = 0; k < scalars.size(); ++k)
      c << "  g" << k << " = " << scalars[k].Literal() << ";\n";
    for (size_t k = 0; k < floats.size(); ++k)
      c << "  f" << k << " = " << FloatLiteral(floats[k]) << ";\n";
    if (!enumerators.empty())
      c << "  en0 = E0_" << chosen << ";\n";
    for (const auto &[path, value] : leaves)
      c << "  " << path << " = " << value.Literal() << ";\n";
    if (pointers)
      c << "  t0 = " << pointee.Literal() << ";\n  p0 = &t0;\n  pp0 = &p0;\n";
    if (arrays.present) {
      const Arrays &x = arrays;
      for (size_t i = 0; i < x.q.size(); ++i)
        c << "  Q0[" << i << "].a = " << x.q[i][0].Literal() << ";\n  Q0[" << i
          << "].b[0] = " << x.q[i][1].Literal() << ";\n  Q0[" << i << "].b[1] = " << x.q[i][2].Literal()
          << ";\n";
      for (size_t i = 0; i < x.a.size(); ++i)
        c << "  A0[" << i << "] = " << x.a[i].Literal() << ";\n";
      c << "  qp = &Q0[" << x.qp << "];\n  qq = &Q0[" << x.qq << "];\n  qpp = &qp;\n  ap = &A0[" << x.ap
        << "];\n  aq = &A0[" << x.aq << "];\n"
        << "  cq0 = (unsigned int)(qp + " << x.qStep << ");\n  cq1 = (unsigned int)(ap + " << x.aStep
        << ");\n  cq2 = (unsigned int)&qp->b[1];\n  cq3 = (unsigned int)(aq - " << x.aBack
        << ");\n  cq4 = (unsigned int)((char *)qp + 1);\n";
      std::string t = kIntTypes[x.castType].name;
      c << "  cq5 = (unsigned int)((" << t << " *)qp + " << x.castStep
        << ");\n  cq6 = (unsigned int)((struct q0 *)ap + " << x.structStep << ");\n  cq7 = (unsigned int)(("
        << t << " **)qpp + 1);\n  cd0 = (" << t << " *)&A0[" << x.a.size() - 1 << "] - (" << t << " *)A0;\n";
      if (x.castIndex >= 0)
        c << "  cv0 = *((" << t << " *)A0 + " << x.castIndex << ");\n";
    }
    if (hasUnion)
      c << "  U0.l = " << unionBits << "UL;\n";
    if (!shadows.empty())
      c << "  blk();\n";
    if (statics)
      c << "  other();\n";
    if (depth)
      c << "  recsum = rec(1, " << depth << ");\n";
    // The program's own casts, by sdcc's library at run time (a volatile float is not folded).
    for (size_t k = 0; k < scalars.size(); ++k) {
      c << "  kc" << k << " = (char)g" << k << ";\n";
      if (scalars[k].Type().size == 4)
        c << "  kd" << k << " = (double)" << scalars[k].Literal() << ";\n";
    }
    for (size_t k = 0; k < bigs.size(); ++k) {
      c << "  bf" << k << " = " << FloatLiteral(bigs[k]) << ";\n  kl" << k << " = (long)bf" << k << ";\n";
      if (bigs[k] > 0)
        c << "  ku" << k << " = (unsigned long)bf" << k << ";\n";
    }
    c << "  done();\n";
    for (size_t k = 0; k < writes.size(); ++k)
      c << "  cp" << k << " = " << (writes[k].scalar < 0 ? "f" : "g")
        << (writes[k].scalar < 0 ? 0 : writes[k].scalar) << ";\n";
    c << "  again();\n  for (;;)\n    ;\n}\n";
    return c.str();
  }
  std::string OtherSource() const {
    if (!statics)
      return "";
    return "extern volatile unsigned char mk;\nstatic " + std::string(st[1].Type().name) +
           " st = " + st[1].Literal() + ";\nvoid other(void)\n{\n  mk = st != 0;\n}\n";
  }
  // The source line of each stop in blk(), innermost first (1-based lines of c.c).
  std::vector<int> BlockStopLines() const {
    std::vector<int> lines;
    std::istringstream in(Source());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (line.find("  mk = ") != std::string::npos && line.find("mk = st") == std::string::npos)
        lines.push_back(number);
    }
    return lines;
  }

  // The source line of rec()'s test of n, where its stack holds this level's n and twice (0 without rec).
  int RecStopLine() const {
    std::istringstream in(Source());
    int number = 0;
    for (std::string line; std::getline(in, line);)
      if (++number && line == "  if (n == 0) {")
        return number;
    return 0;
  }

  // `expression == value`, a constant of up to 64 bits as C writes it.
  static std::string Equals(const std::string &expression, const Number &n) {
    return "(" + expression + ") == " + n.Shown();
  }
  // Breakpoint conditions that hold where the program assigned what they read: in rec() at the chosen
  // levels (n and twice on the stack, one in a register), in other() (the statics of both files), and at
  // done() (members reached through pointers).
  std::string RecCondition() const {
    std::string levels = "n == " + std::to_string(recStops[0]);
    if (recStops[1] >= 0)
      levels = "(" + levels + " || n == " + std::to_string(recStops[1]) + ")";
    return levels + " && twice == n + n && one == 1";
  }
  std::string OtherCondition() const { return Equals("st", st[1]) + " && " + Equals("c::st", st[0]); }
  std::string DoneCondition() const {
    std::vector<std::string> parts;
    if (pointers)
      parts = {Equals("*p0", pointee), Equals("pp0[0][0]", pointee)};
    if (arrays.present) {
      parts.push_back(Equals("(*qpp)->a", arrays.q[size_t(arrays.qp)][0]));
      parts.push_back(Equals("qp->b[1]", arrays.q[size_t(arrays.qp)][2]));
      parts.push_back(
          Equals("*(ap + " + std::to_string(arrays.aStep) + ")", arrays.a[size_t(arrays.ap + arrays.aStep)]));
      if (arrays.castIndex >= 0)
        parts.push_back(CastRead() + " == cv0");
    }
    std::string condition;
    for (const std::string &part : parts)
      condition += (condition.empty() ? "" : " && ") + part;
    return condition;
  }

  // *((T *)A0 + castIndex) as the debugger reads it, and the value there: the bytes of A0's elements, most
  // significant first, taken as a T.
  std::string CastRead() const {
    return "*(((" + std::string(kIntTypes[arrays.castType].name) + " *)A0) + " +
           std::to_string(arrays.castIndex) + ")";
  }
  Number CastValue() const {
    std::vector<uint8_t> bytes;
    for (const Number &n : arrays.a)
      for (int b = n.Type().size - 1; b >= 0; --b)
        bytes.push_back(uint8_t(uint64_t(n.value) >> (8 * b)));
    int size = kIntTypes[arrays.castType].size;
    uint64_t bits = 0;
    for (int b = 0; b < size; ++b)
      bits = bits << 8 | bytes[size_t(arrays.castIndex * size + b)];
    return Number::OfBits(arrays.castType, bits);
  }

  using Lines = std::vector<std::pair<std::string, std::string>>;
  // E lines at rec()'s stop on the level n.
  static Lines AtRecStop(int n) {
    return {{"n", " =" + std::to_string(n)}, {"twice", " =" + std::to_string(2 * n)}, {"one", " =1"}};
  }
  // E lines at the stop in blk() of each nesting level, innermost first.
  Lines AtBlockStop(size_t level) const {
    return {{"v", " =" + shadows[level].Shown()}, {"w", " =" + other.Shown()}};
  }
  // E lines at other() in d.c: its own static, and c.c's by the module's name.
  Lines AtOther() const { return {{"st", " =" + st[1].Shown()}, {"c::st", " =" + st[0].Shown()}}; }
  // E lines at done().
  Lines AtDone() const {
    Lines lines;
    for (size_t k = 0; k < scalars.size(); ++k)
      lines.push_back({"g" + std::to_string(k), " =" + scalars[k].Shown()});
    for (size_t k = 0; k < floats.size(); ++k) {
      lines.push_back({"f" + std::to_string(k), " =" + FloatShown(floats[k])});
      // The evaluator computes with doubles: FLT_MAX * 4 is a number there.
      lines.push_back({"f" + std::to_string(k) + " * 4", " =" + FloatShown(double(floats[k]) * 4)});
      // A cast takes the rest of the expression: (double)5 / 2 is 2; in parentheses of its own, 2.5.
      lines.push_back(
          {"f" + std::to_string(k) + " * ((double)5 / 2)", " =" + FloatShown(double(floats[k]) * 2)});
      lines.push_back(
          {"f" + std::to_string(k) + " * (((double)5) / 2)", " =" + FloatShown(double(floats[k]) * 2.5)});
    }
    if (!enumerators.empty()) {
      lines.push_back({"en0", " =" + std::to_string(enumerators[chosen])});
      // sdcc describes no enumeration: a cast to one gives an int.
      lines.push_back({"(enum e0)en0", " =" + std::to_string(enumerators[chosen])});
    }
    // Casts as the program's C makes them: its char unsigned, its double a float, a float's integer part
    // wrapped to the type's width (C leaves that undefined; sdcc's library wraps below 2^32). A cast takes
    // the rest of the expression: compared, it stands in parentheses of its own.
    for (size_t k = 0; k < scalars.size(); ++k) {
      std::string g = "g" + std::to_string(k), at = std::to_string(k);
      lines.push_back({"(char)" + g, " =" + std::to_string(uint8_t(uint64_t(scalars[k].value)))});
      lines.push_back({"((char)" + g + ") == kc" + at, " =1"});
      if (scalars[k].Type().size == 4) {
        double value =
            scalars[k].Type().isSigned ? double(scalars[k].value) : double(uint64_t(scalars[k].value));
        lines.push_back({"(double)" + g, " =" + FloatShown(float(value))});
        lines.push_back({"((double)" + g + ") == kd" + at, " =1"});
      }
    }
    for (size_t k = 0; k < bigs.size(); ++k) {
      std::string b = "bf" + std::to_string(k), at = std::to_string(k);
      lines.push_back({"(long)" + b, " =" + std::to_string(int32_t(uint32_t(int64_t(bigs[k]))))});
      lines.push_back({"((long)" + b + ") == kl" + at, " =1"});
      if (bigs[k] > 0)
        lines.push_back({"((unsigned long)" + b + ") == ku" + at, " =1"});
    }
    for (const auto &[path, value] : leaves)
      lines.push_back({path, " =" + value.Shown()});
    if (pointers) {
      lines.push_back({"pp0[0][0]", " =" + pointee.Shown()});
      lines.push_back({"*p0", " =" + pointee.Shown()});
      lines.push_back({"pp0[0] == &t0", " =1"});
      lines.push_back({"**pp0", " =" + pointee.Shown()});
      lines.push_back({"*(p0 + 0)", " =" + pointee.Shown()});
    }
    if (arrays.present) {
      // Pointer arithmetic as C does it: counted in elements, judged by what the program assigned and by
      // the addresses that its own arithmetic gave.
      const Arrays &x = arrays;
      auto offset = [](const std::string &pointer, int step) {
        return pointer + (step < 0 ? " - " : " + ") + std::to_string(std::abs(step));
      };
      auto line = [&](const std::string &expression, const std::string &value) {
        lines.push_back({expression, " =" + value});
      };
      line("qp - qq", std::to_string(x.qp - x.qq));
      line("aq - ap", std::to_string(x.aq - x.ap));
      line("&Q0[" + std::to_string(x.q.size() - 1) + "] - Q0", std::to_string(x.q.size() - 1));
      line("*(" + offset("ap", x.aStep) + ")", x.a[size_t(x.ap + x.aStep)].Shown());
      line("(*qpp)->a", x.q[size_t(x.qp)][0].Shown());
      line("(*qpp)->b[1]", x.q[size_t(x.qp)][2].Shown());
      line("(" + offset("qp", x.qStep) + ")->b[0]", x.q[size_t(x.qp + x.qStep)][1].Shown());
      line("(*(" + offset("qp", x.qStep) + ")).a", x.q[size_t(x.qp + x.qStep)][0].Shown());
      line("**qpp == qp", "1");
      line(offset("qp", x.qStep) + " == cq0", "1");
      line(offset("ap", x.aStep) + " == cq1", "1");
      line("&(qp->b[1]) == cq2", "1");
      line(offset("aq", -x.aBack) + " == cq3", "1");
      line("((char *)qp) + 1 == cq4", "1");
      // Casts to pointer types count elements of their type; the cast takes the rest of the expression, so
      // each stands in parentheses of its own.
      std::string t = kIntTypes[x.castType].name;
      line(offset("((" + t + " *)qp)", x.castStep) + " == cq5", "1");
      line(offset("((struct q0 *)ap)", x.structStep) + " == cq6", "1");
      line("((" + t + " **)qpp) + 1 == cq7", "1");
      line("((" + t + " *)&A0[" + std::to_string(x.a.size() - 1) + "]) - ((" + t + " *)A0) == cd0", "1");
      if (x.castIndex >= 0) {
        line(CastRead(), CastValue().Shown());
        line(CastRead() + " == cv0", "1");
      }
    }
    if (hasUnion) {
      uint32_t b = unionBits;
      lines.push_back({"U0.l", " =" + std::to_string(b)});
      lines.push_back({"U0.sl", " =" + std::to_string(int32_t(b))});
      lines.push_back({"U0.w[0]", " =" + std::to_string(b >> 16)});
      lines.push_back({"U0.w[1]", " =" + std::to_string(b & 0xFFFF)});
      for (int i = 0; i < 4; ++i) {
        uint8_t byte = uint8_t(b >> (24 - 8 * i));
        lines.push_back({"U0.b[" + std::to_string(i) + "]", " =" + std::to_string(byte)});
        lines.push_back({"U0.s[" + std::to_string(i) + "]", " =" + std::to_string(int8_t(byte))});
      }
      lines.push_back({"U0.f", " =" + FloatShown(FloatOfBits(b))});
    }
    if (statics) {
      lines.push_back({"st", " =" + st[0].Shown()});
      lines.push_back({"d::st", " =" + st[1].Shown()});
    }
    if (depth)
      lines.push_back({"recsum", " =" + std::to_string(depth * (depth + 1))});
    return lines;
  }
  // E lines at done() whose operands follow C's conversions: an unsigned long compares, divides, takes a
  // remainder and shifts as unsigned (-1 is its largest value), a long long computes in 64 bits; and the
  // names that no item has, or an index outside the array.
  Lines Conversions() const {
    Lines lines;
    auto line = [&](const std::string &expression, auto value) {
      lines.push_back({expression, " =" + std::to_string(value)});
    };
    for (size_t k = 0; k < scalars.size(); ++k) {
      std::string g = "g";
      g += std::to_string(k);
      const IntType &t = scalars[k].Type();
      uint64_t u = uint64_t(scalars[k].value);
      int64_t v = scalars[k].value;
      if (t.size == 4 && !t.isSigned) {
        uint32_t w = uint32_t(u);
        line(g + " > 0", int(w > 0));
        line(g + " > -1", 0);
        line(g + " / 2", w / 2);
        line(g + " >> 1", w >> 1);
        line(g + " % 7", w % 7);
      } else if (t.size == 8 && t.isSigned) {
        line(g + " - 1", int64_t(u - 1));
        line(g + " / 3", v / 3);
        line(g + " < 0", int(v < 0));
      } else if (t.size == 8) {
        line(g + " >> 1", u >> 1);
        line(g + " % 10", u % 10);
        line(g + " + 1", u + 1);
      }
    }
    if (!leaves.empty()) {
      // The first leaf's array of two dimensions (m) refuses an index below it and one past it.
      std::string rows = std::to_string(nested.members.back().count - 1);
      lines.push_back(
          {"N0.m[-1][0]", "Error: cannot read N0.m[-1][0]: the index -1 is out of the range 0.." + rows});
      // 4294967295 is a long long and 0xFFFFFFFF an unsigned int, as in C: neither is -1.
      for (const char *index : {"4294967295", "0xFFFFFFFF"})
        lines.push_back(
            {"N0.m[" + std::string(index) + "][0]",
             "Error: cannot read N0.m[4294967295][0]: the index 4294967295 is out of the range 0.." + rows});
      // Every dimension says its range.
      std::string columns = std::to_string(nested.members.back().count2);
      std::string last = std::to_string(nested.members.back().count2 - 1);
      lines.push_back({"N0.m[1][" + columns + "]", "Error: cannot read N0.m[1][" + columns + "]: the index " +
                                                       columns + " is out of the range 0.." + last});
      lines.push_back(
          {"N0.m[0][-1]", "Error: cannot read N0.m[0][-1]: the index -1 is out of the range 0.." + last});
    }
    lines.push_back({"nosuch[0]", "Error: unknown identifier 'nosuch[0]'"});
    lines.push_back({"&nosuch", "Error: unknown identifier 'nosuch'"});
    return lines;
  }

  // The debugger's writes at done() (WB, WW, WL by the variable's size) and what E shows after them.
  std::vector<std::string> WriteCommands() const {
    std::vector<std::string> commands;
    for (const Write &w : writes) {
      if (w.scalar < 0) {
        commands.push_back("WL &f0 " + std::to_string(uint32_t(w.bits)));
        continue;
      }
      std::string at = "&g" + std::to_string(w.scalar);
      switch (scalars[size_t(w.scalar)].Type().size) {
      case 1:
        commands.push_back("WB " + at + " " + std::to_string(uint8_t(w.bits)));
        break;
      case 2:
        commands.push_back("WW " + at + " " + std::to_string(uint16_t(w.bits)));
        break;
      case 4:
        commands.push_back("WL " + at + " " + std::to_string(uint32_t(w.bits)));
        break;
      default:
        commands.push_back("WL " + at + " " + std::to_string(uint32_t(w.bits >> 32)));
        // Four bytes on: through a char pointer, since a C pointer counts elements.
        commands.push_back("WL ((char *)" + at + ") + 4 " + std::to_string(uint32_t(w.bits)));
        break;
      }
    }
    return commands;
  }
  // E of each written variable after the writes (at done()), or of its copy (at again()).
  Lines AfterWrites(bool copies) const {
    Lines lines;
    for (size_t k = 0; k < writes.size(); ++k) {
      const Write &w = writes[k];
      std::string name =
          copies ? "cp" + std::to_string(k) : (w.scalar < 0 ? "f0" : "g" + std::to_string(w.scalar));
      lines.push_back(
          {name, " =" + (w.scalar < 0 ? FloatShown(FloatOfBits(uint32_t(w.bits))) : Written(w).Shown())});
    }
    return lines;
  }

  // The programs with one part less, for the smallest failing program.
  std::vector<Typed> Smaller() const {
    std::vector<Typed> smaller;
    auto without = [&](auto change) {
      Typed g = *this;
      change(g);
      smaller.push_back(g);
    };
    for (size_t k = 0; k < scalars.size(); ++k)
      if (std::none_of(writes.begin(), writes.end(), [&](const Write &w) { return w.scalar == int(k); }))
        without([&](Typed &g) {
          g.scalars.erase(g.scalars.begin() + long(k));
          for (Write &w : g.writes)
            if (w.scalar > int(k))
              --w.scalar;
        });
    for (size_t k = 0; k < writes.size(); ++k)
      without([&](Typed &g) { g.writes.erase(g.writes.begin() + long(k)); });
    if (floats.size() > 1)
      without([&](Typed &g) { g.floats.pop_back(); });
    if (!enumerators.empty())
      without([&](Typed &g) { g.enumerators.clear(); });
    if (!nested.members.empty())
      without([&](Typed &g) {
        g.nested.members.clear();
        g.leaves.clear();
      });
    if (pointers)
      without([&](Typed &g) { g.pointers = false; });
    if (hasUnion)
      without([&](Typed &g) { g.hasUnion = false; });
    if (!shadows.empty())
      without([&](Typed &g) { g.shadows.pop_back(); });
    if (statics)
      without([&](Typed &g) { g.statics = false; });
    if (depth)
      without([&](Typed &g) {
        g.depth = 0;
        g.recStops[0] = g.recStops[1] = -1;
      });
    if (arrays.present)
      without([&](Typed &g) { g.arrays.present = false; });
    if (!bigs.empty())
      without([&](Typed &g) { g.bigs.pop_back(); });
    return smaller;
  }
};

// The sdcc lines that build a `Typed` program as c.elf (and as c.ihx for sdcc's simulator): the memory map
// of the 0xC20 with RAM up to 0x7FF, which the programs over every type need.
inline std::vector<std::string> TypedCompileLines(bool hex) {
  const std::string layout = " --code-loc 0xE000 --data-loc 0x80 --stack-loc 0x7FF --xram-loc 0x100";
  std::vector<std::string> lines = {"sdcc -mhc08 --debug --out-fmt-elf -c d.c",
                                    "sdcc -mhc08 --debug --out-fmt-elf" + layout + " c.c d.rel"};
  if (hex)
    lines.push_back("sdcc -mhc08 --out-fmt-ihx -o c.ihx" + layout + " c.c d.rel");
  return lines;
}
// The personality file of the 0xC20 with that RAM.
inline const char *kTypedPersonality = "I C20\nA 0080 07FF RAM\nB E000 FFFF ROM\n";

// The address of the first row of a line of c.c in the line table as GNU readelf --debug-dump=decodedline
// prints it; 0 when there is none.
inline uint32_t LineAddress(const std::string &decoded, int line) {
  std::istringstream in(decoded);
  for (std::string text; std::getline(in, text);) {
    std::istringstream row(text);
    std::string file, number, address;
    if (row >> file >> number >> address && file == "c.c" && number == std::to_string(line) &&
        address.rfind("0x", 0) == 0)
      return uint32_t(std::stoul(address, nullptr, 16));
  }
  return 0;
}

// The seeds of a run: the fixed ones, or those the environment names.
inline std::vector<uint32_t> Seeds(std::vector<uint32_t> fixed) {
  if (const char *one = std::getenv("C_VALUES_SEED"))
    return {uint32_t(std::strtoul(one, nullptr, 0))};
  if (const char *count = std::getenv("C_VALUES_SEEDS")) {
    const char *first = std::getenv("C_VALUES_FIRST_SEED");
    uint32_t from = first ? uint32_t(std::strtoul(first, nullptr, 0)) : 1000;
    fixed.clear();
    for (uint32_t i = 0; i < uint32_t(std::strtoul(count, nullptr, 0)); ++i)
      fixed.push_back(from + i);
  }
  return fixed;
}

// ---- Integer constants ----

// An integer constant as C writes it: its value, its radix and its suffix (u, l, ll in either case and
// order), and how the debugger's lines write it.
struct Constant {
  uint64_t value = 0;
  int radix = 10;     // 10, 16 or 8
  std::string suffix; // "", "u", "L", "ull", "LLU" ...
  bool upper = false; // hexadecimal digits and the x in upper case
  bool own = false;   // the debugger's lines write a hexadecimal one after $, an octal one after @

  bool IsUnsigned() const { return suffix.find_first_of("uU") != std::string::npos; }
  int Longs() const {
    return int(std::count_if(suffix.begin(), suffix.end(), [](char c) { return c == 'l' || c == 'L'; }));
  }
  std::string Digits() const {
    char text[32];
    if (radix == 10)
      return std::to_string(value);
    const char *format = radix == 8 ? "%llo" : upper ? "%llX" : "%llx";
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(value));
    return text;
  }
  // As C writes it (sdcc's source).
  std::string C() const {
    if (radix == 10)
      return Digits() + suffix;
    if (radix == 8)
      return (value ? "0" + Digits() : "0") + suffix;
    return (upper ? "0X" : "0x") + Digits() + suffix;
  }
  // As the debugger's lines write it.
  std::string Written() const {
    if (!own || radix == 10)
      return C();
    return (radix == 16 ? "$" : "@") + Digits() + suffix;
  }
  // C's type of the constant where int has `intBits` bits (16 for sdcc's, 32 for the debugger's), long 32
  // and long long 64: the first of its list that holds the value, as {bits, unsigned}.
  std::pair<int, bool> Type(int intBits) const {
    bool u = IsUnsigned(), other = radix != 10;
    int longs = Longs();
    std::vector<std::pair<int, bool>> list;
    // int (without l), long (without ll), long long; each signed unless u, and unsigned after it unless a
    // decimal constant without u.
    const int levels[] = {intBits, 32, 64};
    for (int level = longs; level < 3; ++level) {
      int bits = levels[level];
      if (!u)
        list.push_back({bits, false});
      if (u || other)
        list.push_back({bits, true});
    }
    for (const auto &[bits, isUnsigned] : list) {
      uint64_t most = bits == 64 ? (isUnsigned ? UINT64_MAX : uint64_t(INT64_MAX))
                                 : (isUnsigned ? (uint64_t(1) << bits) - 1 : (uint64_t(1) << (bits - 1)) - 1);
      if (value <= most)
        return {bits, isUnsigned};
    }
    return {64, true};
  }
};

// A program that assigns what C makes of integer constants of every range (below 2^15, 2^16, 2^31, 2^32,
// 2^63 and 2^64) in every radix, with random suffixes, and counts how often a long long that takes values
// around some of them compares with them; with what the debugger shows of the same constants, in E, in
// breakpoints' conditions, in DEFINE and in WL.
struct Constants {
  uint32_t seed = 0;
  std::vector<Constant> constants; // k0, k1 ...
  // The conditions of the breakpoints on c0, c1 ...: `gll <op> k<constant>`; the program counts in h<n>
  // where each holds.
  struct Condition {
    size_t constant;
    std::string op;
  };
  std::vector<Condition> conditions;
  std::vector<int64_t> values; // what gll takes in turn

  static Constants Make(uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    static const uint64_t kEdges[] = {
        0, uint64_t(1) << 15, uint64_t(1) << 16, uint64_t(1) << 31, uint64_t(1) << 32, uint64_t(1) << 63};
    static const char *const kSuffixes[] = {"",   "",   "",   "",   "u",  "U",   "l",   "L",   "ul",
                                            "LU", "uL", "lu", "ll", "LL", "ull", "LLu", "Ull", "llU"};
    Constants g;
    g.seed = seed;
    for (size_t range = 0; range < std::size(kEdges); ++range) {
      uint64_t low = kEdges[range], high = range + 1 < std::size(kEdges) ? kEdges[range + 1] - 1 : UINT64_MAX;
      // sdcc decides whether a constant above the largest long long is unsigned by its value as a double,
      // which is 2^63 itself for those just above: the program would have them signed, as C does not.
      if (low == uint64_t(1) << 63)
        low += 4096;
      for (int radix : {10, 16, 8}) {
        Constant k;
        int where = pick(0, 3);
        k.value = where == 0   ? low
                  : where == 1 ? high
                               : low + std::uniform_int_distribution<uint64_t>(0, high - low)(random);
        k.radix = radix;
        k.suffix = kSuffixes[pick(0, int(std::size(kSuffixes)) - 1)];
        // C gives a decimal constant above the largest long long no type: it has a u.
        if (radix == 10 && k.value > uint64_t(INT64_MAX) && !k.IsUnsigned())
          k.suffix += "u";
        k.upper = pick(0, 1) == 1;
        k.own = radix != 10 && pick(0, 2) == 0;
        g.constants.push_back(k);
      }
    }
    static const char *const kOps[] = {"==", "!=", "<", "<=", ">", ">="};
    // The first condition on a constant from 2^31 to 2^32 - 1.
    for (int n = 0; n < 3; ++n) {
      size_t constant = n == 0 ? size_t(9 + pick(0, 2)) : size_t(pick(0, int(g.constants.size()) - 1));
      g.conditions.push_back({constant, kOps[pick(0, 5)]});
      uint64_t c = g.constants[constant].value;
      for (uint64_t v : {c, pick(0, 1) ? c + 1 : c - 1})
        if (std::find(g.values.begin(), g.values.end(), int64_t(v)) == g.values.end())
          g.values.push_back(int64_t(v));
    }
    g.values.push_back(-1);
    std::shuffle(g.values.begin(), g.values.end(), random);
    return g;
  }

  // Whether `gll <op> k` holds, as C compares a long long with the constant: as unsigned long long where
  // the constant is one, else as long long.
  bool Holds(const Condition &c, int64_t gll) const {
    const Constant &k = constants[c.constant];
    bool asUnsigned = k.Type(32) == std::pair<int, bool>(64, true);
    auto compare = [&](auto a, auto b) {
      if (c.op == "==")
        return a == b;
      if (c.op == "!=")
        return a != b;
      if (c.op == "<")
        return a < b;
      if (c.op == "<=")
        return a <= b;
      return c.op == ">" ? a > b : a >= b;
    };
    return asUnsigned ? compare(uint64_t(gll), k.value) : compare(gll, int64_t(k.value));
  }
  // The program's mark (at) at each stop of the breakpoints, in order.
  std::vector<int> Stops() const {
    std::vector<int> stops;
    for (size_t i = 0; i < values.size(); ++i)
      for (size_t n = 0; n < conditions.size(); ++n)
        if (Holds(conditions[n], values[i]))
          stops.push_back(int(i * 4 + n));
    return stops;
  }
  std::string ConditionText(size_t n) const {
    return "gll " + conditions[n].op + " " + constants[conditions[n].constant].Written();
  }

  std::string Source() const {
    std::ostringstream c;
    c << "volatile unsigned char mk;\nlong long gll;\nunsigned char at;\nunsigned long wl;\n";
    for (size_t k = 0; k < constants.size(); ++k)
      c << "unsigned long long kv" << k << ", kw" << k << ";\nunsigned char ks" << k << ";\n";
    for (size_t n = 0; n < conditions.size(); ++n)
      c << "unsigned char h" << n << ";\nvoid c" << n << "(void)\n{\n  mk++;\n}\n";
    c << "const long long vals[" << values.size() << "] = {";
    for (size_t i = 0; i < values.size(); ++i)
      c << (i ? ", " : "")
        << (values[i] == INT64_MIN ? "(-9223372036854775807LL - 1)" : std::to_string(values[i]) + "LL");
    c << "};\nvoid done(void)\n{\n  mk++;\n}\nvoid main(void)\n{\n  unsigned char i;\n";
    // Worked out by sdcc as it compiles: its code for a long long plus an unsigned long cuts the long long
    // to 32 bits, and it compares a signed value with an unsigned one by their values, not as C converts
    // them; so the sign is the comparison of the type's -1 with 0.
    for (size_t k = 0; k < constants.size(); ++k) {
      std::string text = constants[k].C();
      c << "  kv" << k << " = " << text << ";\n  kw" << k << " = (unsigned long long)(" << text
        << " + 1ul);\n  ks" << k << " = " << text << " - " << text << " - 1 > 0;\n";
    }
    c << "  for (i = 0; i < " << values.size() << "; i++) {\n    gll = vals[i];\n";
    for (size_t n = 0; n < conditions.size(); ++n)
      c << "    at = i * 4 + " << n << ";\n    if (gll " << conditions[n].op << " "
        << constants[conditions[n].constant].C() << ")\n      h" << n << "++;\n    c" << n << "();\n";
    c << "  }\n  done();\n  for (;;)\n    ;\n}\n";
    return c.str();
  }

  using Lines = std::vector<std::pair<std::string, std::string>>;
  // E lines at done(): each constant, what C's conversions make of it (compared with -1 and added to an
  // unsigned long's 1), and each against what the program computed; the program's counts of the
  // conditions.
  Lines AtDone() const {
    Lines lines;
    auto line = [&](const std::string &expression, auto value) {
      lines.push_back({expression, " =" + std::to_string(value)});
    };
    for (size_t k = 0; k < constants.size(); ++k) {
      const Constant &c = constants[k];
      std::string e = c.Written(), at = std::to_string(k);
      auto [bits, isUnsigned] = c.Type(32);
      line(e, c.value);
      line("(" + e + ") == kv" + at, 1);
      // -1 converts to an unsigned type. sdcc's constants below 2^16 without l have its int's 16 bits, the
      // debugger's its int's 32: of them, a hexadecimal or octal one from 2^15 is unsigned in the program
      // alone, and the sign is judged against the program where their types agree.
      line(e + " > -1", isUnsigned ? 0 : 1);
      line(e + " - " + e + " - 1 > 0", isUnsigned ? 1 : 0);
      if (c.Type(16).second == isUnsigned)
        line("(" + e + " - " + e + " - 1 > 0) == ks" + at, 1);
      uint64_t next = bits == 64 ? c.value + 1 : uint64_t(uint32_t(c.value + 1));
      line("(unsigned long long)(" + e + " + 1ul)", next);
      line("((unsigned long long)(" + e + " + 1ul)) == kw" + at, 1);
    }
    std::vector<int> counts(conditions.size(), 0);
    for (int64_t v : values)
      for (size_t n = 0; n < conditions.size(); ++n)
        counts[n] += Holds(conditions[n], v) ? 1 : 0;
    for (size_t n = 0; n < conditions.size(); ++n)
      line("h" + std::to_string(n), counts[n]);
    return lines;
  }
  // The commands that take a constant as their 32-bit value (WL, DEFINE), and what E shows after them or
  // the command says: a constant is taken by its value where 32 bits hold it.
  std::pair<std::vector<std::string>, Lines> Commands() const {
    std::vector<std::string> commands;
    Lines lines;
    for (size_t k = 0; k < constants.size(); ++k) {
      const Constant &c = constants[k];
      std::string e = c.Written(), d = "d" + std::to_string(k);
      commands.push_back("WL &wl " + e);
      commands.push_back("DEFINE " + d + " = " + e);
      if (c.value > UINT32_MAX) {
        std::string refused =
            "Error: the value " + std::to_string(c.value) + " needs 64 bits; here a value has 32";
        lines.push_back({"WL", refused});
        lines.push_back({"DEFINE", refused});
        continue;
      }
      commands.push_back("E wl");
      lines.push_back({"wl", " =" + std::to_string(c.value)});
      // The symbol is an unsigned int where its type is unsigned or its value needs the 32nd bit.
      commands.push_back("E " + d + " > -1");
      lines.push_back({d + " > -1", c.value > uint64_t(INT32_MAX) || c.Type(32).second ? " =0" : " =1"});
    }
    return {commands, lines};
  }

  // The programs with one part less, for the smallest failing program.
  std::vector<Constants> Smaller() const {
    std::vector<Constants> smaller;
    for (size_t k = 0; k < constants.size(); ++k) {
      Constants g = *this;
      g.constants.erase(g.constants.begin() + long(k));
      g.conditions.clear();
      for (const Condition &c : conditions)
        if (c.constant != k)
          g.conditions.push_back({c.constant > k ? c.constant - 1 : c.constant, c.op});
      smaller.push_back(g);
    }
    for (size_t n = 0; n < conditions.size(); ++n) {
      Constants g = *this;
      g.conditions.erase(g.conditions.begin() + long(n));
      smaller.push_back(g);
    }
    if (values.size() > 1)
      for (size_t i = 0; i < values.size(); ++i) {
        Constants g = *this;
        g.values.erase(g.values.begin() + long(i));
        smaller.push_back(g);
      }
    return smaller;
  }
};

// The bytes of C string literals in a text, adjacent literals joined, as C reads them: a hexadecimal
// escape takes every hexadecimal digit after it, an octal one up to three digits.
inline std::vector<uint8_t> ReadLiterals(const std::string &text) {
  std::vector<uint8_t> bytes;
  bool inside = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      inside = !inside;
    } else if (inside && c == '\\' && i + 1 < text.size()) {
      char e = text[++i];
      auto digit = [&](char d, int base) {
        return base == 16 ? std::isxdigit(static_cast<unsigned char>(d)) != 0 : d >= '0' && d <= '7';
      };
      if (e == 'x' || (e >= '0' && e <= '7')) {
        int base = e == 'x' ? 16 : 8, count = 0;
        size_t from = e == 'x' ? i + 1 : i;
        uint32_t value = 0;
        size_t j = from;
        for (; j < text.size() && digit(text[j], base) && (base == 16 || count < 3); ++j, ++count)
          value = std::min<uint32_t>(
              value * uint32_t(base) + uint32_t(std::stoul(std::string(1, text[j]), nullptr, 16)), 0x100);
        // A value past 0xFF is no byte: a zero more, so that the test sees it differ.
        bytes.push_back(uint8_t(value));
        if (value > 0xFF)
          bytes.push_back(0);
        i = j - 1;
      } else {
        static const std::string from = "ntr\"\\'", to = "\n\t\r\"\\'";
        size_t at = from.find(e);
        bytes.push_back(uint8_t(at == std::string::npos ? e : to[at]));
      }
    } else if (inside) {
      bytes.push_back(uint8_t(c));
    }
  }
  return bytes;
}

} // namespace cvalues
