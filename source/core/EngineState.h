#pragma once

#include <atomic>

namespace orvel
{

/** The engine's flags shared between the audio and message threads (what the editor may read
    is in DisplayState). */
struct EngineState
{
    std::atomic<bool> engineBusy { false };      // a message-thread operation is rewriting machine state
    std::atomic<int> publishedMode { -1 };       // last mode reported to the event log
    std::atomic<int> publishedQuality { -1 };    // last quality reported to the event log
    std::atomic<bool> blockInProgress { false }; // the audio thread is inside a block
};

/** Keeps machine-state rewrites on the message thread clear of the audio thread.

    Raises engineBusy, then waits until a block that had already started has finished. The
    audio thread marks blockInProgress before it looks at engineBusy, and both sides use
    sequentially consistent operations, so either the block sees the flag and stays silent or
    the holder sees the block and waits for it: the audio thread itself never waits. Holds nest:
    only the outermost one lowers the flag.
*/
class ScopedEngineHold
{
public:
    explicit ScopedEngineHold (EngineState& stateToHold) noexcept;
    ~ScopedEngineHold() noexcept;

    ScopedEngineHold (const ScopedEngineHold&) = delete;
    ScopedEngineHold& operator= (const ScopedEngineHold&) = delete;

private:
    EngineState& state;
    bool wasBusy;
};

} // namespace orvel
