// The fake target of the debugger's tests: a component "Target" with sparse 32-bit memory (most significant
// byte first) kept in pages, 32 registers and a program counter, 40 breakpoints and 4 watchpoints, a scripted
// halt, chosen failures and a bounded log of the calls it received. Its commands (FTMEM, FTUNMAP, FTSTATUS,
// FTHALT, FTFAIL, FTCOUNTERS, FTINFO, FTLOG, FTCPU, FTCYCLES) set it up from a test script.
//
// FTMODE makes it answer as an emulator station (paging bits, no cycle count, a bus analyzer that fills the
// trace database and the trace window's menus) or as a ROM monitor (paging by MCU id); FTTRACE records a
// trace on the station's analyzer and FTSEARCH reports a frame found by the station's search dialogs.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "debugger/base/argreaders.h"
#include "debugger/base/bustrace.h"
#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/target.h"

namespace {

constexpr int kMaxBreakpoints = 40;
constexpr int kMaxWatchpoints = 4;
// Answer of a memory access that touches a range set by FTUNMAP. It differs from 0, a chosen
// failure, and from 1, success, so callers of the access methods have to compare with 1 and not
// just test for nonzero.
constexpr int kNotMapped = 3;
// Stands in reported_ after a run begins. It has to differ from 0 and from the codes given to
// FTHALT, so that the first PollState after Run finds a change.
constexpr int kNothingReported = INT32_MIN;

// Both ends belong to the range, so a single byte is written with first equal to last.
struct Range {
  uint32_t first, last;
  bool Holds(uint32_t address) const { return address >= first && address <= last; }
  // The end is worked out in 64 bits so that an access near the top of memory does not wrap: 4
  // bytes at 0xFFFFFFFE end at 0x100000001, not at 1, and still meet a range that holds
  // 0xFFFFFFFF. An empty access meets no range.
  bool Meets(uint32_t address, uint32_t length) const {
    if (length == 0)
      return false;
    uint64_t end = uint64_t(address) + length - 1;
    return address <= last && end >= first;
  }
};

// One breakpoint or watchpoint. The address alone identifies it within its list; the page a caller
// names is logged but not kept. Breakpoints fill in size 1, access 0 and an empty label.
struct Point {
  uint32_t address, size, count, interval;
  int access;
  std::string label;
};

// Operations FTFAIL can make fail.
enum FailOp { FAIL_WRITE, FAIL_READ, FAIL_FILL, FAIL_BP, FAIL_WP, FAIL_RUN, FAIL_STEP, FAIL_COUNT };
// The names stand in the order of FailOp, because CmdFail uses the position of the chosen word as
// an index into failures_. The closing "off" therefore falls on FAIL_COUNT. A new operation needs
// its name at the same place in both lists.
constexpr const char *kFailNames = "write|read|fill|bp|wp|run|step|off";

// A failure that is on stays on through any number of calls until FTFAIL changes it. With
// anyAddress it hits the operation everywhere, otherwise only where the access covers the address.
struct Failure {
  bool on = false;
  bool anyAddress = true;
  uint32_t address = 0;
};

// Memory in pages of 4 KiB, each made when a byte in it is first written; unwritten memory reads 0. The
// page met last is remembered: accesses mostly go on where the one before ended.
class PagedMemory {
public:
  // The upper 20 bits of the address pick the page and the lower 12 the byte: 0x12345 is byte
  // 0x345 of page 0x12. Reading a page that was never written answers 0 and does not create it.
  unsigned char Get(uint32_t address) const {
    const Page *page = Find(address >> kPageBits);
    return page ? (*page)[address & kPageMask] : 0;
  }
  void Set(uint32_t address, unsigned char value) { Make(address >> kPageBits)[address & kPageMask] = value; }

private:
  static constexpr int kPageBits = 12;
  static constexpr uint32_t kPageMask = (1u << kPageBits) - 1;
  using Page = std::array<unsigned char, size_t(1) << kPageBits>;

  // Only pages that exist are remembered, so a failed lookup can't hide a page made later. The
  // test of last_ is needed because lastNumber_ starts at 0, which is also a real page number. The
  // remembered pointer stays good when the map grows: the map moves its unique_ptrs, not the
  // pages, and no page is ever removed.
  const Page *Find(uint32_t number) const {
    if (last_ && number == lastNumber_)
      return last_;
    auto it = pages_.find(number);
    if (it == pages_.end())
      return nullptr;
    lastNumber_ = number;
    last_ = it->second.get();
    return last_;
  }
  Page &Make(uint32_t number) {
    // Going through Find first lets writes profit from the remembered page too. The cast is
    // legitimate because the pages are created below as non-const objects; only Find's return type
    // adds the const.
    if (const Page *page = Find(number))
      return *const_cast<Page *>(page);
    std::unique_ptr<Page> &slot = pages_[number];
    slot = std::make_unique<Page>(); // zeroed
    lastNumber_ = number;
    last_ = slot.get();
    return *last_;
  }

  std::unordered_map<uint32_t, std::unique_ptr<Page>> pages_;
  mutable uint32_t lastNumber_ = 0;
  mutable Page *last_ = nullptr;
};

// One entry of the call log: a finished line, or a format and its arguments (numbers and literal texts),
// formatted only when FTLOG lists the entry, since most entries never are.
class Call {
public:
  // Takes over a text that was put together for this call, for instance with a name or label whose
  // storage belongs to the caller and may be gone when FTLOG runs.
  explicit Call(std::string line) : line_(std::make_unique<std::string>(std::move(line))) {}
  // Only the pointers of the format and of text arguments are kept, so both must live as long as
  // the log: pass string literals here and use the other constructor for anything else. More than
  // kMaxArgs arguments do not compile.
  template <typename... Args> explicit Call(const char *format, Args... args) : format_(format) {
    static_assert(sizeof...(Args) <= kMaxArgs);
    (Add(args), ...);
  }

  // Walks the format, copies plain characters, and cuts each conversion out as a format of its
  // own, which is printed with the next stored argument. "GetRegister %d" with 5 copies
  // "GetRegister " and then prints "%d" to give "GetRegister 5".
  std::string Text() const {
    if (line_)
      return *line_;
    std::string text;
    int next = 0;
    for (const char *p = format_ ? format_ : ""; *p;) {
      // A doubled percent sign is plain text: one is added and both are skipped.
      if (*p != '%' || p[1] == '%') {
        text += *p;
        p += *p == '%' ? 2 : 1;
        continue;
      }
      // Flags, width and precision are passed over until a conversion letter is met. The end of
      // the string needs its own test, since strchr would also find the terminating zero. An
      // unfinished conversion ends the text.
      const char *end = p + 1;
      while (*end && !std::strchr("diuxXs", *end))
        ++end;
      if (!*end)
        break;
      std::string spec(p, size_t(end - p + 1));
      // One converted argument is cut to 63 characters; plain text in the format has no such
      // limit.
      char piece[64] = "";
      const Arg arg = next < count_ ? args_[next++] : Arg{};
      if (*end == 's')
        std::snprintf(piece, sizeof piece, spec.c_str(), arg.literal ? arg.literal : "");
      else if (*end == 'd' || *end == 'i')
        std::snprintf(piece, sizeof piece, spec.c_str(), static_cast<int32_t>(arg.number));
      else
        std::snprintf(piece, sizeof piece, spec.c_str(), arg.number);
      text += piece;
      p = end + 1;
    }
    return text;
  }

private:
  static constexpr int kMaxArgs = 6;
  union Arg {
    uint32_t number;
    const char *literal = nullptr;
  };
  // Chosen over the template for text arguments, which keeps them as pointers. Numbers go through
  // the template and are kept as 32 bits whatever their type; Text turns them back to signed for
  // %d, so a mode of -1 is stored as 0xFFFFFFFF and listed as -1.
  void Add(const char *literal) { args_[count_++].literal = literal; }
  template <typename T> void Add(T number) {
    args_[count_].literal = nullptr;
    args_[count_++].number = static_cast<uint32_t>(number);
  }

