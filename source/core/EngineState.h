#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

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
    std::recursive_mutex holders;                // held by every ScopedEngineHold, never by the audio thread
    std::atomic<int64_t> unitSerial { 0 };       // the serial of the unit the machines share
};

/** Takes the holders' turn without raising engineBusy, for readers on the message side that need
    the parameters and the unit from the same side of any change a holder makes (a host saving
    its session on one thread while it restores another, or while the editor loads a unit). */
using ScopedEngineRead = std::scoped_lock<std::recursive_mutex>;

/** Keeps machine-state rewrites on the message thread clear of the audio thread.

    Raises engineBusy, then waits until a block that had already started has finished. The
    audio thread marks blockInProgress before it looks at engineBusy, and both sides use
    sequentially consistent operations, so either the block sees the flag and stays silent or
    the holder sees the block and waits for it: the audio thread itself never waits. Holders on
    different threads (a host restoring state while the editor loads a patch card) take turns,
    so no one lowers the flag while another still rewrites; holds on one thread nest, and only
    the outermost one lowers it.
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
    std::unique_lock<std::recursive_mutex> turn; // released last, after the flag is lowered
    bool wasBusy;
};

} // namespace orvel
