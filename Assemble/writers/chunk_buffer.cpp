#include "Assemble/writers/chunk_buffer.h"

#include <algorithm>
#include <cstring>

// A block is not cleared when it is made (most sections fill a few bytes of their first block, and clearing
// would touch all of its memory): bytes are written before they are read, and the bytes a seek beyond the end
// skips are cleared then.
void ChunkBuffer::GrowFirstBlock(std::uint32_t size) {
  std::uint32_t grown = std::max(kFirstBlockSize, firstSize_);
  while (grown < size)
    grown *= 2;
  grown = std::min(grown, kBlockSize);
  if (grown <= firstSize_)
    return;
  Block block = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
  if (blocks_.empty())
    blocks_.push_back(nullptr);
  else
    std::memcpy(block.get(), blocks_[0].get(), firstSize_);
  blocks_[0] = std::move(block);
  if (current_ == 0)
    made_ += grown - firstSize_;
  firstSize_ = grown;
}

void ChunkBuffer::MakeRoom(std::uint32_t wanted) {
  if (made_ < room_)
    GrowFirstBlock(kBlockSize - room_ + wanted);
  else
    MoveToNextBlock();
}

void ChunkBuffer::MoveToNextBlock() {
  if (InLastBlock()) {
    // Only the first block may be small, and only while it is the last.
    GrowFirstBlock(kBlockSize);
    blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize));
    endMark_ = kBlockSize;
  }
  ++current_;
  base_ += kBlockSize;
  room_ = made_ = kBlockSize;
}

void ChunkBuffer::WriteAcross(const std::uint8_t *data, std::uint32_t length) {
  while (length > 0) {
    if (made_ == 0)
      MakeRoom(length);
    std::uint32_t part = std::min(length, made_);
    std::memcpy(blocks_[current_].get() + (kBlockSize - room_), data, part);
    room_ -= part;
    made_ -= part;
    data += part;
    length -= part;
    NoteRoomInLastBlock();
  }
}

void ChunkBuffer::PutString(std::string_view text) {
  Write(reinterpret_cast<const std::uint8_t *>(text.data()), static_cast<std::uint32_t>(text.size()));
  PutByte(0);
}

std::uint32_t ChunkBuffer::EncodeSLEB128(std::int32_t value, std::uint8_t *out) {
  std::uint32_t n = 0;
  bool more = true;
  while (more) {
    std::uint8_t byte = value & 0x7F;
    value >>= 7; // arithmetic shift: the sign propagates
    if ((value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0))
      more = false;
    else
      byte |= 0x80;
    out[n++] = byte;
  }
  return n;
}

void ChunkBuffer::PutSLEB128(std::int32_t value) {
  std::uint8_t bytes[kMaxLeb128];
  Write(bytes, EncodeSLEB128(value, bytes));
}

void ChunkBuffer::Seek(std::uint32_t position) {
  if (blocks_.empty()) {
    if (position == 0)
      return;
    GrowFirstBlock(kFirstBlockSize);
  }
  std::uint32_t length = Length();
  if (position < base_) {
    current_ = 0;
    base_ = 0;
  }
  // A position on a block boundary belongs to the earlier block (with no room left),
  // as after a write that filled it.
  while (position - base_ > kBlockSize) {
    if (InLastBlock()) {
      GrowFirstBlock(kBlockSize);
      blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize));
      endMark_ = kBlockSize;
    }
    ++current_;
    base_ += kBlockSize;
  }
  std::uint32_t offset = position - base_;
  if (current_ == 0)
    GrowFirstBlock(offset);
  room_ = kBlockSize - offset;
  made_ = (current_ == 0 ? firstSize_ : kBlockSize) - offset;
  NoteRoomInLastBlock();
  // The skipped bytes read as zero.
  for (std::uint32_t at = length; at < position;) {
    std::uint32_t offset = at % kBlockSize;
    std::uint32_t part = std::min(position - at, kBlockSize - offset);
    std::memset(blocks_[at / kBlockSize].get() + offset, 0, part);
    at += part;
  }
}

void ChunkBuffer::Overwrite(std::uint32_t position, const std::uint8_t *data, std::uint32_t length) {
  if (position + length > Length()) {
    // Beyond the end the buffer grows as a seek and a write make it.
    std::uint32_t end = Position();
    Seek(position);
    Write(data, length);
    Seek(end);
    return;
  }
  std::size_t block = position / kBlockSize;
  std::uint32_t at = position % kBlockSize;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (at == kBlockSize) {
      ++block;
      at = 0;
    }
    blocks_[block][at++] = data[i];
  }
}

const std::uint8_t *ChunkBuffer::NextPiece(std::uint32_t &length) {
  if (blocks_.empty()) {
    length = 0;
    return nullptr;
  }
  while (room_ == 0 && !InLastBlock()) {
    ++current_;
    base_ += kBlockSize;
    room_ = made_ = kBlockSize;
  }
  std::uint32_t end = InLastBlock() ? kBlockSize - endMark_ : kBlockSize;
  std::uint32_t start = kBlockSize - room_;
  if (end <= start) {
    length = 0;
    return nullptr;
  }
  length = end - start;
  room_ -= length;
  made_ -= length;
  return blocks_[current_].get() + start;
}

std::vector<std::uint8_t> ChunkBuffer::Contents() const {
  std::vector<std::uint8_t> bytes;
  std::uint32_t length = Length();
  bytes.reserve(length);
  for (std::size_t i = 0; i < blocks_.size() && bytes.size() < length; ++i) {
    std::uint32_t part =
        std::min<std::uint32_t>(kBlockSize, length - static_cast<std::uint32_t>(bytes.size()));
    bytes.insert(bytes.end(), blocks_[i].get(), blocks_[i].get() + part);
  }
  return bytes;
}
