#pragma once

#include "core/OrvelProcessor.h"

// Where every plug-in format (VST3, LV2, the Standalone application) gets its processors.
namespace orvel::entry
{

/** The processor made last on this thread, for the VST3 factory to pair with the component the
    framework builds around it (Vst3Entry.cpp), which takes it and clears it. */
extern thread_local OrvelProcessor* lastMadeProcessor;

} // namespace orvel::entry
