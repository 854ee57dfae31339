#include "Assemble/writers/target_parameters.h"

namespace {

constexpr FixupTranslation kCorlaFixups[] = {
    {'1', kRelocAbsolute, kFixupByte, true},
    {'2', kRelocAbsolute, kFixupWord16, false, kRelocAddressSum},
    {'4', kRelocAbsolute, kFixupLong32},
    {'b', kRelocPcRelative, kFixupSignedByteChecked},
    {'B', kRelocPcRelative, kFixupWord16},
    {'f', kRelocAbsolute, kFixupSignedFiveBitsAt3Checked},
    {'n', kRelocAbsolute, kFixupSignedNineBitsAt7Checked},
    {'x', kRelocPage, kFixupByte},
    {'d', kRelocDirectPage, kFixupByteChecked},
    {'p', kRelocPage, kFixupSignedFiveBitsAt3Checked},
    // PAGE() of a label plus a constant: the page of the sum (the object builder adds the constant).
    {'X', kRelocShiftedSum, ShiftedSumWord(kFixupByte, 16, 0)},
    {'P', kRelocShiftedSum, ShiftedSumWord(kFixupSignedFiveBitsAt3Checked, 16, 0)},
    // The page (of a label, of a label plus a constant) in the byte of a 9-bit indexed offset, with a
    // constant after it: the sum must fit the byte, whose sign bit in the postbyte stays clear.
    {'q', kRelocPage, kFixupByteChecked},
    {'Q', kRelocShiftedSum, ShiftedSumWord(kFixupByteChecked, 16, 0)},
};

constexpr FixupTranslation kPindarSabikFixups[] = {
    {'1', kRelocAbsolute, kFixupByte},
    {'2', kRelocAbsolute, kFixupWord16, false, kRelocAddressSum},
    {'4', kRelocAbsolute, kFixupLong32},
    {'b', kRelocPcRelative, kFixupSignedByteChecked},
    {'B', kRelocPcRelative, kFixupWord16},
    {'h', kRelocHighByte, kFixupByte},
    {'d', kRelocDirectPage, kFixupByteChecked},
    // HIGH() of a label plus a constant: the high byte of the sum (the object builder adds the constant).
    {'H', kRelocShiftedSum, ShiftedSumWord(kFixupByte, 8, 0)},
};

constexpr TargetParameters ParametersFor(std::uint16_t machine) {
  TargetParameters p;
  p.elfMachine = machine;
  return p;
}

} // namespace

constinit const WriterTarget kCorlaTarget{"Corla", ParametersFor(53), kRelocAbsolute, kCorlaFixups,
                                          WritePagedDebugAddress};
constinit const WriterTarget kPindarTarget{"Pindar", ParametersFor(0x4D08), kRelocAbsolute,
                                           kPindarSabikFixups, WriteWordDebugAddress};
constinit const WriterTarget kSabikTarget{"Sabik", ParametersFor(0x4D05), kRelocAbsolute, kPindarSabikFixups,
                                          WriteWordDebugAddress};

std::uint16_t TargetMachine(const WriterTarget &target) { return target.parameters.elfMachine; }

std::uint8_t GetTargetParameters(const WriterTarget &target, TargetParameters &parameters) {
  parameters = target.parameters;
  return target.debugDataRelocationType;
}

TranslatedFixup TranslateFixup(const WriterTarget &target, char letter) {
  for (const FixupTranslation &row : target.fixups)
    if (row.letter == letter)
      return TranslatedFixup{row.type, row.word, row.constantInWord, row.sumType};
  return TranslatedFixup{};
}

void WriteDebugAddress(const WriterTarget &target, ChunkBuffer &buffer, std::vector<ElfRelocation> &chain,
                       std::uint32_t symbol, std::uint32_t value) {
  target.writeDebugAddress(buffer, chain, symbol, value);
}

void WritePagedDebugAddress(ChunkBuffer &buffer, std::vector<ElfRelocation> &chain, std::uint32_t symbol,
                            std::uint32_t value) {
  buffer.PutByte(0);
  chain.push_back(ElfRelocation{RelocationInfo(symbol, kRelocPage), buffer.Position(), kFixupByte});
  buffer.PutByte(0);
  chain.push_back(ElfRelocation{RelocationInfo(symbol, kRelocAbsolute), buffer.Position(), kFixupWord16});
  buffer.Put2Bytes(static_cast<std::uint16_t>(value));
}

void WriteWordDebugAddress(ChunkBuffer &buffer, std::vector<ElfRelocation> &chain, std::uint32_t symbol,
                           std::uint32_t value) {
  buffer.PutByte(0);
  buffer.PutByte(0);
  chain.push_back(ElfRelocation{RelocationInfo(symbol, kRelocAbsolute), buffer.Position(), kFixupWord16});
  buffer.Put2Bytes(static_cast<std::uint16_t>(value));
}
