// A session may be killed between any two writes of its record: every state that the record's file passes
// through still proves the program that the station holds then (before the change under way, or after it),
// and names no stretch that its sum leaves out. The file's writes are watched here by standing in for
// pwrite and ftruncate of this program.
#include "debugger/targets/station/placedrecord.h"
#include "platform/testsupport/testsupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The texts of the record's file after each write to it, while `path` is set.
struct FileStates {
  std::string path;
  std::vector<std::string> texts;
  void Note(int fd) {
    if (path.empty())
      return;
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0 || std::string(target, static_cast<size_t>(n)) != path)
      return;
    std::string text;
    char chunk[4096];
    for (off_t at = 0;; at += n) {
      using Read = ssize_t (*)(int, void *, size_t, off_t);
      n = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "pread"))(fd, chunk, sizeof chunk, at);
      if (n <= 0)
        break;
      text.append(chunk, static_cast<size_t>(n));
    }
    texts.push_back(text);
  }
};

FileStates &States() {
  static FileStates states;
  return states;
}

} // namespace

extern "C" ssize_t pwrite(int fd, const void *bytes, size_t count, off_t offset) {
  using Real = ssize_t (*)(int, const void *, size_t, off_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pwrite"));
  ssize_t n = real(fd, bytes, count, offset);
  States().Note(fd);
  return n;
}

extern "C" int ftruncate(int fd, off_t length) {
  using Real = int (*)(int, off_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ftruncate"));
  int r = real(fd, length);
  States().Note(fd);
  return r;
}

namespace {

using kobrin::BusPlace;
using kobrin::PlacedChange;
using kobrin::PlacedRecord;
using kobrin::Proof;

TEST(PlacedRecords, ARecordProvesTheStationAtEveryStepOfItsFile) {
  testsupport::TempDir run("ends");
  setenv("XDG_RUNTIME_DIR", run.path().c_str(), 1);
  const std::string device = "127.0.0.1:40126";
  const BusPlace plain{};
  std::map<uint32_t, uint8_t> station;
  PlacedChange code;
  code.kind = PlacedChange::CODE;
  code.address = code.bus = 0xC005;
  code.original = 6;
  auto read = [&](const kobrin::Stretch &s, uint8_t *out) {
    for (uint32_t a = s.first; a <= s.last; ++a) {
      auto at = station.find(a);
      if (at == station.end())
        return 4;
      out[a - s.first] = at->second;
    }
    return 1;
  };
  // The program's byte under a recorded opcode, as the next connection reads it.
  PlacedChange another = code;
  another.address = another.bus = 0xC002;
  another.original = 3;
  auto program = [&](const BusPlace &, uint32_t bus, uint8_t byte) {
    for (const PlacedChange *c : {&code, &another})
      if (bus == c->bus && byte == c->opcode)
        return c->original;
    return byte;
  };

  PlacedRecord record;
  record.Begin(device);
  auto write = [&](uint32_t first, std::vector<uint8_t> bytes) {
    record.Writing(plain, first, static_cast<uint32_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i)
      station[first + static_cast<uint32_t>(i)] = bytes[i];
    record.Wrote(plain, first, bytes.data(), static_cast<uint32_t>(bytes.size()));
  };
  write(0xC000, {1, 2, 3, 4, 5, 6, 7, 8}); // the program loaded
  record.Add(code);
  station[code.bus] = code.opcode;
  write(0xD000, {9, 9});
  // Each step in three parts: what the record is told before the station changes, the change, and what it
  // is told after it. A state of the file from before the change must prove the station before it and
  // after it (a session may be killed with its write on the way); one from after, the station after.
  struct Step {
    const char *name;
    std::function<void()> before, change, after;
  };
  auto fill = [&](uint32_t first, std::vector<uint8_t> bytes) {
    return [&, first, bytes] {
      for (size_t i = 0; i < bytes.size(); ++i)
        station[first + static_cast<uint32_t>(i)] = bytes[i];
    };
  };
  auto wrote = [&](uint32_t first, std::vector<uint8_t> bytes) {
    return
        [&, first, bytes] { record.Wrote(plain, first, bytes.data(), static_cast<uint32_t>(bytes.size())); };
  };
  auto writing = [&](uint32_t first, uint32_t count) {
    return [&, first, count] { record.Writing(plain, first, count); };
  };
  const std::vector<uint8_t> ones(16, 0x11), twos(16, 0x22);
  const Step steps[] = {
      {"a write of a new stretch", writing(0x1010, 16), fill(0x1010, ones), wrote(0x1010, ones)},
      {"a write over it", writing(0x1010, 16), fill(0x1010, twos), wrote(0x1010, twos)},
      {"a write that reaches it", writing(0x100E, 4), fill(0x100E, {1, 2, 3, 4}),
       wrote(0x100E, {1, 2, 3, 4})},
      {"a byte that nobody can vouch for", writing(0x1015, 1), fill(0x1015, {0x77}),
       [&] { record.Unknown(plain, 0x1015, 1); }},
      {"the last stretch unknown", writing(0xD000, 2), fill(0xD000, {0x77, 0x78}),
       [&] { record.Unknown(plain, 0xD000, 2); }},
      {"the opcode taken back", [] {}, fill(code.bus, {code.original}),
       [&] { record.Remove(PlacedChange::CODE, code.address); }},
      {"another opcode placed", [&] { record.Add(another); }, fill(another.bus, {another.opcode}), [] {}},
  };
  States().path = PlacedRecord::PathOf(device, getpid());
  for (const Step &step : steps) {
    States().texts.clear();
    std::map<uint32_t, uint8_t> held = station;
    step.before();
    const size_t early = States().texts.size();
    step.change();
    std::map<uint32_t, uint8_t> now = station;
    step.after();
    ASSERT_FALSE(States().texts.empty()) << step.name;
    for (size_t i = 0; i < States().texts.size(); ++i) {
      const std::string &text = States().texts[i];
      kobrin::WrittenDigest written = kobrin::ParsePlaced(text).written;
      for (const auto *memory : {&held, &now}) {
        if (memory == &held && i >= early)
          continue;
        station = *memory;
        EXPECT_EQ(kobrin::StationHolds(written, read, program), Proof::Holds)
            << step.name << ", the station " << (memory == &held ? "before" : "after") << " it, the file:\n"
            << text;
      }
    }
    station = now;
  }
  States().path.clear();
  record.End();
  unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
