/*
 * Collects the sections, bytes and fix-ups of one source file in memory and writes them as a
 * relocatable or absolute ELF file. Until the end, fix-ups name symbols by provisional numbers: a
 * position in the symbol list, or kSectionSymbolBase + n for a section. Finish settles which
 * sections are written, gives the symbols their ELF indices, and only then sends symbols, contents
 * and relocations to the ELF library. The indices are computed ahead of the writing, so both must
 * go through sections and symbols in the same order.
 */
#include "Assemble/writers/object_builder.h"

#include "Assemble/writers/elf_writer.h"
#include "Assemble/writers/pending_file.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::string_view kDefaultSectionName = "_SEC000000";
constexpr std::uint32_t kFirstSectionIndex = 3; // after the null section, .symtab and .strtab
constexpr std::uint8_t kSymbolTypeSection = 3;
constexpr std::uint8_t kSymbolTypeThrough = 13;

// Both kinds of slash count, and only the last dot of the file name starts the extension:
// "src\lib/a.b.asm" gives "src\lib" and "a.b". Without a slash the directory is empty.
void SplitSourceName(const std::string &path, std::string &directory, std::string &base) {
  auto slash = path.find_last_of("/\\");
  directory = slash == std::string::npos ? std::string() : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  base = dot == std::string::npos ? name : name.substr(0, dot);
}

std::uint32_t SectionKindFromEntry(const SectionEntry &entry) {
  if (entry.kind == 1)
    return kElfCode;
  if (entry.kind == 2) {
    if (entry.attribute == 4)
      return kElfZeroData;
    if (entry.attribute == 8)
      return kElfReadOnlyData;
    return kElfData;
  }
  return kElfReadOnlyData;
}

// Used for the debug headers and again in Finish, so both carry the same name. From "src/main.asm"
// alone come the name "main.dbg" and the directory "src".
DwarfUnitNames UnitNames(const ObjectFileRequest &request) {
  std::string directory, base;
  SplitSourceName(request.sourceName, directory, base);
  DwarfUnitNames names;
  names.name = request.debugListingName.empty() ? base + ".dbg" : request.debugListingName;
  names.producer = request.texts.makerName;
  names.compDir = directory;
  names.sourceName = request.debugListingPath.empty() ? request.sourceName : request.debugListingPath;
  return names;
}

std::string UntranslatedSymbolText(std::uint32_t symbol, std::uint32_t offset) {
  char text[96];
  std::snprintf(text, sizeof text, "Symbol %ld for fixup at %lX could not be translated",
                static_cast<long>(static_cast<std::int32_t>(symbol)), static_cast<unsigned long>(offset));
  return text;
}

} // namespace

// dwarf_ is initialised from request_, not from the moved-from parameter, so request_ must stay
// declared before it. The warning callback holds this, so the builder must not be copied or moved.
ObjectBuilder::ObjectBuilder(const WriterTarget &target, ObjectFileRequest request, ObjectReporter reporter)
    : target_(target), request_(std::move(request)), reporter_(std::move(reporter)),
      dwarf_(target, request_.kind == ObjectFileKind::Relocatable,
             [this](std::string_view text) { Report(kObjectWarning, text); }) {
  // The debug sections come first and are never left out, so they take section symbols 1 to 5. The
  // pointers stay good while sections_ grows, because it holds each section in its own allocation.
  DwarfSections debug;
  debug.info = &CreateSection(".debug_info", kElfOther, true);
  debug.abbrev = &CreateSection(".debug_abbrev", kElfOther, true);
  debug.loc = &CreateSection(".debug_loc", kElfOther, true);
  debug.line = &CreateSection(".debug_line", kElfOther, true);
  debug.frame = &CreateSection(".debug_frame", kElfOther, true);
  dwarf_.Start(debug, UnitNames(request_));
}

void ObjectBuilder::Report(int kind, std::string_view text) {
  if (reporter_.text)
    reporter_.text(kind, text);
}

ObjSection &ObjectBuilder::CreateSection(std::string name, std::uint32_t kind, bool debug) {
  auto section = std::make_unique<ObjSection>();
  section->name = std::move(name);
  section->kind = kind;
  section->debug = debug;
  // Numbers start at 1, one ahead of the index in sections_; Finish sizes its lookup table for
  // that.
  section->sectionSymbol = kSectionSymbolBase + nextSectionSymbol_++;
  // The first section of a name keeps it: a later one of the same name is found as that one.
  sectionsByName_.emplace(section->name, sections_.size());
  sections_.push_back(std::move(section));
  return *sections_.back();
}

