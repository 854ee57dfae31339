#include "debugger/base/comdriver.h"

#include <dlfcn.h>

#include <cerrno>
#include <string>

#include "debugger/base/context.h"
#include "debugger/base/uiservice.h"

namespace {

using OpenFn = int32_t (*)(int32_t, int32_t, int32_t);
using CloseFn = int32_t (*)(int32_t);
using ChangeFn = int32_t (*)(int32_t, int32_t, int32_t);
using GetFn = int32_t (*)(int32_t, char *);
using PutFn = int32_t (*)(int32_t, char);
using WriteFn = int32_t (*)(int32_t, const char *, int32_t);
using ReadFn = int32_t (*)(int32_t, char *, int32_t, uint16_t);
using FlushFn = int32_t (*)(int32_t);
using BreakFn = int32_t (*)(int32_t, int32_t);
using SignalsFn = int32_t (*)(int32_t, int32_t, int32_t);

int32_t Bind(int32_t port, int32_t baud, int32_t param);

// The stubs answer 0, as a driver without that function does.
int32_t Stub1(int32_t) { return 0; }
int32_t Stub2(int32_t, int32_t) { return 0; }
int32_t Stub3(int32_t, int32_t, int32_t) { return 0; }
int32_t StubGet(int32_t, char *) { return 0; }
int32_t StubPut(int32_t, char) { return 0; }
int32_t StubWrite(int32_t, const char *, int32_t) { return 0; }
int32_t StubRead(int32_t, char *, int32_t, uint16_t) { return 0; }

struct Table {
  OpenFn open = Bind;
  CloseFn close = Stub1;
  ChangeFn change = Stub3;
  GetFn get = StubGet;
  PutFn put = StubPut;
  WriteFn write = StubWrite;
  ReadFn read = StubRead;
  FlushFn flush = Stub1;
  BreakFn sendBreak = Stub2;
  SignalsFn signals = Stub3;
} gTable;

void *DlOpen(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void *DlSym(void *library, const char *name) { return dlsym(library, name); }
const CI_DriverLoader kDlLoader{DlOpen, DlSym};
const CI_DriverLoader *gLoader = &kDlLoader;

template <typename Fn> void Take(void *library, const char *name, Fn &entry, Fn stub) {
  void *found = gLoader->symbol(library, name);
  entry = found ? reinterpret_cast<Fn>(found) : stub;
}

int32_t Bind(int32_t port, int32_t baud, int32_t param) {
  std::string path = std::string(GetApplicationDir()) + "/" + CI_DRIVER_FILE;
  void *library = gLoader->open(path.c_str());
  if (!library) {
    std::string text = std::string("Communication driver not found (") + CI_DRIVER_FILE + ")";
    WN_MessageBox(text.c_str(), "Error", MB_OK | MB_ICONERROR);
    // The caller reads errno for the reason the port did not open: it is the missing driver, not whatever
    // the message box's window left there (a file lookup's ENOENT read as "the port is missing").
    errno = ELIBACC;
    return 0;
  }
  auto open = reinterpret_cast<OpenFn>(gLoader->symbol(library, "CI_Open"));
  Take(library, "CI_Close", gTable.close, Stub1);
  Take(library, "CI_ChangeParam", gTable.change, Stub3);
  Take(library, "CI_Get", gTable.get, StubGet);
  Take(library, "CI_Put", gTable.put, StubPut);
  Take(library, "CI_Write", gTable.write, StubWrite);
  Take(library, "CI_Read", gTable.read, StubRead);
  Take(library, "CI_Flush", gTable.flush, Stub1);
  Take(library, "CI_SendBreak", gTable.sendBreak, Stub2);
  Take(library, "CI_SetControlSignals", gTable.signals, Stub3);
  gTable.open = open ? open : Stub3;
  return gTable.open(port, baud, param);
}

} // namespace

void CI_SetDriverLoader(const CI_DriverLoader *loader) { gLoader = loader ? loader : &kDlLoader; }
void CI_Unbind() { gTable = Table{}; }

extern "C" {
int32_t CI_Open(int32_t port, int32_t baud, int32_t param) { return gTable.open(port, baud, param); }
int32_t CI_Close(int32_t handle) { return gTable.close(handle); }
int32_t CI_ChangeParam(int32_t handle, int32_t baud, int32_t param) { return gTable.change(handle, baud, param); }
int32_t CI_Get(int32_t handle, char *c) { return gTable.get(handle, c); }
int32_t CI_Put(int32_t handle, char c) { return gTable.put(handle, c); }
int32_t CI_Write(int32_t handle, const char *buffer, int32_t length) { return gTable.write(handle, buffer, length); }
int32_t CI_Read(int32_t handle, char *buffer, int32_t length, uint16_t timeoutMs) {
  return gTable.read(handle, buffer, length, timeoutMs);
}
int32_t CI_Flush(int32_t handle) { return gTable.flush(handle); }
int32_t CI_SendBreak(int32_t handle, int32_t value) { return gTable.sendBreak(handle, value); }
int32_t CI_SetControlSignals(int32_t handle, int32_t dtr, int32_t rts) { return gTable.signals(handle, dtr, rts); }
}