  const char *format_ = nullptr;
  Arg args_[kMaxArgs];
  int count_ = 0;
  std::unique_ptr<std::string> line_; // rare: lines with texts that do not outlive the call
};

// Answers the debugger's Target calls from plain member state and lets script commands, which
// arrive through Execute, change that same state. Most Target methods first log the call, then ask
// Failing and Mapped whether it may go ahead, and only then touch memory, points or registers. A
// halt is prepared by CmdHalt, started by Run and delivered by PollState. In station mode Connect
// registers plain functions with the trace database and menus; they come back to the connected
// object through the global station pointer, so Disconnect must run before the object goes.
class FakeTarget : public Target {
public:
  ~FakeTarget() override {
    // The trace database and the menus hold functions that lead to this object through the station
    // pointer, so the connection is taken down before anything else.
    Disconnect();
    FreeCpu();
  }

  int Execute(const char *command) override;

  // The new plug-in is loaded before the old one is freed, so a name that can't be loaded returns
  // 0 and leaves the present cpu attached. A connected station also starts a new recording, which
  // empties the trace database when the cpu changes.
  int SetCpu(const char *cpuName) override {
    Log("SetCpu \"" + std::string(cpuName ? cpuName : "") + "\"");
    Component *loaded = LoadComponent("cpu", cpuName);
    if (!loaded)
      return 0;
    FreeCpu();
    cpu_ = static_cast<CPU *>(loaded);
    cpu_->AttachTarget(this);
    if (Connected())
      NewRecording();
    if (Context *context = GetContext() ? GetContext() : GetTheContext())
      context->Include(cpu_);
    return 1;
  }
  int FreeCpu() override {
    if (cpu_) {
      // cpu_ is cleared before the plug-in is removed and freed, so code that calls back into the
      // target meanwhile gets no cpu from GetCpu rather than one on its way out. Without a cpu the
      // call still answers 1.
      CPU *cpu = cpu_;
      cpu_ = nullptr;
      if (Context *context = GetTheContext())
        context->Remove(cpu);
      FreeComponent(cpu);
    }
    return 1;
  }
  CPU *GetCpu() override { return cpu_; }

