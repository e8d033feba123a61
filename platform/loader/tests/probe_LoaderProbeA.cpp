/*
 * Supplies two C entry points for the loader tests to bind.
 */
#ifndef PROBE_VALUE
#define PROBE_VALUE 1
#endif
extern "C" int Probe_Value() { return PROBE_VALUE; }
extern "C" int Probe_Add(int a, int b) { return a + b; }
