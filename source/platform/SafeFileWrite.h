#pragma once

#include <juce_core/juce_core.h>

namespace orvel::platform
{

/** Writes `contents` to a hidden temporary file beside `target`, flushes it, checks the
    stream's status and only then moves it over the target. On any failure the temporary file
    is deleted, the target is left as it was and false is returned. Creates the target's folder
    when it is missing. Message thread only: it allocates and touches the disk. */
bool replaceFileWithText (const juce::File& target, const juce::String& contents);

/** The same for bytes. */
bool replaceFileWithData (const juce::File& target, const void* data, size_t numBytes);

/** Reads a whole file of at most `maximumBytes` as UTF-8 text; false when it is missing, larger
    or unreadable (so hostile files are refused before any parser sees them). */
bool readSmallTextFile (const juce::File& file, juce::String& text, juce::int64 maximumBytes = 1 << 20);

} // namespace orvel::platform
