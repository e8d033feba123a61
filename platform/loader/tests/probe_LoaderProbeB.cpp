#ifndef PROBE_VALUE
#define PROBE_VALUE 1
#endif
// Has Probe_Value only: Probe_Add stays missing.
extern "C" int Probe_Value() { return PROBE_VALUE; }
