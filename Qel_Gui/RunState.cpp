/*
 * Gives the GUI's shared run state its storage and starting value.
 */
#include "RunState.h"

int g_RunState = kRunInitial;
