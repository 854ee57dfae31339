// The ELF layer's cursors (bounded reads, LEB128 limits, texts) and the file lookups of the loader: the
// search path of absolute files and the warning about a source newer than its absolute file.
#include <cstdlib>

#include "debugger/loaders/elffile.h"
#include "debugger/loaders/tests/loadertest.h"

namespace {

using elfbuilder::Bytes;
using loadertest::LoaderTest;

TEST(ElfCursorTest, ReadsStayInsideTheirBytes) {
  const uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  ElfCursor big(data, 5, false), little(data, 5, true);
  EXPECT_EQ(big.Word(), 0x12345678u);
  EXPECT_EQ(little.Word(), 0x78563412u);
  EXPECT_EQ(big.Half(), 0x9A00u); // one byte left: the rest reads as zero
  EXPECT_TRUE(big.Overrun());
  EXPECT_EQ(big.Pos(), 5u);
  little.Seek(1);
  EXPECT_EQ(little.Address(3), 0x345678u); // addresses are read most significant byte first
  little.Seek(99);
  EXPECT_TRUE(little.AtEnd());
  ElfCursor part = ElfCursor(data, 5, false).Sub(3, 10);
  EXPECT_EQ(part.Size(), 2u);
  EXPECT_EQ(part.Half(), 0x789Au);
}

TEST(ElfCursorTest, NumbersAndTexts) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t unsignedValue;
    int32_t signedValue;
  };
  const Case cases[] = {
      {{0x02}, 2, 2},
      {{0x7F}, 127, -1},
      {{0x80, 0x01}, 128, 128},
      {{0xE5, 0x8E, 0x26}, 624485, 624485},
      {{0xC0, 0xBB, 0x78}, 1973696, -123456},
      // Longer than the limits: 0.
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, 0},
      // Running out of bytes.
      {{0x81, 0x82}, 0, 0},
  };
  for (const Case &c : cases) {
    ElfCursor u(c.bytes.data(), uint32_t(c.bytes.size()), false), s = u;
    EXPECT_EQ(u.ULeb(), c.unsignedValue);
    EXPECT_EQ(s.SLeb(), c.signedValue);
  }
  const char text[] = "abcdef\0gh";
  ElfCursor t(reinterpret_cast<const uint8_t *>(text), 9, false);
  EXPECT_EQ(t.String(3), "abc");
  EXPECT_EQ(t.Pos(), 7u); // the rest of the text is read and dropped
  EXPECT_EQ(t.String(99), "gh");
  EXPECT_TRUE(t.AtEnd());
}

// A file with a C unit whose line program names main.c.
std::string SourceFile(const std::string &sourceName) {
  Bytes abbrev, info, line;
  abbrev.ULeb(1).ULeb(17).U8(1).ULeb(3).ULeb(8).ULeb(16).ULeb(6).ULeb(19).ULeb(11).U8(0).U8(0).U8(0);
  info.U32(0).U16(2).U32(0).U8(4).ULeb(1).Text("main.c").U32(0).U8(1).U8(0);
  info.Patch32(0, uint32_t(info.Size() - 4));
  line.U32(0).U16(2).U32(0).U8(1).U8(1).U8(0).U8(4).U8(10);
  for (uint8_t length : {0, 1, 1, 1, 1, 0, 0, 0, 1})
    line.U8(length);
  line.U8(0).Text(sourceName).ULeb(0).ULeb(0).ULeb(0).U8(0);
  line.Patch32(6, uint32_t(line.Size() - 10));
  line.U8(0).ULeb(5).U8(2).Address(0x100).U8(1).U8(0).ULeb(1).U8(1);
  line.Patch32(0, uint32_t(line.Size() - 4));
  elfbuilder::ElfBuilder elf(false);
  elf.AddSection(".debug_info", info.Data()).AddSection(".debug_abbrev", abbrev.Data());
  elf.AddSection(".debug_line", line.Data());
  return elf.Build();
}

TEST_F(LoaderTest, FilesAlongTheSearchPaths) {
  // An absolute file found through ABSPATH.
  testsupport::TempDir far("ldfar");
  testsupport::WriteFile(far / "far.abs", SourceFile("main.c"));
  setenv("ABSPATH", far.path().c_str(), 1);
  EXPECT_EQ(Load("far.abs", 2), 1) << printed;
  unsetenv("ABSPATH");

  // A source newer than the absolute file: the warning, once the module's lines are read; none with
  // AUTOTEST ON.
  std::string abs = File("app.abs", SourceFile("main.c"));
  File("main.c", "int v;\n");
  std::filesystem::last_write_time(abs,
                                   std::filesystem::last_write_time(dir / "main.c") - std::chrono::hours(1));
  setenv("GENPATH", dir.path().c_str(), 1);
  for (const char *autotest : {"OFF", "ON"}) {
    SCOPED_TRACE(autotest);
    setenv("AUTOTEST", autotest, 1);
    ASSERT_EQ(Load(abs, 2), 1);
    ItemInfo module;
    ASSERT_EQ(table->GetModuleNo(0, &module), 1);
    testing::internal::CaptureStderr();
    table->LoadItem(&module);
    std::string boxes = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(boxes, "Elf-Loader: WARNING: The file <main.c> is more recent than the corresponding "
                           "absolute file."),
              std::string(autotest) == "OFF" ? 1u : 0u)
        << boxes;
  }
  unsetenv("AUTOTEST");
  unsetenv("GENPATH");
}

} // namespace
