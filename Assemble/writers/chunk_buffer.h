// ChunkBuffer: the bytes of one output section while an object or absolute file is
// built (code and data sections and the DWARF sections).
//
// The buffer grows in blocks of 4,094 bytes, can be written at any earlier position
// (to fill in lengths and codes after the fact) and is streamed block by block into
// the ELF writing library. All numbers go in most significant byte first.
//
// Length is the furthest position ever written or sought to: overwriting a
// placeholder after a seek backwards never shortens the buffer, and a seek beyond the
// length makes the length that position (the skipped bytes read as zero).
//
// Streaming: Seek(0), then NextPiece until it answers 0 bytes.
//
// The first block is made at the first write, small, and grows to its full size as it
// fills: a file may have thousands of sections of a few bytes each.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class ChunkBuffer {
public:
  static constexpr std::uint32_t kBlockSize = 4094;

  ChunkBuffer() = default;

  void Write(const std::uint8_t *data, std::uint32_t length) {
    // Most writes are small and fit the current block.
    if (length <= made_) {
      if (length != 0)
        std::memcpy(blocks_[current_].get() + (kBlockSize - room_), data, length);
      room_ -= length;
      made_ -= length;
      NoteRoomInLastBlock();
      return;
    }
    WriteAcross(data, length);
  }
  void Write(std::span<const std::uint8_t> bytes) {
    Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  // One byte, the DWARF line program's most common write: no copy routine for it.
  void PutByte(std::uint8_t value) {
    if (made_ == 0)
      MakeRoom(1);
    blocks_[current_][kBlockSize - room_] = value;
    --room_;
    --made_;
    NoteRoomInLastBlock();
  }
  void Put2Bytes(std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    Write(bytes, 2);
  }
  void Put4Bytes(std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    Write(bytes, 4);
  }
  // The text and its terminating zero.
  void PutString(std::string_view text);
  void PutULEB128(std::uint32_t value) {
    std::uint8_t bytes[kMaxLeb128];
    Write(bytes, EncodeULEB128(value, bytes));
  }
  void PutSLEB128(std::int32_t value);
  // The LEB128 encodings into out (room for kMaxLeb128 bytes); answer the bytes written.
  static constexpr std::uint32_t kMaxLeb128 = 5;
  static std::uint32_t EncodeULEB128(std::uint32_t value, std::uint8_t *out) {
    std::uint32_t n = 0;
    do {
      std::uint8_t byte = value & 0x7F;
      value >>= 7;
      if (value != 0)
        byte |= 0x80;
      out[n++] = byte;
    } while (value != 0);
    return n;
  }
  static std::uint32_t EncodeSLEB128(std::int32_t value, std::uint8_t *out);

  std::uint32_t Position() const { return base_ + kBlockSize - room_; }
  std::uint32_t Length() const {
    return blocks_.empty()
               ? 0
               : static_cast<std::uint32_t>(blocks_.size() - 1) * kBlockSize + kBlockSize - endMark_;
  }
  void Seek(std::uint32_t position);
  // Writes bytes at an earlier position (a placeholder filled after the fact); the write position stays.
  void Overwrite(std::uint32_t position, const std::uint8_t *data, std::uint32_t length);

  // The bytes from the write position to the end of its block (or to the end of the
  // data in the last block); advances past them. Answers nullptr and 0 at the end.
  const std::uint8_t *NextPiece(std::uint32_t &length);

  // The whole contents, for tests and small readers.
  std::vector<std::uint8_t> Contents() const;

private:
  using Block = std::unique_ptr<std::uint8_t[]>;
  static constexpr std::uint32_t kFirstBlockSize = 32;

  // Room for at least `wanted` bytes (at most what the block has left) at the write position: the first
  // block grows (or is made), a full block is left for the next one.
  void MakeRoom(std::uint32_t wanted);
  // Grows the first block to hold `size` bytes (at most kBlockSize), keeping its contents.
  void GrowFirstBlock(std::uint32_t size);
  void MoveToNextBlock();
  // A write that does not fit the current block.
  void WriteAcross(const std::uint8_t *data, std::uint32_t length);
  void NoteRoomInLastBlock() {
    if (InLastBlock() && room_ < endMark_)
      endMark_ = room_;
  }
  bool InLastBlock() const { return current_ + 1 == blocks_.size(); }

  std::vector<Block> blocks_;
  std::uint32_t firstSize_ = 0; // bytes the first block holds (kBlockSize once there is a second)
  std::size_t current_ = 0;
  std::uint32_t room_ = kBlockSize;    // bytes left in the current block
  std::uint32_t made_ = 0;             // of them, those its memory holds (fewer only in a small first block)
  std::uint32_t endMark_ = kBlockSize; // smallest room ever left in the last block
  std::uint32_t base_ = 0;             // buffer offset where the current block starts
};
