#include "platform/CrashHook.h"

#include <atomic>
#include <mutex>

#if JUCE_WINDOWS
#    include <windows.h>
#else
#    include <cerrno>
#    include <csignal>
#    include <ctime>
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

namespace orvel::platform
{

namespace
{
    std::mutex installLock; // message-thread installs and removes only; the hook never takes it
    int installCount = 0;
    std::atomic<CrashWriter> crashWriter { nullptr };

    enum WriterState : int
    {
        notRun,
        running,
        finished
    };

    std::atomic<int> writerState { notRun };

    // The first crashing thread writes; any other that crashes meanwhile waits a bounded while,
    // so it does not end the process under the writer's feet.
    void runWriterOnce() noexcept
    {
        int expected = notRun;

        if (writerState.compare_exchange_strong (expected, running))
        {
            if (auto* writer = crashWriter.load())
                writer();

            writerState.store (finished);
            return;
        }

#if ! JUCE_WINDOWS
        constexpr int maximumWaits = 200;
        const timespec pause { 0, 10 * 1000 * 1000 }; // 10 ms, 2 s in all

        for (int i = 0; i < maximumWaits && writerState.load() == running; ++i)
            nanosleep (&pause, nullptr);
#endif
    }

#if JUCE_WINDOWS
    //==============================================================================
    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

    void handleUnhandledException (void* exceptionPointers)
    {
        runWriterOnce();

        // The framework's filter reports the exception as handled whatever this returns; the
        // earlier filter still gets to see it (a host's own crash reporter, for instance).
        if (previousFilter != nullptr)
            previousFilter (static_cast<EXCEPTION_POINTERS*> (exceptionPointers));
    }

    void installPlatformHook()
    {
        // Reading the current filter means replacing it; the framework's hook replaces it again
        // straight away.
        previousFilter = SetUnhandledExceptionFilter (nullptr);
        juce::SystemStats::setApplicationCrashHandler (handleUnhandledException);
    }

    void removePlatformHook()
    {
        SetUnhandledExceptionFilter (previousFilter);
        previousFilter = nullptr;
    }
#else
    //==============================================================================
    constexpr int hookedSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
    constexpr int numHookedSignals = (int) (sizeof (hookedSignals) / sizeof (hookedSignals[0]));
    struct sigaction previousActions[numHookedSignals]
    {};

    int indexOfSignal (int signalNumber) noexcept
    {
        for (int i = 0; i < numHookedSignals; ++i)
            if (hookedSignals[i] == signalNumber)
                return i;

        return -1;
    }

    void passOnSignal (int signalNumber, siginfo_t* info, void* context, const struct sigaction& previous) noexcept
    {
        // sa_handler and sa_sigaction share storage: SIG_DFL and SIG_IGN are special values of
        // either, whatever the flags say.
        const bool ignored = previous.sa_handler == SIG_IGN;

        if (previous.sa_handler != SIG_DFL && ! ignored)
        {
            if ((previous.sa_flags & SA_SIGINFO) != 0)
                previous.sa_sigaction (signalNumber, info, context);
            else
                previous.sa_handler (signalNumber);

            return;
        }

        // No handler of the host's own: the signal takes the action it had before us. For
        // SIG_DFL that is death by this signal (re-raised: it stays pending until this handler
        // returns, then ends the process); an ignored signal stays ignored, and a hardware fault
        // under it is ended by the kernel as it would have been.
        struct sigaction plain
        {};
        plain.sa_handler = ignored ? SIG_IGN : SIG_DFL;
        sigemptyset (&plain.sa_mask);
        sigaction (signalNumber, &plain, nullptr);

        if (! ignored)
            raise (signalNumber);
    }

    void handleSignal (int signalNumber, siginfo_t* info, void* context)
    {
        const int savedErrno = errno;
        runWriterOnce();
        errno = savedErrno;

        const int index = indexOfSignal (signalNumber);

        if (index >= 0)
            passOnSignal (signalNumber, info, context, previousActions[index]);
    }

    bool isOurs (const struct sigaction& action) noexcept
    {
        return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == handleSignal;
    }