// Can be called again: entry numbers already mapped are passed over. Block relies on this when it
// meets a section that is not registered yet.
void ObjectBuilder::RegisterSections(const ObjectModel &model) {
  for (std::uint32_t number = 0; number < model.SectionCount(); ++number) {
    if (number < kernelToSection_.size() && kernelToSection_[number] >= 0)
      continue;
    const SectionEntry &entry = *model.SectionByNumber(number);
    std::uint32_t kind = SectionKindFromEntry(entry);
    auto existing = sectionsByName_.find(entry.name);
    std::int32_t index;
    // Entries of one name share one builder section, and their blocks follow one another in it. An
    // address of 0 does not wipe one set before.
    if (existing != sectionsByName_.end()) {
      ObjSection &section = *sections_[existing->second];
      section.kind = kind;
      if (entry.address != 0)
        section.address = entry.address;
      index = static_cast<std::int32_t>(existing->second);
    } else {
      ObjSection &section = CreateSection(entry.name, kind, false);
      section.address = entry.address;
      section.size = entry.size;
      section.kernelSection = static_cast<std::int32_t>(number);
      index = static_cast<std::int32_t>(sections_.size() - 1);
    }
    if (kernelToSection_.size() <= number)
      kernelToSection_.resize(number + 1, -1);
    kernelToSection_[number] = index;
  }
}

// Finish passes a symbol's section field less 1, so an undefined one (0 gives -1) and an absolute
// one (beyond the table) both answer nullptr.
ObjSection *ObjectBuilder::SectionForKernel(std::int32_t kernelSection) {
  if (kernelSection < 0 || static_cast<std::size_t>(kernelSection) >= kernelToSection_.size())
    return nullptr;
  std::int32_t index = kernelToSection_[kernelSection];
  return index < 0 ? nullptr : sections_[index].get();
}

void ObjectBuilder::Block(const ObjectModel &model, std::span<const std::uint8_t> bytes, bool code) {
  std::int32_t number = static_cast<std::int32_t>(model.BlockSection());
  if (SectionForKernel(number) == nullptr)
    RegisterSections(model);
  ObjSection *section = SectionForKernel(number);
  if (section == nullptr)
    return;
  // The block decides the kind, so what registration chose, such as zero data, lasts only for
  // sections without a block.
  section->kind = code ? kElfCode : kElfReadOnlyData;
  section->receivedBlock = true;

  // A section that receives a second block continues after the first one.
  std::uint32_t base = section->bytes.Length();
  std::vector<ElfRelocation> records;
  records.reserve(model.FixupCount());
  // Last to first, so that of equal offsets the later fix-up comes earlier; both ways of ordering
  // below keep that.
  for (std::uint32_t i = model.FixupCount(); i-- > 0;) {
    const FixupEntry &fixup = *model.FixupByNumber(i);
    TranslatedFixup translated = TranslateFixup(target_, fixup.letter);
    // The plain addend is the target's word or the fix-up's constant; the cases below replace it
    // for types that need their own form. The sum test comes first, but with a constant of 0 the
    // fix-up keeps its type and can still fall into one of the others.
    std::uint32_t addend =
        target_.parameters.fixupWordsInAddends ? translated.word : static_cast<std::uint32_t>(fixup.value);
    if (translated.sumType == kRelocAddressSum && fixup.value != 0) {
      // A label plus a constant in a 16-bit field: the linker judges the sum, the constant whole.
      translated.type = kRelocAddressSum;
      addend = AddressSumAddend(fixup.value);
    } else if (translated.type == kRelocDirectPage)
      addend = DirectPageWord(static_cast<std::int32_t>(fixup.value));
    else if (translated.type == kRelocShiftedSum)
      addend = ShiftedSumWord(translated.word, FixupWord{translated.word}.RightShift(), fixup.value);
    else if (translated.constantInWord && target_.parameters.fixupWordsInAddends)
      addend = ByteWithConstantWord(static_cast<std::int32_t>(fixup.value));
    // The symbol is still a provisional number, which Finish swaps for the ELF index. The offset
    // moves by the bytes already present: with 16 there, offset 4 is recorded as 20.
    records.push_back(
        ElfRelocation{RelocationInfo(fixup.symbol, translated.type), fixup.offset + base, addend});
  }
  // Ascending offsets; of records with equal offsets the one added last comes first. Fix-ups are mostly added
  // in ascending offsets: the records are then turned round, and each run of an equal offset back again.
  auto descending = [](const ElfRelocation &a, const ElfRelocation &b) { return a.offset > b.offset; };
  if (std::is_sorted(records.begin(), records.end(), descending)) {
    std::reverse(records.begin(), records.end());
    // Fix-ups a at 0, b and c at 2 and d at 6, added in that order, are a, b, c, d here and leave
    // the loop as a, c, b, d.
    for (auto run = records.begin(); run != records.end();) {
      auto end =
          std::find_if(run, records.end(), [&](const ElfRelocation &r) { return r.offset != run->offset; });
      std::reverse(run, end);
      run = end;
    }
  } else {
    // Must be stable: the records stand in reverse order of adding, and equal offsets have to keep
    // that.
    std::stable_sort(records.begin(), records.end(),
                     [](const ElfRelocation &a, const ElfRelocation &b) { return a.offset < b.offset; });
  }
  section->fixups.insert(section->fixups.end(), records.begin(), records.end());

  section->bytes.Seek(base);
  section->bytes.Write(bytes);

  if (code)
    dwarf_.LineSequence(section->sectionSymbol, section->address, model.Lines(), base,
                        base + static_cast<std::uint32_t>(bytes.size()));
}

