#include "Assemble/writers/dwarf_writer.h"

namespace {

constexpr std::uint32_t kMaxAttributes = 80;
constexpr std::uint32_t kAbbreviationChains = 37;

// Tags.
constexpr std::uint32_t DW_TAG_array_type = 0x01;
constexpr std::uint32_t DW_TAG_label = 0x0A;
constexpr std::uint32_t DW_TAG_compile_unit = 0x11;
constexpr std::uint32_t DW_TAG_subrange_type = 0x21;
constexpr std::uint32_t DW_TAG_base_type = 0x24;
constexpr std::uint32_t DW_TAG_variable = 0x34;

// Attributes.
constexpr std::uint32_t DW_AT_location = 0x02;
constexpr std::uint32_t DW_AT_name = 0x03;
constexpr std::uint32_t DW_AT_byte_size = 0x0B;
constexpr std::uint32_t DW_AT_stmt_list = 0x10;
constexpr std::uint32_t DW_AT_low_pc = 0x11;
constexpr std::uint32_t DW_AT_high_pc = 0x12;
constexpr std::uint32_t DW_AT_language = 0x13;
constexpr std::uint32_t DW_AT_comp_dir = 0x1B;
constexpr std::uint32_t DW_AT_lower_bound = 0x22;
constexpr std::uint32_t DW_AT_producer = 0x25;
constexpr std::uint32_t DW_AT_stride_size = 0x2E;
constexpr std::uint32_t DW_AT_upper_bound = 0x2F;
constexpr std::uint32_t DW_AT_encoding = 0x3E;
constexpr std::uint32_t DW_AT_type = 0x49;

// Forms.
constexpr std::uint32_t DW_FORM_addr = 0x01;
constexpr std::uint32_t DW_FORM_block2 = 0x03;
constexpr std::uint32_t DW_FORM_data4 = 0x06;
constexpr std::uint32_t DW_FORM_string = 0x08;
constexpr std::uint32_t DW_FORM_sdata = 0x0D;
constexpr std::uint32_t DW_FORM_udata = 0x0F;
constexpr std::uint32_t DW_FORM_ref4 = 0x13;

constexpr std::uint8_t DW_OP_addr = 0x03;

// Line program.
constexpr std::uint8_t DW_LNS_copy = 1;
constexpr std::uint8_t DW_LNS_advance_pc = 2;
constexpr std::uint8_t DW_LNS_advance_line = 3;
constexpr std::uint8_t DW_LNE_end_sequence = 1;
constexpr std::uint8_t DW_LNE_set_address = 2;
constexpr std::int32_t kLineBase = 0;
constexpr std::int32_t kLineRange = 4;
constexpr std::int32_t kOpcodeBase = 10;
constexpr std::uint8_t kStandardOpcodeLengths[] = {0, 1, 1, 1, 1, 0, 0, 0, 1};
// The longest row: advance_line, advance_pc (each with its number) and copy.
constexpr std::uint32_t kLongestRow = 3 + 2 * ChunkBuffer::kMaxLeb128;

// Call frame instructions.
constexpr std::uint8_t DW_CFA_undefined = 0x07;
constexpr std::uint8_t DW_CFA_same_value = 0x08;
constexpr std::uint8_t DW_CFA_def_cfa_register = 0x0D;
constexpr std::uint8_t DW_CFA_def_cfa_offset = 0x0E;

// DW_AT_language of the assemblers' units: the producer kind 'A'.
constexpr std::uint32_t kLanguageAssembler = 65;

struct BaseType {
  const char *name;
  std::int32_t encoding;
  std::uint32_t size;
};

// An assembler's variable has no sign: DS.B, DS.W and DS.L data are unsigned (DW_ATE_unsigned_char and
// DW_ATE_unsigned).
constexpr BaseType kBaseTypes[] = {
    {"unsigned char", 8, 1},
    {"unsigned int", 7, 2},
    {"unsigned long", 7, 4},
};

void Patch4(ChunkBuffer &buffer, std::uint32_t position, std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24),
                                 static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  buffer.Overwrite(position, bytes, 4);
}

