// Assembly driver: one assembly of one source file, the kernel's message table and the reporting
// routines through which the kernel and the target layer report at a source position.
#pragma once

#include <cstdint>

#include "asmtypes.h"

struct MessageEntry;

// The kernel's message rows (ended by number -1); the target layer's rows are registered after them.
const MessageEntry *KernelMessageTable();

// Per-file entry handed to ProcessFiles: assembles one file; answers the error flag. Called without a
// file (index -1) it does nothing and answers 0.
int AssembleOneFile(const char *path, int32_t index);

// ---- Error state ----
void SetErrorFlag();
void SetErrorFlagTo(int value);
bool ErrorFlag();
// Set by any message of kind fatal or error during the current command line.
bool ErrorSeen();
void ClearErrorSeen();

// ---- Reporting ----
// A plain text message of a kind (0 fatal, 1 error, 2 warning, 3 information, 4 plain) at a position.
void ReportAt(int kind, const Position &position, const char *text);
// Error texts without a number; they set the error flag.
void ErrorAtLine(const char *text, const Position &position);
void ErrorAtToken(const char *text);
// After a message that makes the rest of the line meaningless: later messages at the line are left out.
void SilenceRestOfLine(const Position &position);
// Numbered messages; the arguments fill the row's conversions. The error flag becomes what the message
// module answers.
// (The position comes by value: va_start cannot start after a reference.)
void ReportNumbered(int32_t number, Position position, ...);
void ReportNumberedAtToken(int32_t number, ...);
// Position of the line that called a pseudo-instruction (reported while listing state bit 32 is set).
void SetPseudoCallPosition(const Position &position);
// The line being assembled (its text follows messages raised inside a macro expansion).
void SetAssembledLine(const LineRecord *line);
const LineRecord *AssembledLine();

// Tests observe every report here: (number or -1, kind, position, text). nullptr switches it off.
using ReportObserver = void (*)(int32_t number, int kind, const Position &position, const char *text);
void SetReportObserver(ReportObserver observer);

// ---- Per-assembly state ----
// Labels of label-only lines waiting for the next code item (at most 5 are kept).
void AddPendingLabel(LabelEntry *label);
int32_t PendingLabelCount();
LabelEntry *PendingLabel(int32_t i);
void ClearPendingLabels();

void AddCodeSize(int32_t bytes);
int32_t CodeSize();

// Starts and finishes one assembly (pools, code size, started flag).
void StartAssembly();
void FinishAssembly();
