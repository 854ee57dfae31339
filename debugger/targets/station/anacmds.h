// The station commands of the bus analyzer (trigger terms, search pattern, sequencer, time-tag clock, arming
// and searches), the memory move and test, the emulator signals, strobes, gates and clock, and the reset
// with reset values.
#pragma once

#include <cstdint>

class Component;
struct tagSC_Reader;

namespace kobrin {

int TimeBetween(Component *component, tagSC_Reader *reader);
int MoveMemoryCommand(Component *component, tagSC_Reader *reader);
int MemoryTestCommand(Component *component, tagSC_Reader *reader);
int TriggerTerm(Component *component, tagSC_Reader *reader);
int EnableTriggers(Component *component, tagSC_Reader *reader);
int DisableTriggers(Component *component, tagSC_Reader *reader);
int ClearTriggers(Component *component, tagSC_Reader *reader);
int ArmCommand(Component *component, tagSC_Reader *reader);
int DisarmCommand(Component *component, tagSC_Reader *reader);
int SearchPatternCommand(Component *component, tagSC_Reader *reader);
int SignalsCommand(Component *component, tagSC_Reader *reader);
int StrobesCommand(Component *component, tagSC_Reader *reader);
int XGatesCommand(Component *component, tagSC_Reader *reader);
int ClockCommand(Component *component, tagSC_Reader *reader);
int SequencerCommand(Component *component, tagSC_Reader *reader);
int FindEventCommand(Component *component, tagSC_Reader *reader);
int FindPatternCommand(Component *component, tagSC_Reader *reader);
int OscillatorCommand(Component *component, tagSC_Reader *reader);
int ResetWithValuesCommand(Component *component, tagSC_Reader *reader);
int ResetGoStopCommand(Component *component, tagSC_Reader *reader);

// The station's current reset values (12 bytes: mode, flags, SYPCR, SIMCR, DBUS, PORTE/ADBUS).
uint8_t *CurrentResetValues();
// Resets the station with the current values; with `stop` the program does not run after the reset. 1 when
// the station was left stopped.
int ResetWithCurrentValues(bool stop);

} // namespace kobrin