void Patch2(ChunkBuffer &buffer, std::uint32_t position, std::uint16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  buffer.Overwrite(position, bytes, 2);
}

void Patch1(ChunkBuffer &buffer, std::uint32_t position, std::uint8_t value) {
  buffer.Overwrite(position, &value, 1);
}

} // namespace

DwarfWriter::DwarfWriter(const WriterTarget &target, bool relocatable, Warning warning)
    : target_(target), relocatable_(relocatable), warning_(std::move(warning)) {
  debugRelocationType_ = GetTargetParameters(target_, parameters_);
}

void DwarfWriter::Put32DebugRelocated(ObjSection &section, std::uint32_t symbol) {
  if (relocatable_) {
    std::uint32_t addend = parameters_.fixupWordsInAddends ? kFixupLong32 : 0;
    section.fixups.push_back(
        ElfRelocation{RelocationInfo(symbol, debugRelocationType_), section.bytes.Position(), addend});
  }
  section.bytes.Put4Bytes(0);
}

void DwarfWriter::PutAddress(ObjSection &section, std::uint32_t symbol, std::uint32_t value,
                             std::uint32_t address) {
  if (relocatable_)
    WriteDebugAddress(target_, section.bytes, section.fixups, symbol, value);
  else
    section.bytes.Put4Bytes(address);
}

void DwarfWriter::Start(const DwarfSections &sections, const DwarfUnitNames &names) {
  sections_ = sections;
  ChunkBuffer &info = sections_.info->bytes;
  ChunkBuffer &frame = sections_.frame->bytes;
  ChunkBuffer &line = sections_.line->bytes;

  // .debug_info header; the unit length is filled at the finish.
  info.Put4Bytes(0);
  info.Put2Bytes(2);
  Put32DebugRelocated(*sections_.info, sections_.abbrev->sectionSymbol);
  info.PutByte(parameters_.addressSize);

  // One common information entry and no frame description entries.
  std::uint32_t cieStart = frame.Position();
  frame.Put4Bytes(0);
  frame.Put4Bytes(0xFFFFFFFF);
  frame.PutByte(1);
  frame.PutByte(0); // empty augmentation
  frame.PutULEB128(1);
  frame.PutULEB128(1);
  std::uint32_t returnRegister =
      parameters_.returnAddressInRegisterSet ? parameters_.returnAddressRegister : parameters_.registerCount;
  frame.PutByte(static_cast<std::uint8_t>(returnRegister));
  frame.PutByte(DW_CFA_def_cfa_register);
  frame.PutULEB128(parameters_.frameRegister);
  frame.PutByte(DW_CFA_def_cfa_offset);
  frame.PutULEB128(0);
  for (std::uint32_t reg = 0; reg < parameters_.registerCount; ++reg) {
    frame.PutByte(reg >= 1 && reg <= 7 ? DW_CFA_undefined : DW_CFA_same_value);
    frame.PutULEB128(reg);
  }
  Patch4(frame, cieStart, frame.Position() - cieStart - 4);

  // Line-program header; the total length is filled at the finish.
  line.Put4Bytes(0);
  line.Put2Bytes(2);
  std::uint32_t headerLengthAt = line.Position();
  line.Put4Bytes(0);
  std::uint32_t headerStart = line.Position();
  line.PutByte(parameters_.minimumInstructionLength);
  line.PutByte(1); // default_is_stmt
  line.PutByte(static_cast<std::uint8_t>(kLineBase));
  line.PutByte(static_cast<std::uint8_t>(kLineRange));
  line.PutByte(static_cast<std::uint8_t>(kOpcodeBase));
  for (std::uint8_t length : kStandardOpcodeLengths)
    line.PutByte(length);
  line.PutByte(0); // no include directories
  line.PutString(names.sourceName);
  line.PutULEB128(0);
  line.PutULEB128(0);
  line.PutULEB128(0);
  line.PutByte(0); // end of the file names
  Patch4(line, headerLengthAt, line.Position() - headerStart);

  BeginEntry(DW_TAG_compile_unit, true);
  Attribute(DW_AT_name, DW_FORM_string);
  info.PutString(names.name);
  Attribute(DW_AT_producer, DW_FORM_string);
  info.PutString(names.producer);
  Attribute(DW_AT_comp_dir, DW_FORM_string);
  info.PutString(names.compDir);
  Attribute(DW_AT_language, DW_FORM_udata);
  info.PutULEB128(kLanguageAssembler);
  Attribute(DW_AT_stmt_list, DW_FORM_data4);
  Put32DebugRelocated(*sections_.info, sections_.line->sectionSymbol);
  EndEntry();

  for (const BaseType &type : kBaseTypes) {
    std::uint32_t offset = info.Position();
    BeginEntry(DW_TAG_base_type, false);
    Attribute(DW_AT_name, DW_FORM_string);
    info.PutString(type.name);
    Attribute(DW_AT_encoding, DW_FORM_sdata);
    info.PutSLEB128(type.encoding);
    Attribute(DW_AT_byte_size, DW_FORM_udata);
    info.PutULEB128(type.size);
    EndEntry();
    if (type.size == 1)
      baseTypeByte_ = offset;
    else if (type.size == 2)
      baseTypeShort_ = offset;
    else
      baseTypeLong_ = offset;
  }
}