void ObjectBuilder::CodeBlock(const ObjectModel &model, std::span<const std::uint8_t> bytes) {
  Block(model, bytes, true);
}

void ObjectBuilder::DataBlock(const ObjectModel &model, std::span<const std::uint8_t> bytes) {
  Block(model, bytes, false);
}

// Answers false so that a caller can return it directly. Without a numbered callback, a write
// failure is told as a fatal text like the other failures.
bool ObjectBuilder::ReportElfFailure() {
  std::string text;
  std::string path, reason;
  if (ELF_OutWriteFailure(&path, &reason) && reporter_.numbered) {
    // A file that could not be written is told as the other outputs are: its full path, the reason and
    // what to do about it (an older file of the name stays as it was).
    ELF_OutErrorText(nullptr, nullptr, &text);
    reporter_.numbered(kMessageCannotWrite, "Cannot write " + path + ": " +
                                                (reason.empty() ? std::string("write error") : reason) +
                                                "; " + writers::UnwritableAdvice(reason));
  } else if (ELF_OutErrorText(nullptr, nullptr, &text))
    Report(kObjectFatal, text);
  ELF_OutExit();
  return false;
}

// To be called once: it translates section fields of the caller's symbols in place and empties the
// section buffers as it writes them.
bool ObjectBuilder::Finish(std::vector<ObjSymbol> &symbols, std::span<const std::uint32_t> translationList,
                           const std::optional<AbsoluteEntry> &absEntry) {
  // The default section is written only when something was put into it.
  std::vector<bool> written(sections_.size(), true);
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const ObjSection &s = *sections_[i];
    if (s.debug || s.name != kDefaultSectionName || s.bytes.Length() != 0 || s.size != 0 || !s.fixups.empty())
      continue;
    // Type 13 is left out because its section field is not a section entry number; it can be a
    // builder symbol number, not yet translated here.
    bool used = std::any_of(symbols.begin(), symbols.end(), [&](const ObjSymbol &symbol) {
      return symbol.type != kSymbolTypeThrough && symbol.section > 0 &&
             SectionForKernel(symbol.section - 1) == &s;
    });
    if (absEntry && SectionForKernel(absEntry->section - 1) == &s)
      used = true;
    written[i] = used;
  }

  // ELF section indices and section-symbol indices of the written sections.
  std::vector<std::uint32_t> elfIndex(sections_.size(), 0);
  std::vector<std::uint32_t> sectionSymbolIndex(sections_.size() + 1, 0); // by n of kSectionSymbolBase + n
  std::uint32_t writtenCount = 0;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (!written[i])
      continue;
    // The section index is taken before the count goes up, the symbol index after it, since symbol
    // 0 is the null symbol. So .debug_info gets section 3 and symbol 1, and the first section
    // written after the five debug ones gets section 8 and symbol 6.
    elfIndex[i] = kFirstSectionIndex + writtenCount;
    ++writtenCount;
    sectionSymbolIndex[sections_[i]->sectionSymbol - kSectionSymbolBase] = writtenCount;
  }
  auto sectionSymbol = [&](std::uint32_t n) -> std::uint32_t {
    return n < sectionSymbolIndex.size() ? sectionSymbolIndex[n] : 0;
  };
  // Usable only after the loops below have set elfIndex. The answer 0 means that the number has no
  // symbol or that its section is not written.
  auto translate = [&](std::uint32_t number) -> std::uint32_t {
    if (number < kSectionSymbolBase)
      return number < symbols.size() ? symbols[number].elfIndex : 0;
    return sectionSymbol(number - kSectionSymbolBase);
  };

  // Locals first, then the others, each group in list order.
  std::uint32_t next = writtenCount + 1;
  // ELF wants the local symbols before all others. The bare flag is masked out, so it does not
  // affect the group. With six sections written the first local gets 7; unnamed symbols take a
  // number too.
  for (ObjSymbol &symbol : symbols)
    if ((symbol.binding & ~kElfBareBinding) == 0)
      symbol.elfIndex = next++;
  for (ObjSymbol &symbol : symbols)
    if ((symbol.binding & ~kElfBareBinding) != 0)
      symbol.elfIndex = next++;

  // Has to follow the numbering. The field becomes an ELF symbol index, which writeSymbol passes
  // on unchanged. Each position may be listed only once, or its result would be translated again.
  for (std::uint32_t position : translationList) {
    if (position >= symbols.size())
      continue;
    ObjSymbol &symbol = symbols[position];
    symbol.section = static_cast<std::int32_t>(translate(static_cast<std::uint32_t>(symbol.section)));
  }

  // The debug writer gets the list position i, not elfIndex, because the fix-ups of debug sections
  // go through translate like the others.
  for (std::uint32_t i = 0; i < symbols.size(); ++i) {
    const ObjSymbol &symbol = symbols[i];
    if (symbol.name.empty())
      continue;
    if (symbol.type == 1)
      dwarf_.VariableEntry(symbol.name, i, symbol.value, symbol.size, symbol.info);
    else if (symbol.type == 2)
      dwarf_.LabelEntry(symbol.name, i, symbol.value, symbol.size);
  }
  dwarf_.EndChildren();

  std::uint32_t entry = 0;
  // Checked before the output is opened, so a bad label ends here with no file begun. A section at
  // 0x8000 and an offset of 0x10 give the entry 0x8010.
  if (!Relocatable() && absEntry) {
    const ObjSection *section = absEntry->section > 0 ? SectionForKernel(absEntry->section - 1) : nullptr;
    if (section == nullptr || section->kind != kElfCode) {
      if (reporter_.numbered)
        reporter_.numbered(kMessageBadAbsEntry, absEntry->label);
      return false;
    }
    entry = absEntry->offset + section->address;
  }

  std::string directory, base;
  SplitSourceName(request_.outputName, directory, base);
  ElfTargetInfo info;
  info.machine = TargetMachine(target_);
  info.noteWord = static_cast<std::uint8_t>(request_.memoryModel);
  info.producerKind = 'A';
  info.bigEndian = true;
  info.flags = 0;
  info.entry = entry;
  info.baseName = base;
  info.directory = directory;
  info.debugName = UnitNames(request_).name;
  ELF_SetVariant(ElfVariant::Assembler);
  ELF_SetSRecordTwin(!Relocatable());
  ELF_SetTarget(info);
  ELF_OutInit();

  std::int32_t sectionCount = static_cast<std::int32_t>(writtenCount) + 2;
  int opened =
      Relocatable()
          ? ELF_OutFileOpen(request_.outputName, kElfFileRelocatable, 0, 2 * sectionCount + 10)
          : ELF_OutFileOpen(request_.outputName, kElfFileExecutable, sectionCount, sectionCount + 10);
  if (!opened)
    return ReportElfFailure();

  if (!ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0))
    return ReportElfFailure();
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (written[i] && !ELF_PutNextSymbol("", kSymbolTypeSection, 0, 0, 0, elfIndex[i]))
      return ReportElfFailure();
  }
  // The ELF section index of every object-model section (0 for one that is not written).
  std::vector<std::uint32_t> kernelElfIndex(kernelToSection_.size(), 0);
  for (std::size_t kernel = 0; kernel < kernelToSection_.size(); ++kernel)
    if (kernelToSection_[kernel] >= 0)
      kernelElfIndex[kernel] = elfIndex[static_cast<std::size_t>(kernelToSection_[kernel])];
  auto writeSymbol = [&](const ObjSymbol &symbol) -> bool {
    // An unnamed symbol still fills its slot, or the indices after it would be off by one. Its
    // binding keeps it in its group.
    if (symbol.name.empty())
      return ELF_PutNextSymbol("", 0, symbol.binding & ~kElfBareBinding, 0, 0, 0) != 0;
    std::uint32_t sectionIndex;
    std::uint32_t field = static_cast<std::uint32_t>(symbol.section);
    // Tested before the table lookup, where this value would lie out of range and come out as
    // undefined.
    if (symbol.section == kObjAbsoluteSection)
      sectionIndex = kElfAbsoluteSection;
    else if (symbol.section <= 0)
      sectionIndex = 0;
    else if (symbol.type == kSymbolTypeThrough)
      sectionIndex = field;
    else {
      std::size_t kernel = static_cast<std::size_t>(symbol.section - 1);
      sectionIndex = kernel < kernelElfIndex.size() ? kernelElfIndex[kernel] : 0;
    }
    return ELF_PutNextSymbol(symbol.name, symbol.type, symbol.binding, symbol.value, symbol.size,
                             sectionIndex) != 0;
  };
  // The same two passes as in the numbering; another order would make relocations point at the
  // wrong symbols.
  for (const ObjSymbol &symbol : symbols)
    if ((symbol.binding & ~kElfBareBinding) == 0 && !writeSymbol(symbol))
      return ReportElfFailure();
  for (const ObjSymbol &symbol : symbols)
    if ((symbol.binding & ~kElfBareBinding) != 0 && !writeSymbol(symbol))
      return ReportElfFailure();

  // Must precede the loop below, which sends out the debug sections and empties their buffers.
  dwarf_.Finish();

  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (!written[i])
      continue;
    ObjSection &section = *sections_[i];
    // A section with reserved space only has no pieces to write; its extent comes from size alone.
    if (!ELF_PutNextSection(section.name, section.kind, section.alignment, section.size, section.address))
      return ReportElfFailure();
    section.bytes.Seek(0);
    std::uint32_t length = 0;
    while (const std::uint8_t *piece = section.bytes.NextPiece(length)) {
      if (!ELF_PutBinBlock(piece, length))
        return ReportElfFailure();
    }
    section.bytes = ChunkBuffer();
  }

  // Relocation sections come after all contents, so they do not shift the indices in elfIndex.
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    ObjSection &section = *sections_[i];
    if (!written[i] || section.fixups.empty())
      continue;
    std::string name = ".rela." + (section.name.starts_with('.') ? section.name.substr(1) : section.name);
    // The index of the patched section goes where other sections pass their size.
    if (!ELF_PutNextSection(name, kElfRelocations, 4, elfIndex[i], 0))
      return ReportElfFailure();
    std::vector<ElfRelocation> chain = section.fixups;
    if (section.debug)
      std::reverse(chain.begin(), chain.end());
    for (ElfRelocation &record : chain) {
      // The low 8 bits hold the type, the rest the symbol: 0x205 is type 5 for list position 2 and
      // becomes 0x905 if that symbol has index 9.
      std::uint32_t number = record.info >> 8;
      std::uint32_t index = translate(number);
      // The loop goes on after a report, so that each untranslated reference of the file is named.
      if (index == 0)
        Report(kObjectError, UntranslatedSymbolText(number, record.offset));
      record.info = RelocationInfo(index, record.info & 0xFF);
    }
    if (!ELF_PutNextReloc(chain))
      return ReportElfFailure();
  }

  if (!ELF_OutFileClose(request_.texts.productName, request_.texts.versionNumber, "00/00/00"))
    return ReportElfFailure();
  ELF_OutExit();
  return true;
}
