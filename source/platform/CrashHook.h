#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvel::platform
{

/** Runs on the crashing thread, before the handlers that were there before ours. It may only do
    async-signal-safe work: no allocation, no locks, plain system calls on memory prepared
    beforehand. */
using CrashWriter = void (*)();

/** Makes `writer` run when the process is about to die of a crash. Counted: every install needs
    one removeCrashHook, and only the first one installs.

    On Linux and macOS this hooks SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT with sigaction,
    keeping the actions that were there before; after the writer has run, the signal goes on to
    those actions as if we had never been there (a host's own crash reporter still runs), or the
    process dies of it when there was none. On Windows the hook is the framework's
    unhandled-exception filter, which then calls the filter that was there before.

    The writer runs at most once per process: a host that recovers from a signal it uses on
    purpose is not made to rewrite files on every one. */
void installCrashHook (CrashWriter writer);

/** Undoes one installCrashHook. The last one puts back the handlers that were there before
    ours, unless someone has installed over ours meanwhile: then theirs stays, and ours, still
    reachable through their chain, only passes the signal on. */
void removeCrashHook();

/** Whether our hook is installed (counted installs above zero). */
bool isCrashHookInstalled();

//==============================================================================
/** File names as the system calls take them, prepared on the message thread. */
#if JUCE_WINDOWS
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

NativePath nativePathOf (const juce::File& file);

/** Plain file operations for the crash hook: system calls only, no allocation, no locks.
    Each returns false on failure and leaves nothing half-done that a later call depends on. */
namespace crashsafe
{
    /** Creates one folder; true when it exists afterwards. */
    bool createFolder (const NativePath& folder) noexcept;

    /** Writes a new file, truncating an old one. */
    class OutputFile
    {
    public:
        explicit OutputFile (const NativePath& path) noexcept;
        ~OutputFile();

        bool isOpen() const noexcept;

        /** Writes every byte (retrying short writes); false once any write failed. */
        bool write (const char* data, size_t numBytes) noexcept;

        /** Closes the file; false when any write or the close failed. */
        bool close() noexcept;

    private:
        intptr_t handle;
        bool failed = false;

        JUCE_DECLARE_NON_COPYABLE (OutputFile)
    };

    /** Renames `source` over `target` in one step (the target is replaced if present). */
    bool moveOver (const NativePath& source, const NativePath& target) noexcept;

    bool removeFile (const NativePath& file) noexcept;
} // namespace crashsafe

} // namespace orvel::platform