void DwarfWriter::BeginEntry(std::uint32_t tag, bool children) {
  entryTag_ = tag;
  entryChildren_ = children;
  entryPairs_.clear();
  ChunkBuffer &info = sections_.info->bytes;
  entryCodePosition_ = info.Position();
  info.PutULEB128(128); // placeholder: every code takes two bytes
}

void DwarfWriter::Attribute(std::uint32_t attribute, std::uint32_t form) {
  if (entryPairs_.size() >= kMaxAttributes) {
    if (warning_)
      warning_(kDwarfTooManyAttributes);
    return;
  }
  entryPairs_.emplace_back(attribute, form);
}

bool DwarfWriter::EntryHasShape(const Abbreviation &abbreviation) const {
  return abbreviation.tag == entryTag_ && abbreviation.children == entryChildren_ &&
         abbreviation.pairs == entryPairs_;
}

std::uint32_t DwarfWriter::LookUpAbbreviation() {
  // Entries of one shape mostly follow each other (a label after a label): the one found last is tried first.
  // A chain holds one abbreviation of a shape, so it is the one the chain would give.
  if (lastFound_.chain < chains_.size() && EntryHasShape(chains_[lastFound_.chain][lastFound_.index]))
    return chains_[lastFound_.chain][lastFound_.index].code;
  // The sum of the pairs' weights taken modulo the chain count once: the same as after every pair.
  std::uint32_t sum = entryTag_ % kAbbreviationChains;
  for (const auto &[attribute, form] : entryPairs_)
    sum += attribute * 7 + form * 11;
  std::uint32_t hash = sum % kAbbreviationChains;
  std::vector<Abbreviation> &chain = chains_[hash];
  for (std::size_t i = chain.size(); i-- > 0;) {
    if (EntryHasShape(chain[i])) {
      lastFound_ = {hash, i};
      return chain[i].code;
    }
  }
  chain.push_back(Abbreviation{nextCode_, entryTag_, entryChildren_, entryPairs_});
  lastFound_ = {hash, chain.size() - 1};
  return nextCode_++;
}

void DwarfWriter::EndEntry() {
  std::uint32_t code = LookUpAbbreviation();
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(0x80 | (code & 0x7F)),
                                 static_cast<std::uint8_t>((code >> 7) & 0x7F)};
  sections_.info->bytes.Overwrite(entryCodePosition_, bytes, 2);
}