  int WriteByte(uint32_t a, int page, uint32_t v, int mode) override { return Write("WriteByte", a, page, v, 1, mode); }
  int WriteWord(uint32_t a, int page, uint32_t v, int mode) override { return Write("WriteWord", a, page, v, 2, mode); }
  int WriteLong(uint32_t a, int page, uint32_t v, int mode) override { return Write("WriteLong", a, page, v, 4, mode); }
  // Stored as two longs, the high one at the lower address: at 0x100 the high half fills 0x100 to
  // 0x103 and the low half 0x104 to 0x107. The halves are checked one after the other, so the high
  // half stays written when the low half is refused, and the caller gets the answer for the low
  // half.
  int WriteQuad(uint32_t a, int page, uint32_t high, uint32_t low, int mode) override {
    Log("WriteQuad 0x%X %d 0x%X 0x%X %d", a, page, high, low, mode);
    int answer = Store(a, high, 4, FAIL_WRITE);
    return answer == 1 ? Store(a + 4, low, 4, FAIL_WRITE) : answer;
  }
  int WriteBlock(uint32_t a, int page, const unsigned char *data, uint32_t length, int mode) override {
    Log("WriteBlock 0x%X %d %u %d", a, page, length, mode);
    // The whole range is checked before the first byte is stored, so a refused block leaves memory
    // as it was. ReadBlock likewise leaves the caller's buffer untouched when it is refused.
    if (int allowed = Allowed(FAIL_WRITE, a, length); allowed != 1)
      return allowed;
    for (uint32_t i = 0; i < length; ++i)
      memory_.Set(a + i, data[i]);
    return 1;
  }
  int ReadByte(uint32_t a, int page, uint32_t *v, int mode) override { return Read("ReadByte", a, page, v, 1, mode); }
  int ReadWord(uint32_t a, int page, uint32_t *v, int mode) override { return Read("ReadWord", a, page, v, 2, mode); }
  int ReadLong(uint32_t a, int page, uint32_t *v, int mode) override { return Read("ReadLong", a, page, v, 4, mode); }
  int ReadBlock(uint32_t a, int page, unsigned char *buffer, uint32_t length, int mode) override {
    Log("ReadBlock 0x%X %d %u %d", a, page, length, mode);
    if (int allowed = Allowed(FAIL_READ, a, length); allowed != 1)
      return allowed;
    for (uint32_t i = 0; i < length; ++i)
      buffer[i] = Byte(a + i);
    return 1;
  }
  int SetCacheLine(uint32_t a, int page, uint32_t length, int mode) override {
    Log("SetCacheLine 0x%X %d %u %d", a, page, length, mode);
    return 1;
  }
  int FlushCache() override {
    Log("FlushCache");
    return 1;
  }
  int MemoryReserved1(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int FillMemory(uint32_t a, int page, uint32_t length, int size, const void *pattern, int patternLength) override {
    // The log line lists at most 16 pattern bytes, whatever patternLength says. It is built as a
    // finished text because its length varies and the pattern belongs to the caller.
    std::string line = Format("FillMemory 0x%X %d %u %d %d", a, page, length, size, patternLength);
    if (pattern)
      for (int i = 0; i < patternLength && i < 16; ++i)
        line += Format(" %02X", static_cast<const unsigned char *>(pattern)[i]);
    Log(line);
    // A fill is refused in two steps: 0 for a chosen fill failure or a missing pattern, then the
    // same answers as a write. FTFAIL write therefore stops fills as well, and an unmapped range
    // answers 3.
    if (Failing(FAIL_FILL, a, length) || !pattern || patternLength <= 0)
      return 0;
    if (int allowed = Allowed(FAIL_WRITE, a, length); allowed != 1)
      return allowed;
    const unsigned char *bytes = static_cast<const unsigned char *>(pattern);
    // The pattern starts afresh at the first address and is repeated, the last copy being cut
    // where the length ends: AA BB CC over 5 bytes gives AA BB CC AA BB.
    for (uint32_t i = 0; i < length; ++i)
      memory_.Set(a + i, bytes[i % patternLength]);
    return 1;
  }

  int SetBreakpoint(uint32_t a, int page, uint32_t count, uint32_t interval) override {
    Log("SetBreakpoint 0x%X %d %u %u", a, page, count, interval);
    if (Failing(FAIL_BP, a, 1))
      return 0;
    return SetPoint(breakpoints_, kMaxBreakpoints, Point{a, 1, count, interval, 0, ""});
  }
  int GetBreakpoint(uint32_t a, int page, uint32_t *count, uint32_t *interval) override {
    Log("GetBreakpoint 0x%X %d", a, page);
    return GetPoint(breakpoints_, a, count, interval);
  }
  int BreakpointReserved(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int ClearBreakpoint(uint32_t a, int page) override {
    Log("ClearBreakpoint 0x%X %d", a, page);
    ClearPoint(breakpoints_, a);
    return 1;
  }
  int ClearAllBreakpoints() override {
    Log("ClearAllBreakpoints");
    breakpoints_.clear();
    return 1;
  }
  int GetMaxBreakpoints() override { return kMaxBreakpoints; }
  int SetWatchpoint(uint32_t a, int page, uint32_t size, uint32_t count, uint32_t interval, int access,
                    const char *label) override {
    // The label is appended outside Format, so its length is not bound by Format's buffer, and the
    // log keeps its own copy.
    Log(Format("SetWatchpoint 0x%X %d %u %u %u %d \"", a, page, size, count, interval, access) +
        (label ? label : "") + "\"");
    // A size of 0 is tested as one byte, so a failure chosen for exactly this address still
    // applies.
    if (Failing(FAIL_WP, a, size ? size : 1))
      return 0;
    return SetPoint(watchpoints_, kMaxWatchpoints, Point{a, size, count, interval, access, label ? label : ""});
  }
  int GetWatchpoint(uint32_t a, int page, uint32_t *count, uint32_t *interval) override {
    Log("GetWatchpoint 0x%X %d", a, page);
    return GetPoint(watchpoints_, a, count, interval);
  }
  int WatchpointReserved(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int ClearWatchpoint(uint32_t a, int page) override {
    Log("ClearWatchpoint 0x%X %d", a, page);
    ClearPoint(watchpoints_, a);
    return 1;
  }
  int ClearAllWatchpoints() override {
    Log("ClearAllWatchpoints");
    watchpoints_.clear();
    return 1;
  }
  int GetMaxWatchpoints() override { return kMaxWatchpoints; }

  int GetRegister(int index, uint32_t *value) override {
    Log("GetRegister %d", index);
    if (index < 0 || index >= 32 || !value)
      return 0;
    *value = IsPcRegister(index) ? pc_ : registers_[index];
    return 1;
  }
  int SetRegister(int index, uint32_t value) override {
    Log("SetRegister %d 0x%X", index, value);
    if (index < 0 || index >= 32)
      return 0;
    (IsPcRegister(index) ? pc_ : registers_[index]) = value;
    return 1;
  }
  // The attached plug-in's register named PC is the program counter (a plug-in may reach it either way).
  bool IsPcRegister(int index) {
    // Without a plug-in no index counts as the program counter, and all 32 go to registers_. With
    // one, the register it names PC reads and writes pc_, which keeps GetRegister, SetRegister,
    // GetPC and SetPC in agreement.
    char name[64] = "";
    return cpu_ && cpu_->GetRegisterName(index, name) && DSC_Same(name, "PC");
  }
  int GetPC(uint32_t *pc) override {
    Log("GetPC");
    if (pc)
      *pc = pc_;
    return 1;
  }
  int SetPC(uint32_t pc) override {
    Log("SetPC 0x%X", pc);
    pc_ = pc;
    return 1;
  }
  int Run() override {
    Log("Run");
    // The program counter serves as the address of a run, so a run failure with an address strikes
    // only when execution would start there. Step does the same.
    if (Failing(FAIL_RUN, pc_, 1))
      return 0;
    running_ = true;
    // The "after" count of FTHALT starts again with each run.
    polls_ = 0;
    // A run makes the next state news, even a halt with the code of the halt before it.
    reported_ = kNothingReported;
    return 1;
  }
  int Stop() override {
    Log("Stop");
    // Only a running target takes the state -1. One that has halted already keeps its halt code,
    // so a late Stop does not hide why it halted.
    if (running_) {
      running_ = false;
      state_ = -1;
    }
    return 1;
  }
  int Step(uint32_t *pc) override {
    Log("Step");
    if (Failing(FAIL_STEP, pc_, 1))
      return 0;
    // Without a plug-in each instruction counts as 2 bytes. With one, Disassemble is called
    // without a text buffer, just for the address it leaves in next.
    uint32_t next = pc_ + 2;
    if (cpu_) {
      next = pc_;
      cpu_->Disassemble(&next, nullptr, 0, nullptr);
    }
    pc_ = next;
    state_ = -25;
    if (pc)
      *pc = pc_;
    return 1;
  }
  int Reset() override {
    Log("Reset");
    // Memory, registers_, points and a prepared halt survive a reset; only the run state and the
    // program counter change.
    running_ = false;
    state_ = -29;
    pc_ = 0;
    return 1;
  }
  int IsRunning() override { return running_ ? 1 : 0; }
  // Answers 1 only when the state differs from the one reported last. With "FTHALT -25 0x1000;
  // after 3" and a run, the first poll reports state 0 and answers 1, the second finds nothing new
  // and answers 0, and the third halts, sets the program counter to 0x1000, reports -25 and
  // answers 1. Further polls answer 0.
  int PollState(int *state, uint32_t *pc) override {
    Log("PollState");
    // The order of the tests matters: polls are counted only while the target runs with a halt
    // armed.
    if (running_ && halt_.armed && ++polls_ >= halt_.after) {
      running_ = false;
      state_ = halt_.code;
      if (halt_.hasAddress)
        pc_ = halt_.address;
      // A copy is kept for GetWatchpointHit before the script's halt is disarmed. Each FTHALT
      // halts one run; a later run goes on until it is stopped or another halt is set.
      hit_ = halt_;
      halt_.armed = false;
    } else if (running_) {
      state_ = 0;
    }
    if (state)
      *state = state_;
    bool changed = state_ != reported_;
    reported_ = state_;
    // The state is always handed out, the program counter only with a change, and as 0 while the
    // target runs.
    if (changed && pc)
      *pc = state_ == 0 ? 0 : pc_;
    return changed ? 1 : 0;
  }
  int GetWatchpointHit(uint32_t *address, uint32_t *second) override {
    Log("GetWatchpointHit");
    // A hit needs an address, and besides that either a code from -54 to -49 or a second address.
    // Code -50 with one address is a hit; -25 with one address is not, but with two it is. When
    // the script gave no second address, 0 is handed out for it.
    bool memoryHalt = hit_.code <= -49 && hit_.code >= -54;
    if (!hit_.hasAddress || !(memoryHalt || hit_.hasSecond))
      return 0;
    if (address)
      *address = hit_.address;
    if (second)
      *second = hit_.second;
    return 1;
  }
  int GetMemoryStatus(uint32_t a, int page, unsigned char *flags) override {
    const Status *status = StatusAt(a);
    // No range here, or a range with flags 0, both mean that there is no status, and the caller's
    // variable is left alone.
    if (!status || !status->flags)
      return 0;
    if (flags)
      *flags = static_cast<unsigned char>(status->flags);
    return 1;
  }
  int CmdStatus(tagSC_Reader *r);
  int GetTargetInfo(int what, int32_t *value) override {
    Log("GetTargetInfo %d", what);
    // The mode comes first: what ModeInfo answers can't be changed with FTINFO while that mode
    // lasts. Its -1 passes the query on to the table.
    if (int answer = ModeInfo(what, value); answer >= 0)
      return answer;
    auto it = info_.find(what);
    if (it == info_.end() || !it->second.answered)
      return 0;
    // An entry may answer 1 without a value; the caller's variable then keeps what it held.
    if (value && it->second.hasValue)
      *value = it->second.value;
    return 1;
  }
  int SetCycleCount(uint32_t count) override {
    Log("SetCycleCount %u", count);
    cycles_ = count;
    return 1;
  }
  int GetCycleCount(uint32_t *count) override {
    // Outside plain mode there is no cycle count. The station also sets the caller's variable to 0
    // while the monitor leaves it alone, and both answer 0.
    if (mode_ != MODE_PLAIN) {
      if (mode_ == MODE_STATION && count)
        *count = 0;
      return 0;
    }
    if (count)
      *count = cycles_;
    return 1;
  }
  int PrepareRun(int mask) override {
    Log("PrepareRun %d", mask);
    return 1;
  }
  int DefineLoadRanges(int begin) override {
    Log("DefineLoadRanges %d", begin);
    return 1;
  }
  int AddLoadRange(uint32_t first, uint32_t last, const char *name, int hasData) override {
    Log(Format("AddLoadRange 0x%X 0x%X \"", first, last) + (name ? name : "") + Format("\" %d", hasData));
    return 1;
  }
  void Update(int event, Argument *) override {
    if (event == EV_CONNECT)
      Log("Update EV_CONNECT");
  }

  // The script commands.
  int CmdMem(tagSC_Reader *r);
  int CmdUnmap(tagSC_Reader *r);
  int CmdHalt(tagSC_Reader *r);
  int CmdFail(tagSC_Reader *r);
  int CmdCounters(tagSC_Reader *r);
  int CmdInfo(tagSC_Reader *r);
  int CmdLog(tagSC_Reader *r);
  int CmdMode(tagSC_Reader *r);
  int CmdTrace(tagSC_Reader *r);
  int CmdSearch(tagSC_Reader *r);
  bool StationArgument(tagSC_Reader *r, uint32_t &value);

  // The station's bus analyzer, as the trace database and the trace window's menus reach it.
  int32_t TraceCount() const { return traceCount_; }
  void LoadFrames(int32_t frame);
  // Every third frame starts an instruction. This has to agree with the start bit FrameBytes puts
  // into byte 10 of the same frames.
  int InstructionStart(int32_t frame) const { return frame >= 0 && frame < traceCount_ && frame % 3 == 0; }
  int32_t TraceMenuCommand(uint32_t id, int32_t data);
  bool Armed() const { return armed_; }

private:
  // A halt set by FTHALT. It is delivered at poll number `after` of a run, so 1 means the first
  // poll.
  struct Halt {
    bool armed = false;
    int code = 0;
    bool hasAddress = false, hasSecond = false;
    uint32_t address = 0, second = 0;
    int after = 1;
  };
  // Gives three kinds of answer: not answered (0), answered without a value (1, variable
  // untouched) and answered with a value.
  struct Info {
    bool answered = false, hasValue = false;
    int32_t value = 0;
  };

  template <typename... Args> static std::string Format(const char *format, Args... args) {
    // Longer texts are cut at 255 characters, so texts of unknown length are better appended to
    // the result than passed in.
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
  }
  // The log keeps the latest kMaxCalls calls, the oldest making room: a long session on the fake does not
  // grow without bound.
  static constexpr size_t kMaxCalls = size_t(1) << 16;
  template <typename... Args> void Log(Args... args) {
    // The vector grows until it is full and then serves as a ring: call number 65537 replaces
    // entry 0, oldest_ moves to 1 and dropped_ becomes 1. oldest_ stays 0 until then, so CmdLog
    // can use one formula for both cases.
    if (calls_.size() < kMaxCalls) {
      calls_.emplace_back(args...);
      return;
    }
    calls_[oldest_] = Call(args...);
    oldest_ = (oldest_ + 1) % kMaxCalls;
    ++dropped_;
  }

  bool Mapped(uint32_t address, uint32_t length) const {
    // One byte inside an unmapped range is enough to refuse the whole access.
    for (const Range &range : unmapped_)
      if (range.Meets(address, length))
        return false;
    return true;
  }
  // A range with a chosen read answer and memory status flags (FTSTATUS); the latest range set wins.
  struct Status {
    Range range;
    int read;
    int flags;
  };
  const Status *StatusAt(uint32_t address) const {
    for (auto it = statuses_.rbegin(); it != statuses_.rend(); ++it)
      if (it->range.Holds(address))
        return &*it;
    return nullptr;
  }
  bool Failing(FailOp op, uint32_t address, uint32_t length) const {
    const Failure &f = failures_[op];
    if (!f.on)
      return false;
    // A length of 0 counts as one byte. The second test serves accesses that run past the top of
    // memory, where the last address wraps and the range would hold nothing: 4 bytes at 0xFFFFFFFE
    // wrap to a last address of 1, yet a failure set for 0xFFFFFFFF is still found.
    return f.anyAddress || Range{address, address + (length ? length - 1 : 0)}.Holds(f.address) ||
           (address + length < address && f.address >= address);
  }
  // 1 when the access may go ahead, else what the target answers: 0 for a chosen failure, 3 unmapped.
  int Allowed(FailOp op, uint32_t address, uint32_t length) const {
    if (Failing(op, address, length))
      return 0;
    return Mapped(address, length) ? 1 : kNotMapped;
  }
  unsigned char Byte(uint32_t address) const { return memory_.Get(address); }
  int Store(uint32_t address, uint32_t value, int width, FailOp op) {
    // Both checks come before the first byte is stored, so a refused value is never half written.
    // The bytes go out from the top: 0x1234 with width 2 puts 0x12 at the address and 0x34 behind
    // it.
    if (Failing(op, address, width))
      return 0;
    if (!Mapped(address, width))
      return kNotMapped;
    for (int i = 0; i < width; ++i)
      memory_.Set(address + i, static_cast<unsigned char>(value >> (8 * (width - 1 - i))));
    return 1;
  }
  int Write(const char *name, uint32_t address, int page, uint32_t value, int width, int mode) {
    Log("%s 0x%X %d 0x%X %d", name, address, page, value, mode);
    return Store(address, value, width, FAIL_WRITE);
  }
  int Read(const char *name, uint32_t address, int page, uint32_t *value, int width, int mode) {
    Log("%s 0x%X %d %d", name, address, page, mode);
    // A chosen failure outranks an unmapped range, and that outranks an FTSTATUS answer. In all
    // three cases *value is left as it was.
    if (Failing(FAIL_READ, address, width))
      return 0;
    if (!Mapped(address, width))
      return kNotMapped;
    // The status is looked up for the first address of the access. A read answer of 1 means an
    // ordinary read, so such a range may exist just for its memory status flags.
    if (const Status *status = StatusAt(address); status && status->read != 1)
      return status->read;
    uint32_t result = 0;
    for (int i = 0; i < width; ++i)
      result = (result << 8) | Byte(address + i);
    if (value)
      *value = result;
    return 1;
  }
  int SetPoint(std::vector<Point> &points, int max, const Point &point) {
    // An existing point is replaced before the limit is looked at, so a full list still accepts
    // changes to its own points and only a new address is turned away with 0. This also keeps
    // addresses unique within a list.
    for (Point &p : points)
      if (p.address == point.address) {
        p = point;
        return 1;
      }
    if (static_cast<int>(points.size()) >= max)
      return 0;
    points.push_back(point);
    return 1;
  }
  int GetPoint(std::vector<Point> &points, uint32_t address, uint32_t *count, uint32_t *interval) {
    for (Point &p : points)
      if (p.address == address) {
        // A target that keeps no counters of its own leaves the caller's values alone.
        if (counters_) {
          if (count)
            *count = p.count;
          if (interval)
            *interval = p.interval;
        }
        return 1;
      }
    return 0;
  }
  static void ClearPoint(std::vector<Point> &points, uint32_t address) {
    // SetPoint keeps addresses unique, so the search may stop at the first match; it must, as
    // erasing invalidates the iterator. An address without a point is no error.
    for (auto it = points.begin(); it != points.end(); ++it)
      if (it->address == address) {
        points.erase(it);
        return;
      }
  }

  CPU *cpu_ = nullptr;
  PagedMemory memory_;
  std::vector<Range> unmapped_;
  std::vector<Status> statuses_;
  uint32_t registers_[32] = {};
  uint32_t pc_ = 0;
  uint32_t cycles_ = 0;
  bool running_ = false;
  int state_ = -1;
  // Equal to state_ at the start, so a poll before the first run or step has nothing new to
  // report.
  int reported_ = -1;
  int polls_ = 0;
  Halt halt_, hit_;
  std::vector<Point> breakpoints_, watchpoints_;
  bool counters_ = false;
  Failure failures_[FAIL_COUNT];
  // Answers given before a script uses FTINFO: -1 for the highest address, which is 0xFFFFFFFF as
  // an unsigned number, and for the other two a plain 1 without a value.
  std::map<int, Info> info_ = {{TI_MAX_ADDRESS, {true, true, -1}}, {TI_CONNECTED, {true, false, 0}},
                               {TI_NEAR_FRAMES, {true, false, 0}}};
  std::vector<Call> calls_;
  size_t oldest_ = 0;  // where the log starts once it is full
  size_t dropped_ = 0; // calls the log let go since FTLOG listed it last

  // Station and monitor modes.
  enum Mode { MODE_PLAIN, MODE_STATION, MODE_MONITOR };
  // The mode's answer to an information query; -1 when the query goes to the FTINFO table.
  int ModeInfo(int what, int32_t *value) const;
  bool Connected() const;
  void Connect();
  void Disconnect();
  void NewRecording();
  int32_t Search(int32_t from, int step, int32_t every) const;

  Mode mode_ = MODE_PLAIN;
  int32_t pagingBits_ = 0;
  uint32_t mcuId_ = 0;
  int32_t traceCount_ = 0;
  bool armed_ = false;
  // Last frame passed in with BAM_CURRENT_FRAME; the searches by key start from it.
  int32_t currentFrame_ = 0;
  uint32_t timeBase_ = 0;
};

// The cast is unchecked. It holds because Execute passes its own object to the command table.
FakeTarget *Self(Component *component) { return static_cast<FakeTarget *>(component); }

// An integer argument.
bool Number(tagSC_Reader *r, uint32_t &value, bool mandatory = true) {
  // The first token of the expression must have been scanned already, which is why the commands
  // call DSC_Scan first. A floating value loses its fraction (2.9 becomes 2), and a negative one
  // keeps its bit pattern, so -1 arrives as 0xFFFFFFFF and callers cast it back.
  ExpVal v{};
  if (!DSC_Expression(r, v, mandatory ? 1 : 0, nullptr))
    return false;
  value = static_cast<uint32_t>(v.isFloat ? static_cast<int32_t>(v.dval) : v.lval);
  return true;
}

// A semicolon is not an end here; CmdHalt tests for it separately because its "after" part follows
// one.
bool AtEnd(tagSC_Reader *r) { return r->token == SC_EOL || r->token == SC_EOF; }

int FakeTarget::CmdMem(tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  uint32_t address = 0;
  if (!Number(r, address))
    return 0;
  // The bytes are collected first, so a bad expression late in the line leaves memory unchanged.
  // They go straight into memory_, past chosen failures, unmapped ranges and the log, and only the
  // low 8 bits of each number are kept.
  std::vector<unsigned char> bytes;
  while (!AtEnd(r)) {
    uint32_t byte = 0;
    if (!Number(r, byte))
      return 0;
    bytes.push_back(static_cast<unsigned char>(byte));
  }
  for (size_t i = 0; i < bytes.size(); ++i)
    memory_.Set(address + static_cast<uint32_t>(i), bytes[i]);
  return 1;
}

int FakeTarget::CmdUnmap(tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  ExpVal first{}, last{};
  if (!DSC_Range(r, first, last, 2, nullptr) || !DSC_EndReached(r))
    return 0;
  // Ranges add up and may overlap, since Mapped looks at all of them. The bytes beneath stay in
  // memory_, where FTMEM can still set them.
  unmapped_.push_back(Range{static_cast<uint32_t>(first.lval), static_cast<uint32_t>(last.lval)});
  return 1;
}

// FTSTATUS <range> <read answer> [<flags>] | OFF: reads in the range answer that status (1 reads the
// memory) and GetMemoryStatus answers the flags there (0: no status).
int FakeTarget::CmdStatus(tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (r->token == SC_IDENT && DSC_Same(r->text, "OFF")) {
    statuses_.clear();
    r->token = DSC_Scan(r);
    return DSC_EndReached(r);
  }
  // The flags may be left out and are then 0, which gives a range that changes only what reads
  // answer.
  ExpVal first{}, last{};
  uint32_t read = 1, flags = 0;
  if (!DSC_Range(r, first, last, 2, nullptr) || !Number(r, read))
    return 0;
  if (!AtEnd(r) && !Number(r, flags))
    return 0;
  statuses_.push_back(Status{Range{static_cast<uint32_t>(first.lval), static_cast<uint32_t>(last.lval)},
                             static_cast<int>(read), static_cast<int>(flags)});
  return 1;
}

int FakeTarget::CmdHalt(tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  // The command reads as code, address, second address, then "; after" and a count, with
  // everything behind the code optional. It is gathered in a local and copied to halt_ only once
  // the whole line has been accepted, so a faulty line leaves an earlier halt in place.
  Halt halt;
  uint32_t code = 0;
  if (!Number(r, code))
    return 0;
  halt.code = static_cast<int32_t>(code);
  if (!AtEnd(r) && r->token != SC_SEMI) {
    if (!Number(r, halt.address))
      return 0;
    halt.hasAddress = true;
    if (!AtEnd(r) && r->token != SC_SEMI) {
      if (!Number(r, halt.second))
        return 0;
      halt.hasSecond = true;
    }
  }
  if (r->token == SC_SEMI) {
    r->token = DSC_Scan(r);
    uint32_t after = 0;
    if (r->token != SC_IDENT || !DSC_Same(r->text, "after")) {
      if (r->scanner->errorHandler)
        r->scanner->errorHandler(r, "Error: after expected");
      return 0;
    }
    r->token = DSC_Scan(r);
    if (!Number(r, after))
      return 0;
    // A count of 0 is taken as 1, the first poll.
    halt.after = after ? static_cast<int>(after) : 1;
  }
  if (!DSC_EndReached(r))
    return 0;
  halt.armed = true;
  halt_ = halt;
  return 1;
}

int FakeTarget::CmdFail(tagSC_Reader *r) {
  // DSC_WhichOption takes a writable list, so the constant names are copied first. The other
  // option commands use a local array for the same reason.
  char list[64];
  std::snprintf(list, sizeof list, "%s", kFailNames);
  int which = DSC_WhichOption(r, list);
  if (which < 0)
    return 0;
  r->token = DSC_Scan(r);
  // OFF clears the failures of all operations at once. Any other word replaces only the entry of
  // its own operation, including an address given for it earlier.
  if (which == FAIL_COUNT) { // OFF
    for (Failure &f : failures_)
      f = Failure{};
    return DSC_EndReached(r);
  }
  Failure failure;
  failure.on = true;
  if (!AtEnd(r)) {
    if (!Number(r, failure.address))
      return 0;
    failure.anyAddress = false;
  }
  if (!DSC_EndReached(r))
    return 0;
  failures_[which] = failure;
  return 1;
}

int FakeTarget::CmdCounters(tagSC_Reader *r) {
  char list[] = "on|off";
  int which = DSC_WhichOption(r, list);
  if (which < 0)
    return 0;
  r->token = DSC_Scan(r);
  if (!DSC_EndReached(r))
    return 0;
  // Relies on "on" being the first word of the list.
  counters_ = which == 0;
  return 1;
}

int FakeTarget::CmdInfo(tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  uint32_t code = 0;
  if (!Number(r, code))
    return 0;
  Info info;
  // OFF stores an entry that is not answered instead of erasing one, which also silences an answer
  // the table holds from the start.
  if (r->token == SC_IDENT && DSC_Same(r->text, "off")) {
    r->token = DSC_Scan(r);
  } else {
    uint32_t value = 0;
    info.answered = true;
    if (!AtEnd(r)) {
      if (!Number(r, value))
        return 0;
      info.hasValue = true;
      info.value = static_cast<int32_t>(value);
    }
  }
  if (!DSC_EndReached(r))
    return 0;
  info_[static_cast<int>(code)] = info;
  return 1;
}

int FakeTarget::CmdLog(tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (!DSC_EndReached(r))
    return 0;
  std::vector<Call> calls;
  // The log is emptied before it is printed, so each call is listed once and anything logged while
  // printing goes into the new log. The start of the ring is saved first because the reset below
  // clears it.
  calls.swap(calls_);
  size_t oldest = oldest_;
  if (dropped_)
    CL_Printf("(%zu earlier calls not kept)\n", dropped_);
  oldest_ = dropped_ = 0;
  // Starts at the oldest entry and wraps at the end of the vector. If the ring is full and oldest
  // is 2, entries 2 to 65535 come first, then 0 and 1. An empty log never reaches the division by
  // its size.
  for (size_t i = 0; i < calls.size(); ++i)
    CL_Printf("%s\n", calls[(oldest + i) % calls.size()].Text().c_str());
  return 1;
}

// ---- Station and monitor modes ----

// The emulator station's item table: every row of both station kinds, picked by their flags when the
// station adds them. A recorded frame is 16 bytes: events (byte 0), address (bytes 1-3), data (4-5), time
// tag (6-9), status bits (10) and the A and B signal lines (12, 13).
constexpr int32_t kFrameBytes = 16;
// Number of frames LoadFrames hands over for one request, starting at a multiple of 32.
constexpr int32_t kBlock = 32;
constexpr int32_t kMaxTrace = 65535;
constexpr int32_t kStation1 = BA_ITEM_TARGET_1, kStation2 = BA_ITEM_TARGET_2, kBoth = kStation1 | kStation2;
constexpr int32_t kText = BA_ITEM_TEXT_MODE, kGraphic = BA_ITEM_GRAPHIC_MODE, kInstr = BA_ITEM_INSTR_MODE;
constexpr int32_t kBig = BA_ITEM_BIG_ENDIAN, kCentred = BA_ITEM_CENTRED;

// Event bits of byte 0: the analyzer's pattern matches every 16th frame, its event every 10th.
constexpr unsigned char kPatternBit = 0x01, kEventBit = 0x02;
// Both bits meet in every 80th frame: 0, 80, 160 and so on. Search and FrameBytes share these
// numbers, so a frame that is found also shows its bit in the Events column.
constexpr int32_t kPatternEvery = 16, kEventEvery = 10;

// A row tells where in the 16 frame bytes an item lies: offset and size pick the bytes, mask the
// bits within them. Connect copies it field by field into the ItemDesc the trace database takes.
struct StationItem {
  const char *name;
  int32_t width;
  const char *format;
  int32_t flags;
  int32_t offset, size;
  bool frameNumber; // formatted by the frame-number formatter
  uint32_t mask;
  const char *valueNames;
  COLORREF colour;
};

// Red lies in the lowest byte, as COLORREF has it: Rgb(255, 128, 0) is 0x0080FF.
constexpr COLORREF Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
constexpr COLORREF kGry = Rgb(128, 128, 128), kVio = Rgb(128, 0, 128), kBlu = Rgb(0, 0, 255),
                   kGrn = Rgb(0, 128, 0), kYel = Rgb(255, 255, 0), kOrg = Rgb(255, 128, 0),
                   kRed = Rgb(255, 0, 0), kBrn = Rgb(128, 64, 0), kBlack = 0;

// The Address row reads 4 bytes from offset 0, and its mask cuts off the event byte in front of
// the three address bytes. Data appears twice, as 16 bits for the first station kind and as the
// low byte alone for the second. The masks of the status rows have to match the bits FrameBytes
// sets in byte 10.
constexpr StationItem kStationItems[] = {
    {"Frame", 8, "%s", kText | kGraphic | kInstr | kBoth, 0, 0, true, 0, nullptr, kBlack},
    {"Events", 2, "%X", kText | kBoth, 0, 1, false, 0x03, nullptr, kBlack},
    {"Address", 6, "%06X", kText | kInstr | kBig | kBoth, 0, 4, false, 0x00FFFFFF, nullptr, kBlack},
    {"Data", 4, "%04X", kText | kInstr | kBig | kStation1, 4, 2, false, 0xFFFF, nullptr, kBlack},
    {"Data", 2, "%02X", kText | kInstr | kStation2, 5, 1, false, 0xFF, nullptr, kBlack},
    {"Time Tag", 10, "%10u", kText | kBig | kBoth, 6, 4, false, 0xFFFFFFFF, nullptr, kBlack},
    {"Instruction", 1, "%u", kCentred | kInstr | kBoth, 10, 1, false, 0x20, nullptr, kBlack},
    {"R/w", 1, "%s", kCentred | kText | kGraphic | kBoth, 10, 1, false, 0x01, "w|R", kBlack},
    {"AS", 1, "%u", kCentred | kGraphic | kBoth, 10, 1, false, 0x02, nullptr, kBlack},
    {"DS", 1, "%u", kCentred | kGraphic | kBoth, 10, 1, false, 0x04, nullptr, kBlack},
    {"Freeze", 1, "%u", kCentred | kGraphic | kBoth, 10, 1, false, 0x08, nullptr, kBlack},
    {"*LIR", 1, "%u", kCentred | kGraphic | kBoth, 10, 1, false, 0x10, nullptr, kBlack},
    {"A-Gry", 1, "%u", kCentred | kGraphic | kBoth, 12, 1, false, 0x80, nullptr, kGry},
    {"A-Vio", 1, "%u", kCentred | kGraphic | kBoth, 12, 1, false, 0x40, nullptr, kVio},
    {"A-Blu", 1, "%u", kCentred | kGraphic | kBoth, 12, 1, false, 0x20, nullptr, kBlu},
    {"A-Grn", 1, "%u", kCentred | kGraphic | kBoth, 12, 1, false, 0x10, nullptr, kGrn},
    {"A-Yel", 1, "%u", kCentred | kGraphic | kBoth, 12, 1, false, 0x08, nullptr, kYel},
    {"A-Org", 1, "%u", kCentred | kGraphic | kBoth, 12, 1, false, 0x04, nullptr, kOrg},
    {"A-Red", 1, "%u", kCentred | kGraphic | kBoth, 12, 1, false, 0x02, nullptr, kRed},
    {"A-Brn", 1, "%u", kCentred | kGraphic | kBoth, 12, 1, false, 0x01, nullptr, kBrn},
    {"B-Gry", 1, "%u", kCentred | kGraphic | kStation1, 13, 1, false, 0x80, nullptr, kGry},
    {"B-Vio", 1, "%u", kCentred | kGraphic | kStation1, 13, 1, false, 0x40, nullptr, kVio},
    {"B-Blu", 1, "%u", kCentred | kGraphic | kStation1, 13, 1, false, 0x20, nullptr, kBlu},
    {"B-Grn", 1, "%u", kCentred | kGraphic | kStation1, 13, 1, false, 0x10, nullptr, kGrn},
    {"B-Yel", 1, "%u", kCentred | kGraphic | kStation1, 13, 1, false, 0x08, nullptr, kYel},
    {"B-Org", 1, "%u", kCentred | kGraphic | kStation1, 13, 1, false, 0x04, nullptr, kOrg},
    {"B-Red", 1, "%u", kCentred | kGraphic | kStation1, 13, 1, false, 0x02, nullptr, kRed},
    {"B-Brn", 1, "%u", kCentred | kGraphic | kStation1, 13, 1, false, 0x01, nullptr, kBrn},
};
static_assert(sizeof kStationItems / sizeof kStationItems[0] == 28);

// The recorded bus cycle of a frame: a program reading and writing upwards from 0x8000.
uint32_t FrameAddress(int32_t frame) { return 0x8000u + 2u * static_cast<uint32_t>(frame); }
// Time advances by 25 with each frame, so frame 4 carries the time 100.
uint32_t FrameTime(int32_t frame) { return 25u * static_cast<uint32_t>(frame); }

// The content follows from the frame number alone, so a frame can be dropped and made again with
// the same bytes. Frame 30 gets the event bit (0x02), address 0x803C, data 0x1E1E, time 750 and
// status 0x27. The data are held to 16 bits: frame 300 gives 0x12D2C, cut to 0x2D2C.
void FrameBytes(int32_t frame, unsigned char *bytes) {
  std::memset(bytes, 0, kFrameBytes);
  bool start = frame % 3 == 0;
  bytes[0] = static_cast<unsigned char>((frame % kPatternEvery == 0 ? kPatternBit : 0) |
                                        (frame % kEventEvery == 0 ? kEventBit : 0));
  uint32_t address = FrameAddress(frame), data = (static_cast<uint32_t>(frame) * 0x0101u) & 0xFFFF;
  uint32_t time = FrameTime(frame);
  bytes[1] = static_cast<unsigned char>(address >> 16);
  bytes[2] = static_cast<unsigned char>(address >> 8);
  bytes[3] = static_cast<unsigned char>(address);
  bytes[4] = static_cast<unsigned char>(data >> 8);
  bytes[5] = static_cast<unsigned char>(data);
  for (int i = 0; i < 4; ++i)
    bytes[6 + i] = static_cast<unsigned char>(time >> (24 - 8 * i));
  // Bit 0 is missing in every fourth frame (3, 7, 11). The AS and DS bits are always set, and a
  // frame has either the Instruction bit or the *LIR bit, never both.
  bytes[10] = static_cast<unsigned char>((frame % 4 != 3 ? 0x01 : 0) | 0x06 | (start ? 0x20 : 0x10));
  bytes[12] = static_cast<unsigned char>(frame);
  bytes[13] = static_cast<unsigned char>(frame >> 8);
}

// The trace database and the menu hooks take plain functions: they reach the fake that holds the
// connection to the analyzer.
FakeTarget *station = nullptr;

// Seven digits and a blank fill the width of 8 that the Frame row asks for.
void FrameNumberText(int32_t frame, uint32_t, char *text) {
  std::snprintf(text, BA_TEXT_SIZE, "%7u ", static_cast<uint32_t>(frame));
}
// Without a connected station the trace counts as empty.
int32_t StationCount() { return station ? station->TraceCount() : 0; }
void StationLoad(int32_t frame) {
  if (station)
    station->LoadFrames(frame);
}
int StationInstructionStart(int32_t frame) { return station ? station->InstructionStart(frame) : 0; }

const char *ArmText(bool armed) { return armed ? "&Disarm Analyzer" : "&Arm Analyzer"; }

void StationFillMenu(HMENU menu) {
  if (!menu)
    return;
  // The ids 903 to 910 come back to TraceMenuCommand and must match its cases. The letters behind
  // the tabs are only shown; the keys themselves arrive there as BAM_KEY.
  menu->Append(MENU_SEPARATOR, 0, "");
  menu->Append(MENU_STRING, 903, ArmText(station && station->Armed()));
  menu->Append(MENU_STRING, 904, "Setup...");
  MenuModel *search = menu->AppendPopup("Search");
  search->Append(MENU_STRING, 905, "Pattern...");
  search->Append(MENU_STRING, 906, "Next Pattern\tF");
  search->Append(MENU_STRING, 907, "Pre&vious Pattern\tB");
  search->Append(MENU_SEPARATOR, 0, "");
  search->Append(MENU_STRING, 908, "Event...");
  search->Append(MENU_STRING, 909, "Ne&xt Event\tN");
  search->Append(MENU_STRING, 910, "Pre&vious Event\tP");
}

// Changes the one text and leaves the other entries alone, so it can be applied to menus that are
// already filled, where StationFillMenu would append everything again.
void StationRetitleArm(HMENU menu) {
  if (menu)
    menu->SetText(903, ArmText(station && station->Armed()));
}

int32_t StationMenuCommand(uint32_t id, int32_t data) {
  return station ? station->TraceMenuCommand(id, data) : -1;
}

int FakeTarget::ModeInfo(int what, int32_t *value) const {
  if (mode_ == MODE_PLAIN)
    return -1;
  switch (what) {
  case TI_PAGING:
    // The station answers the bits given with FTMODE. The monitor derives them from its MCU id: 7
    // for 0x3C0 and 0x3C4, 0 for others.
    if (value)
      *value = mode_ == MODE_STATION ? pagingBits_ : (mcuId_ == 0x3C0 || mcuId_ == 0x3C4) ? 7 : 0;
    return 1;
  case TI_NEAR_FRAMES:
    return 1;
  // Only the station answers this one itself; for the monitor the query goes on to the FTINFO
  // table.
  case TI_BUS_TRACE:
    return mode_ == MODE_STATION ? 1 : -1;
  default:
    return -1;
  }
}

// The mode alone is not enough: station is shared by all fakes of this library, and another one
// may have taken the connection since.
bool FakeTarget::Connected() const { return mode_ == MODE_STATION && station == this; }

// Connecting to the station sets up its analyzer: an empty recording, the items of the first station kind
// and the trace menu in every trace window already open.
void FakeTarget::Connect() {
  // The pointer and the empty trace are set before the database is initialised, because its
  // functions find the frame count through them.
  station = this;
  traceCount_ = 0;
  armed_ = false;
  currentFrame_ = 0;
  NewRecording();
  // Items left from an earlier setup would otherwise appear twice.
  BA_RemoveAllItems();
  for (const StationItem &row : kStationItems) {
    if (!(row.flags & kStation1))
      continue;
    ItemDesc item{};
    item.name = const_cast<char *>(row.name);
    item.width = row.width;
    item.format = const_cast<char *>(row.format);
    item.flags = row.flags;
    item.offset = row.offset;
    item.size = row.size;
    item.formatter = row.frameNumber ? FrameNumberText : nullptr;
    item.mask = row.mask;
    item.valueNames = const_cast<char *>(row.valueNames);
    item.colour = row.colour;
    BA_AddItem(&item);
  }
  // Installing the procedures and filling the menus are two separate steps: the second adds the
  // entries to the trace windows that are open now.
  BAM_InstallTargetProcs(StationFillMenu, StationMenuCommand);
  BAM_EnumerateMenus(StationFillMenu);
}

// A new recording (or a new analyzer setup) drops every frame the database holds.
void FakeTarget::NewRecording() {
  // Nothing is loaded here. The database gets its functions anew and fetches frames later through
  // StationLoad, which leads to LoadFrames.
  BA_FreeDataBase();
  BA_InitDataBase(StationCount, StationLoad, StationInstructionStart);
}

// The procedures leave with the station: the base library outlives this library.
void FakeTarget::Disconnect() {
  // Makes the call harmless for a fake that is not connected, and keeps it from tearing down a
  // connection another fake holds.
  if (station != this)
    return;
  BA_RemoveAllItems();
  BA_FreeDataBase();
  BAM_InstallTargetProcs(nullptr, nullptr);
  station = nullptr;
}

// Stores the aligned block of frames that holds the asked one.
void FakeTarget::LoadFrames(int32_t frame) {
  // A request outside the trace is logged and stores nothing.
  if (frame < 0 || frame >= traceCount_) {
    Log("TraceLoad %d", frame);
    return;
  }
  // With 80 frames recorded, a request for frame 70 gives first 64 and last 79, since the block up
  // to 95 is cut at the end of the trace. The log then reads "TraceLoad 70 64..79".
  int32_t first = frame - frame % kBlock;
  int32_t last = std::min(first + kBlock, traceCount_) - 1;
  Log("TraceLoad %d %d..%d", frame, first, last);
  unsigned char bytes[kFrameBytes];
  for (int32_t f = first; f <= last; ++f) {
    FrameBytes(f, bytes);
    BA_AddFrame(f, bytes, kFrameBytes);
  }
}

// The nearest frame after (step 1) or before (step -1) the given one whose number is a multiple of
// `every`; -1 when the trace holds none.
int32_t FakeTarget::Search(int32_t from, int step, int32_t every) const {
  // The start is moved one frame on, so the given frame is never its own result, and 64 bits keep
  // that step from overflowing. A start outside the trace is drawn to its near end: going back
  // from beyond the end begins with the last frame.
  int64_t f = step > 0 ? std::max<int64_t>(int64_t(from) + 1, 0)
                       : std::min<int64_t>(int64_t(from) - 1, traceCount_ - 1);
  // Forward rounds up and backward rounds down: from 16 with every 16, 17 becomes 32 and 15
  // becomes 0. The test for a negative number is needed because division rounds towards zero, so
  // -1 would turn into frame 0.
  if (step > 0)
    f = (f + every - 1) / every * every;
  else
    f = f < 0 ? -1 : f / every * every;
  return f >= 0 && f < traceCount_ ? static_cast<int32_t>(f) : -1;
}

// A result of 0 or more from a search is the frame found. Negative results name no frame: -1 when
// nothing was found or the command has no frame to give, and -2 for the time base.
int32_t FakeTarget::TraceMenuCommand(uint32_t id, int32_t data) {
  switch (id) {
  case BAM_SET_TIME_BASE:
    timeBase_ = FrameTime(data);
    Log("TimeBase %u", timeBase_);
    return -2;
  case BAM_SHOW_LOCATION: {
    // The frame's bus address goes out as a request to show the code there. The call below needs
    // its leading colons, as the member Execute, which takes a command text, would hide the global
    // function.
    Argument arg{static_cast<int32_t>(FrameAddress(data)), 0};
    ::Execute(REQ_SHOW_CODE, &arg);
    return -1;
  }
  case BAM_KEY:
    // Upper and lower case letters do the same. The mask keeps the argument within the range
    // toupper accepts.
    switch (std::toupper(data & 0xFF)) {
    case 'F':
      return Search(currentFrame_, 1, kPatternEvery);
    case 'B':
      return Search(currentFrame_, -1, kPatternEvery);
    case 'N':
      return Search(currentFrame_, 1, kEventEvery);
    case 'P':
      return Search(currentFrame_, -1, kEventEvery);
    default:
      return -1;
    }
  case BAM_CURRENT_FRAME:
    currentFrame_ = data;
    return 1;
  case 903:
    armed_ = !armed_;
    // All open trace windows show the same arm state, so each menu is given the new text.
    BAM_EnumerateMenus(StationRetitleArm);
    return -1;
  case 904:
    Log("Setup dialog");
    return -1;
  case 905:
    Log("Pattern dialog");
    return -1;
  case 906:
    return Search(data, 1, kPatternEvery);
  case 907:
    return Search(data, -1, kPatternEvery);
  case 908:
    Log("Event dialog");
    // Unlike the pattern dialog, which is only logged, the event dialog goes on to find the next
    // event after the given frame.
    return Search(data, 1, kEventEvery);
  case 909:
    return Search(data, 1, kEventEvery);
  case 910:
    return Search(data, -1, kEventEvery);
  default:
    return -1;
  }
}

// Returns 0 so that a command can report an error and fail in one statement; StationArgument uses
// the same 0 as false.
int Complain(tagSC_Reader *r, const char *message) {
  SC_ReportError(r, message);
  return 0;
}

int FakeTarget::CmdMode(tagSC_Reader *r) {
  // The words stand in the order of the Mode enum, since the position is cast to a Mode below.
  char list[] = "plain|station|monitor";
  int which = DSC_WhichOption(r, list);
  if (which < 0)
    return 0;
  r->token = DSC_Scan(r);
  uint32_t number = 0;
  bool given = !AtEnd(r);
  if (given && !Number(r, number))
    return 0;
  if (!DSC_EndReached(r))
    return 0;
  // All checks come before the first change, so a refused command leaves mode and connection as
  // they were. The station may be given without a number, which means 0 paging bits; the monitor
  // may not.
  if (which == MODE_STATION && number > 7)
    return Complain(r, "Error: paging bits 0 to 7 expected");
  if (which == MODE_MONITOR && !given)
    return Complain(r, "Error: MCU id expected");
  if (which != MODE_STATION)
    Disconnect();
  // Has to be decided before mode_ changes, as Connected looks at it. Giving the station mode
  // again while connected only changes the paging bits and keeps the recording and the arm state.
  bool reconnect = which == MODE_STATION && !Connected();
  mode_ = static_cast<Mode>(which);
  pagingBits_ = which == MODE_STATION ? static_cast<int32_t>(number) : 0;
  mcuId_ = which == MODE_MONITOR ? number : 0;
  if (reconnect)
    Connect();
  return 1;
}

// The one number argument of a command of the station's analyzer.
bool FakeTarget::StationArgument(tagSC_Reader *r, uint32_t &value) {
  r->token = DSC_Scan(r);
  if (!Number(r, value) || !DSC_EndReached(r))
    return false;
  // The argument is checked first, so a malformed line is reported as such even without a station.
  if (!Connected())
    return Complain(r, "Error: FTMODE station first");
  return true;
}

int FakeTarget::CmdTrace(tagSC_Reader *r) {
  uint32_t count = 0;
  if (!StationArgument(r, count))
    return 0;
  if (count > kMaxTrace)
    return Complain(r, "Error: at most 65535 frames");
  // The count is set before the database is initialised again, which may ask for it. No frames are
  // made here; they are built when the database asks for them. A count of 0 leaves an empty trace.
  traceCount_ = static_cast<int32_t>(count);
  NewRecording();
  return 1;
}

int FakeTarget::CmdSearch(tagSC_Reader *r) {
  uint32_t frame = 0;
  if (!StationArgument(r, frame))
    return 0;
  // An empty trace refuses every frame number.
  if (frame >= static_cast<uint32_t>(traceCount_))
    return Complain(r, "Error: no such frame in the trace");
  Argument arg{static_cast<int32_t>(frame), 0};
  UpdateComponents(EV_TRACE_FRAME, &arg);
  return 1;
}

// The command table takes plain functions, so each of these passes its call on to the method of
// the component the command was sent to.
int Mem(Component *c, tagSC_Reader *r) { return Self(c)->CmdMem(r); }
int Unmap(Component *c, tagSC_Reader *r) { return Self(c)->CmdUnmap(r); }
int StatusCmd(Component *c, tagSC_Reader *r) { return Self(c)->CmdStatus(r); }
int HaltCmd(Component *c, tagSC_Reader *r) { return Self(c)->CmdHalt(r); }
int Fail(Component *c, tagSC_Reader *r) { return Self(c)->CmdFail(r); }
int Counters(Component *c, tagSC_Reader *r) { return Self(c)->CmdCounters(r); }
int InfoCmd(Component *c, tagSC_Reader *r) { return Self(c)->CmdInfo(r); }
int LogCmdFt(Component *c, tagSC_Reader *r) { return Self(c)->CmdLog(r); }
int ModeCmd(Component *c, tagSC_Reader *r) { return Self(c)->CmdMode(r); }
int TraceCmd(Component *c, tagSC_Reader *r) { return Self(c)->CmdTrace(r); }
int SearchCmd(Component *c, tagSC_Reader *r) { return Self(c)->CmdSearch(r); }

// FTCPU <name>: attaches a cpu plug-in as a target does when it learns its chip.
int CpuCmd(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (r->token != SC_IDENT) {
    SC_ReportError(r, "Error: identifier expected");
    return 0;
  }
  // The name is copied before the next scan puts another token into the reader. The cpu is changed
  // only when nothing follows the name.
  std::string name = r->text;
  r->token = DSC_Scan(r);
  return DSC_EndReached(r) && Self(c)->SetCpu(name.c_str()) ? 1 : 0;
}

// FTCYCLES <count>: the cycle count the target reports.
int CyclesCmd(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  // Takes a single number token, not an expression as the other commands do, so a sign or a sum is
  // refused.
  if (r->token != SC_NUMBER) {
    SC_ReportError(r, "Error: number expected");
    return 0;
  }
  uint32_t count = r->number;
  r->token = DSC_Scan(r);
  return DSC_EndReached(r) && Self(c)->SetCycleCount(count) ? 1 : 0;
}

// The row with the empty name and no function closes the table, so new commands go in front of it.
constexpr Disp_CmdTable kCommands[] = {
    {"FTMEM", Mem},           {"FTUNMAP", Unmap}, {"FTHALT", HaltCmd}, {"FTFAIL", Fail},
    {"FTCOUNTERS", Counters}, {"FTINFO", InfoCmd}, {"FTLOG", LogCmdFt},
    {"FTMODE", ModeCmd},      {"FTTRACE", TraceCmd}, {"FTSEARCH", SearchCmd},
    {"FTCPU", CpuCmd},        {"FTCYCLES", CyclesCmd}, {"FTSTATUS", StatusCmd},
    {"", nullptr},
};

int FakeTarget::Execute(const char *command) { return ExecCommandTable(this, command, kCommands); }

} // namespace

// The caller may pass null when it wants only the interface version, which is the return value.
COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {
  if (own)
    *own = 0x01000000;
  return COMP_INTERFACE_VERSION;
}

// Each call makes a new fake, which belongs to the caller. Several can exist side by side, but
// they share the one station pointer.
COMPONENT_EXPORT Component *GetComponent() { return new FakeTarget; }