    void installPlatformHook()
    {
        struct sigaction ours
        {};
        ours.sa_sigaction = handleSignal;
        // SA_ONSTACK: a host that set up an alternate stack still gets crash records for stack
        // overflows. The other hooked signals wait while ours runs.
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset (&ours.sa_mask);

        for (auto signalNumber : hookedSignals)
            sigaddset (&ours.sa_mask, signalNumber);

        for (int i = 0; i < numHookedSignals; ++i)
            sigaction (hookedSignals[i], &ours, &previousActions[i]);
    }

    void removePlatformHook()
    {
        for (int i = 0; i < numHookedSignals; ++i)
        {
            struct sigaction current
            {};

            if (sigaction (hookedSignals[i], nullptr, &current) == 0 && isOurs (current))
                sigaction (hookedSignals[i], &previousActions[i], nullptr);
        }
    }
#endif
} // namespace

void installCrashHook (CrashWriter writer)
{
    const std::lock_guard<std::mutex> lock (installLock);
    crashWriter.store (writer);

    if (installCount++ == 0)
        installPlatformHook();
}

void removeCrashHook()
{
    const std::lock_guard<std::mutex> lock (installLock);

    if (installCount == 0)
        return;

    if (--installCount == 0)
        removePlatformHook();
}

bool isCrashHookInstalled()
{
    const std::lock_guard<std::mutex> lock (installLock);
    return installCount > 0;
}

//==============================================================================
NativePath nativePathOf (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.getFullPathName().toWideCharPointer();
#else
    return file.getFullPathName().toStdString();
#endif
}

namespace crashsafe
{
#if JUCE_WINDOWS
    bool createFolder (const NativePath& folder) noexcept
    {
        return CreateDirectoryW (folder.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
    }

    OutputFile::OutputFile (const NativePath& path) noexcept
        : handle ((intptr_t) CreateFileW (path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }

    bool OutputFile::isOpen() const noexcept { return (HANDLE) handle != INVALID_HANDLE_VALUE; }

    bool OutputFile::write (const char* data, size_t numBytes) noexcept
    {
        while (isOpen() && ! failed && numBytes > 0)
        {
            DWORD written = 0;
            const auto chunk = (DWORD) (numBytes > 0x40000000 ? 0x40000000 : numBytes);

            if (WriteFile ((HANDLE) handle, data, chunk, &written, nullptr) == 0 || written == 0)
                failed = true;

            data += written;
            numBytes -= written;
        }

        return isOpen() && ! failed;
    }

    bool OutputFile::close() noexcept
    {
        if (! isOpen())
            return false;

        const bool closed = CloseHandle ((HANDLE) handle) != 0;
        handle = (intptr_t) INVALID_HANDLE_VALUE;
        return closed && ! failed;
    }

    bool moveOver (const NativePath& source, const NativePath& target) noexcept
    {
        return MoveFileExW (source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }

    bool removeFile (const NativePath& file) noexcept { return DeleteFileW (file.c_str()) != 0; }
#else
    bool createFolder (const NativePath& folder) noexcept
    {
        struct stat status
        {};
        return mkdir (folder.c_str(), 0755) == 0 || (errno == EEXIST && stat (folder.c_str(), &status) == 0 && S_ISDIR (status.st_mode));
    }

    OutputFile::OutputFile (const NativePath& path) noexcept
        : handle (open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
    }

    bool OutputFile::isOpen() const noexcept { return handle >= 0; }

    bool OutputFile::write (const char* data, size_t numBytes) noexcept
    {
        while (isOpen() && ! failed && numBytes > 0)
        {
            const auto written = ::write ((int) handle, data, numBytes);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
            {
                failed = true;
                break;
            }

            data += written;
            numBytes -= (size_t) written;
        }

        return isOpen() && ! failed;
    }

    bool OutputFile::close() noexcept
    {
        if (! isOpen())
            return false;

        const bool closed = ::close ((int) handle) == 0;
        handle = -1;
        return closed && ! failed;
    }

    bool moveOver (const NativePath& source, const NativePath& target) noexcept
    {
        return rename (source.c_str(), target.c_str()) == 0;
    }

    bool removeFile (const NativePath& file) noexcept { return unlink (file.c_str()) == 0; }
#endif

    OutputFile::~OutputFile()
    {
        close();
    }
} // namespace crashsafe

} // namespace orvel::platform