inline std::uint32_t DwarfWriter::LineRow(LineRegisters &registers, std::uint32_t unit, std::uint32_t line,
                                          std::uint32_t offset, std::uint8_t *out) {
  std::int64_t delta = static_cast<std::int64_t>(line) - registers.line;
  std::uint32_t unitAddress = unit == 1 ? offset : offset / unit;
  // Offsets only grow inside a section; a smaller one keeps the current address.
  std::int64_t advance = unitAddress >= registers.address ? unitAddress - registers.address : 0;
  std::int64_t special = kOpcodeBase + (delta - kLineBase) + kLineRange * advance;
  registers.line = line;
  registers.address += static_cast<std::uint32_t>(advance);
  if (delta >= kLineBase && delta < kLineBase + kLineRange && special < 256) {
    out[0] = static_cast<std::uint8_t>(special);
    return 1;
  }
  return StandardLineRow(delta, advance, out);
}

std::uint32_t DwarfWriter::StandardLineRow(std::int64_t delta, std::int64_t advance, std::uint8_t *out) {
  std::uint32_t n = 0;
  if (delta != 0) {
    out[n++] = DW_LNS_advance_line;
    n += ChunkBuffer::EncodeSLEB128(static_cast<std::int32_t>(delta), out + n);
  }
  if (advance != 0) {
    out[n++] = DW_LNS_advance_pc;
    n += ChunkBuffer::EncodeULEB128(static_cast<std::uint32_t>(advance), out + n);
  }
  out[n++] = DW_LNS_copy;
  return n;
}

template <class Line>
void DwarfWriter::Sequence(std::uint32_t sectionSymbol, std::uint32_t sectionAddress,
                           std::span<const Line> lines, std::uint32_t base, std::uint32_t end) {
  if (lines.empty())
    return;
  ObjSection &section = *sections_.line;
  ChunkBuffer &bytes = section.bytes;
  bytes.PutByte(0); // extended opcode
  std::uint32_t lengthAt = bytes.Position();
  bytes.PutByte(0);
  bytes.PutByte(DW_LNE_set_address);
  PutAddress(section, sectionSymbol, 0, sectionAddress);
  std::uint32_t length = bytes.Position() - lengthAt - 1;
  if (length >= 128 && warning_)
    warning_(kDwarfOpcodeTooLarge);
  Patch1(bytes, lengthAt, static_cast<std::uint8_t>(length));

  // Most rows are one byte: they are formed in a buffer of their own and go into the section a buffer at a
  // time.
  std::uint8_t rows[4096];
  LineRegisters registers;
  const std::uint32_t unit = parameters_.minimumInstructionLength;
  std::uint32_t used = LineRow(registers, unit, lines.front().line, 0, rows);
  for (const Line &entry : lines) {
    if (used > sizeof rows - kLongestRow) {
      bytes.Write(rows, used);
      used = 0;
    }
    used += LineRow(registers, unit, entry.line, entry.offset + base, rows + used);
  }
  // The sequence ends at the first byte after its last instruction, so that the last row covers it.
  std::uint32_t endAddress = unit == 1 ? end : (end + unit - 1) / unit;
  if (endAddress > registers.address) {
    if (used > sizeof rows - kLongestRow) {
      bytes.Write(rows, used);
      used = 0;
    }
    rows[used++] = DW_LNS_advance_pc;
    used += ChunkBuffer::EncodeULEB128(endAddress - registers.address, rows + used);
  }
  bytes.Write(rows, used);

  bytes.PutByte(0);
  bytes.PutByte(1);
  bytes.PutByte(DW_LNE_end_sequence);
}

void DwarfWriter::LineSequence(std::uint32_t sectionSymbol, std::uint32_t sectionAddress,
                               std::span<const DwarfLine> lines, std::uint32_t end) {
  Sequence(sectionSymbol, sectionAddress, lines, 0, end);
}

void DwarfWriter::LineSequence(std::uint32_t sectionSymbol, std::uint32_t sectionAddress,
                               std::span<const LineEntry> lines, std::uint32_t base, std::uint32_t end) {
  Sequence(sectionSymbol, sectionAddress, lines, base, end);
}

void DwarfWriter::LabelEntry(std::string_view name, std::uint32_t symbol, std::uint32_t address,
                             std::uint32_t size) {
  ObjSection &info = *sections_.info;
  BeginEntry(DW_TAG_label, false);
  Attribute(DW_AT_low_pc, DW_FORM_addr);
  PutAddress(info, symbol, 0, address);
  Attribute(DW_AT_high_pc, DW_FORM_addr);
  PutAddress(info, symbol, size, address + size);
  Attribute(DW_AT_name, DW_FORM_string);
  info.bytes.PutString(name);
  EndEntry();
}

