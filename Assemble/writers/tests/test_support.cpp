/*
 * Gives the tests scratch directories, whole-file readers, a child process runner and a decoder
 * for ELF32 files. The ElfImage constructor decodes the section and program header tables once
 * into rows; the later queries start from those rows and read entry contents from the kept bytes
 * through U16 and U32, which apply the file's byte order. Run sends a child's two outputs into
 * files in a TempDir and reads them back after the child has ended, so its result does not depend
 * on the directory that is then removed.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace wtest {

namespace {

// Works depth first, because rmdir removes nothing but an empty directory. Failures are ignored,
// so the removal is best effort.
void RemoveTree(const std::string &path) {
  DIR *dir = opendir(path.c_str());
  if (dir != nullptr) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..")
        continue;
      std::string child = path + "/" + name;
      struct stat st {};
      // lstat does not follow links: a symbolic link to a directory is unlinked itself, and the
      // tree it points to stays untouched.
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RemoveTree(child);
      else
        unlink(child.c_str());
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

} // namespace

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the pattern would land in the root directory.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/writers-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
  // the pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  DIR *dir = opendir(path_.c_str());
  // A directory that cannot be opened gives an empty list, the same as an empty directory.
  if (dir == nullptr)
    return names;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> ReadBytes(const std::string &path) {
  // A file that cannot be opened reads as empty, so a test that cares about the difference has to
  // ask Exists too.
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  // Line ends are dropped and a final one adds no empty line: "a\n\nb\n" gives "a", "" and "b". A
  // carriage return stays in its line.
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

ElfImage::ElfImage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
  // 52 bytes is the size of the ELF32 header, so after this check the header accessors cannot run
  // past the end.
  if (bytes_.size() < 52 || bytes_[0] != 0x7F || bytes_[1] != 'E' || bytes_[2] != 'L' || bytes_[3] != 'F')
    throw std::runtime_error("not an ELF file");
  // Extended numbering: the count in section 0's size when the header holds 0, the name table's number in
  // its link when the header holds SHN_XINDEX.
  std::uint32_t count = ShNum();
  std::uint32_t namesIndex = ShStrNdx();
  if (ShOff() != 0 && count == 0)
    count = U32(ShOff() + 20);
  if (ShOff() != 0 && namesIndex == 0xFFFF)
    namesIndex = U32(ShOff() + 24);
  // Without a section header table the count stays as the header gives it, normally 0, and no rows
  // are made.
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each section header takes 40 bytes: with the table at 100, entry 2 starts at 180. U32 throws
    // when the table runs past the end of the file.
    std::size_t at = ShOff() + 40u * i;
    SectionRow s;
    s.type = U32(at + 4);
    s.flags = U32(at + 8);
    s.addr = U32(at + 12);
    s.offset = U32(at + 16);
    s.size = U32(at + 20);
    s.link = U32(at + 24);
    s.info = U32(at + 28);
    s.align = U32(at + 32);
    s.entsize = U32(at + 36);
    // The name table may come later in the list than this section, so the name's offset is parked
    // here as decimal text.
    s.name = std::to_string(U32(at)); // resolved below
    sections_.push_back(s);
  }
  // With no usable name table the rows keep their decimal offsets as names.
  if (namesIndex < sections_.size()) {
    const SectionRow &names = sections_[namesIndex];
    for (SectionRow &s : sections_) {
      // The parked offset must be read before the name is cleared. Only names change in this loop,
      // so the offset in the name table's own row stays valid.
      std::size_t at = names.offset + std::stoul(s.name);
      s.name.clear();
      while (at < bytes_.size() && bytes_[at] != 0)
        s.name.push_back(static_cast<char>(bytes_[at++]));
    }
  }
  for (std::uint16_t i = 0; i < PhNum(); ++i) {
    // Program headers take 32 bytes each.
    std::size_t at = PhOff() + 32u * i;
    programs_.push_back(ProgramRow{U32(at), U32(at + 4), U32(at + 8), U32(at + 12), U32(at + 16),
                                   U32(at + 20), U32(at + 24), U32(at + 28)});
  }
}

std::uint16_t ElfImage::U16(std::size_t at) const {
  if (at + 2 > bytes_.size())
    throw std::runtime_error("read beyond the file");
  // The bytes 12 34 (hex) give 0x1234 in a big-endian file and 0x3412 in a little-endian one.
  return BigEndian() ? static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1])
                     : static_cast<std::uint16_t>(bytes_[at + 1] << 8 | bytes_[at]);
}

std::uint32_t ElfImage::U32(std::size_t at) const {
  if (at + 4 > bytes_.size())
    throw std::runtime_error("read beyond the file");
  std::uint32_t value = 0;
  // For big-endian files the shifts run 24, 16, 8, 0; for little-endian ones 0, 8, 16, 24.
  for (int i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(bytes_[at + i]) << (BigEndian() ? 24 - 8 * i : 8 * i);
  return value;
}

std::vector<std::string> ElfImage::SectionNames() const {
  std::vector<std::string> names;
  for (const SectionRow &s : sections_)
    names.push_back(s.name);
  return names;
}

// The first section of that name wins. The pointer refers into this image and is valid no longer
// than the image itself.
const SectionRow *ElfImage::Section(std::string_view name) const {
  for (const SectionRow &s : sections_)
    if (s.name == name)
      return &s;
  return nullptr;
}

int ElfImage::SectionIndex(std::string_view name) const {
  for (std::size_t i = 0; i < sections_.size(); ++i)
    if (sections_[i].name == name)
      return static_cast<int>(i);
  return -1;
}

std::vector<std::uint8_t> ElfImage::Contents(const SectionRow &section) const {
  // Type 8 is NOBITS: such a section has a size in memory but occupies no bytes in the file.
  if (section.type == 8)
    return {};
  if (section.offset + section.size > bytes_.size())
    throw std::runtime_error("section beyond the file");
  return std::vector<std::uint8_t>(bytes_.begin() + section.offset,
                                   bytes_.begin() + section.offset + section.size);
}

std::vector<SymbolRow> ElfImage::Symbols() const {
  std::vector<SymbolRow> rows;
  const SectionRow *table = nullptr;
  // The loop has no early exit, so with several symbol tables the last one is used.
  for (const SectionRow &s : sections_)
    if (s.type == 2)
      table = &s;
  if (table == nullptr)
    return rows;
  const SectionRow &names = sections_.at(table->link);
  const SectionRow *extended = nullptr;
  // The link of an extended index section names the symbol table it belongs to.
  for (const SectionRow &s : sections_)
    if (s.type == 18 && &sections_.at(s.link) == table)
      extended = &s;
  // Entries are 16 bytes and none is skipped, so a row's position equals its symbol number, the
  // null symbol being row 0.
  for (std::uint32_t at = table->offset; at < table->offset + table->size; at += 16) {
    SymbolRow row;
    std::size_t name = names.offset + U32(at);
    while (bytes_.at(name) != 0)
      row.name.push_back(static_cast<char>(bytes_[name++]));
    row.value = U32(at + 4);
    row.size = U32(at + 8);
    row.info = bytes_[at + 12];
    row.other = bytes_[at + 13];
    row.shndx = U16(at + 14);
    row.section = row.shndx;
    if (row.shndx == 0xFFFF && extended != nullptr)
      row.section = U32(extended->offset + 4 * (at - table->offset) / 16);
    rows.push_back(row);
  }
  return rows;
}

std::vector<RelocationRow> ElfImage::Relocations(std::string_view sectionName) const {
  std::vector<RelocationRow> rows;
  const SectionRow *section = Section(sectionName);
  if (section == nullptr)
    return rows;
  // Each entry is 12 bytes: offset, info and an explicit addend.
  for (std::uint32_t at = section->offset; at < section->offset + section->size; at += 12)
    rows.push_back(RelocationRow{U32(at), U32(at + 4), U32(at + 8)});
  return rows;
}

std::vector<NoteRow> ElfImage::Notes(bool aligned) const {
  std::vector<NoteRow> rows;
  const SectionRow *section = nullptr;
  for (const SectionRow &s : sections_)
    if (s.type == 7 && section == nullptr)
      section = &s;
  if (section == nullptr)
    return rows;
  std::uint32_t at = section->offset;
  std::uint32_t end = section->offset + section->size;
  // Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. The sizes stored in the row remain
  // unpadded.
  auto pad = [aligned](std::uint32_t n) { return aligned ? (n + 3) & ~3u : n; };
  while (at + 12 <= end) {
    NoteRow row;
    row.nameSize = U32(at);
    row.descSize = U32(at + 4);
    row.type = U32(at + 8);
    at += 12;
    // The name size counts the terminator, so "GNU" has size 4; the text stops at the null while
    // the position moves on by the full size.
    for (std::uint32_t i = 0; i < row.nameSize && bytes_.at(at + i) != 0; ++i)
      row.name.push_back(static_cast<char>(bytes_[at + i]));
    at += pad(row.nameSize);
    row.desc.assign(bytes_.begin() + at, bytes_.begin() + at + row.descSize);
    at += pad(row.descSize);
    rows.push_back(row);
  }
  return rows;
}

// The status stays -1 when the program could not be started or did not exit normally, for example
// after a signal.
CommandResult Run(const std::vector<std::string> &argv) {
  CommandResult result;
  // Must outlive the child and both reads below, since its destructor deletes the output files.
  // Files, unlike pipes, also let the child write any amount without waiting for a reader.
  TempDir dir;
  std::string outPath = dir.File("out");
  std::string errPath = dir.File("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char *> args;
  // The pointers refer to the caller's strings, which stay alive through the spawn; the null added
  // afterwards ends the list.
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  return result;
}

bool ReadelfAvailable() {
  // A static local runs the probe once per process; later calls reuse the answer.
  static const bool available = Run({"readelf", "--version"}).status == 0;
  return available;
}

std::vector<std::uint8_t> BytesOf(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  // The cast keeps the low 8 bits, so -1 becomes 255.
  for (int v : values)
    bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

} // namespace wtest