std::uint32_t DwarfWriter::ArrayTypeEntry(std::uint32_t elementSize, std::uint32_t totalSize) {
  ChunkBuffer &info = sections_.info->bytes;
  std::uint32_t elementType = elementSize == 1   ? baseTypeByte_
                              : elementSize == 2 ? baseTypeShort_
                                                 : baseTypeLong_;
  std::uint32_t offset = info.Position();
  BeginEntry(DW_TAG_array_type, true);
  Attribute(DW_AT_type, DW_FORM_ref4);
  info.Put4Bytes(elementType);
  Attribute(DW_AT_stride_size, DW_FORM_udata);
  info.PutULEB128(elementSize * 8);
  EndEntry();
  BeginEntry(DW_TAG_subrange_type, false);
  Attribute(DW_AT_type, DW_FORM_ref4);
  info.Put4Bytes(elementType);
  Attribute(DW_AT_lower_bound, DW_FORM_sdata);
  info.PutSLEB128(0);
  Attribute(DW_AT_upper_bound, DW_FORM_sdata);
  info.PutSLEB128(static_cast<std::int32_t>(totalSize / elementSize) - 1);
  EndEntry();
  info.PutByte(0); // end of the array's children
  return offset;
}

void DwarfWriter::VariableEntry(std::string_view name, std::uint32_t symbol, std::uint32_t address,
                                std::uint32_t size, std::uint32_t info) {
  std::uint32_t typeOffset = 0;
  if ((info & 0x2000) != 0) {
    std::uint32_t elementSize = (info & 0x08) != 0 ? 1 : (info & 0x20) != 0 ? 2 : (info & 0x40) != 0 ? 4 : 0;
    if (elementSize != 0)
      typeOffset = ArrayTypeEntry(elementSize, size);
  }
  if (typeOffset == 0) {
    if (size == 1)
      typeOffset = baseTypeByte_;
    else if (size == 2)
      typeOffset = baseTypeShort_;
    else if (size == 4)
      typeOffset = baseTypeLong_;
  }

  ObjSection &section = *sections_.info;
  ChunkBuffer &bytes = section.bytes;
  BeginEntry(DW_TAG_variable, false);
  Attribute(DW_AT_location, DW_FORM_block2);
  std::uint32_t lengthAt = bytes.Position();
  bytes.Put2Bytes(0);
  std::uint32_t blockStart = bytes.Position();
  bytes.PutByte(DW_OP_addr);
  PutAddress(section, symbol, 0, address);
  Patch2(bytes, lengthAt, static_cast<std::uint16_t>(bytes.Position() - blockStart));
  Attribute(DW_AT_name, DW_FORM_string);
  bytes.PutString(name);
  if (typeOffset != 0) {
    Attribute(DW_AT_type, DW_FORM_ref4);
    bytes.Put4Bytes(typeOffset);
  }
  EndEntry();
}

void DwarfWriter::EndChildren() { sections_.info->bytes.PutByte(0); }

void DwarfWriter::Finish() {
  ChunkBuffer &info = sections_.info->bytes;
  ChunkBuffer &line = sections_.line->bytes;
  Patch4(info, 0, info.Length() - 4);
  Patch4(line, 0, line.Length() - 4);
  ChunkBuffer &abbrev = sections_.abbrev->bytes;
  for (const std::vector<Abbreviation> &chain : chains_) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      abbrev.PutULEB128(it->code);
      abbrev.PutULEB128(it->tag);
      abbrev.PutULEB128(it->children ? 1 : 0);
      for (const auto &[attribute, form] : it->pairs) {
        abbrev.PutULEB128(attribute);
        abbrev.PutULEB128(form);
      }
      abbrev.PutByte(0);
      abbrev.PutByte(0);
    }
  }
  abbrev.PutByte(0);
}
