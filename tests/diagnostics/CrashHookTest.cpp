#include "DiagnosticsTestSupport.h"
#include "diagnostics/InstanceDiagnostics.h"
#include "platform/CrashHook.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
#    include <csignal>
#    include <iterator>
#    include <sys/resource.h>
#    include <sys/wait.h>
#    include <unistd.h>

using namespace orvel;
using namespace orvel::diagnostics;

namespace
{
constexpr int hookedSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

void hostHandler (int, siginfo_t*, void*) {}

void hostHandlerThatExits (int) { _exit (42); }

void noWriter() {}

/** Puts back the signal actions a test changed. */
struct SavedSignalActions
{
    SavedSignalActions()
    {
        for (size_t i = 0; i < std::size (hookedSignals); ++i)
            sigaction (hookedSignals[i], nullptr, &saved[i]);
    }

    ~SavedSignalActions()
    {
        for (size_t i = 0; i < std::size (hookedSignals); ++i)
            sigaction (hookedSignals[i], &saved[i], nullptr);
    }

    struct sigaction saved[std::size (hookedSignals)] {};
};

struct sigaction currentAction (int signalNumber)
{
    struct sigaction action
    {};
    sigaction (signalNumber, nullptr, &action);
    return action;
}
} // namespace

TEST (CrashHook, RemovingTheLastInstallPutsTheHostsHandlersBack)
{
    ASSERT_FALSE (platform::isCrashHookInstalled());
    const SavedSignalActions restore;

    struct sigaction host
    {};
    host.sa_sigaction = hostHandler;
    host.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset (&host.sa_mask);

    for (auto s : hookedSignals)
        sigaction (s, &host, nullptr);

    platform::installCrashHook (noWriter);
    platform::installCrashHook (noWriter);

    for (auto s : hookedSignals)
        EXPECT_NE (currentAction (s).sa_sigaction, hostHandler) << s;

    platform::removeCrashHook(); // one install is still counted
    EXPECT_TRUE (platform::isCrashHookInstalled());
    EXPECT_NE (currentAction (SIGSEGV).sa_sigaction, hostHandler);

    platform::removeCrashHook();
    EXPECT_FALSE (platform::isCrashHookInstalled());

    for (auto s : hookedSignals)
    {
        const auto action = currentAction (s);
        EXPECT_EQ (action.sa_sigaction, hostHandler) << s;
        EXPECT_EQ (action.sa_flags & (SA_SIGINFO | SA_RESTART), SA_SIGINFO | SA_RESTART) << s;
    }
}

// A child process crashes for real: the parent finds the record the child wrote, and the child
// ended as it would have without us, by the signal or through the host's own handler.
TEST (CrashHook, ARealCrashWritesTheRecordThenPassesTheSignalOn)
{
    struct Case
    {
        bool hostHasHandler;
        const char* name;
    };

    for (const auto& c : { Case { false, "no host handler: the child dies of SIGSEGV" },
                           Case { true, "host handler: it runs after ours and exits with 42" } })
    {
        SCOPED_TRACE (c.name);
        const SavedSignalActions restore;
        test::RedirectedUserFolders folders;

        struct sigaction host
        {};
        host.sa_handler = c.hostHasHandler ? hostHandlerThatExits : SIG_DFL;
        sigemptyset (&host.sa_mask);
        sigaction (SIGSEGV, &host, nullptr);

        EventLog log;
        auto diagnostics = std::make_unique<InstanceDiagnostics> (log, juce::String());
        log.postEvent (event::appStarted);
        const auto crashFile = diagnostics->getCrashFile();

        const pid_t child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            // Only async-signal-safe calls from here on: the child of a threaded process.
            const rlimit noCore { 0, 0 };
            setrlimit (RLIMIT_CORE, &noCore);
            raise (SIGSEGV);
            _exit (99); // reached only if the signal was swallowed
        }

        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);

        if (c.hostHasHandler)
        {
            ASSERT_TRUE (WIFEXITED (status));
            EXPECT_EQ (WEXITSTATUS (status), 42);
        }
        else
        {
            ASSERT_TRUE (WIFSIGNALED (status));
            EXPECT_EQ (WTERMSIG (status), SIGSEGV);
        }

        const auto text = crashFile.loadFileAsString();
        EXPECT_TRUE (text.contains ("\r\nReason:      CRASH\r\n"));
        EXPECT_TRUE (text.contains ("] APP_STARTED a=0 b=0\r\n"));

        // The parent's own hook goes with its last instance, and the host's handler is back.
        diagnostics.reset();
        EXPECT_EQ (currentAction (SIGSEGV).sa_handler, host.sa_handler);
    }
}
#else

using namespace orvel;
using namespace orvel::diagnostics;

namespace
{
// Set for the child process of the test below: where it keeps its user folders.
const char* const crashFolderVariable = "ORVEL_CRASH_TEST_FOLDER";
} // namespace

// The child of ARealCrashWritesTheRecordThenEndsTheProcess: crashes for real with the hook
// installed. On its own it does nothing.
TEST (CrashHook, CrashingChild)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable (crashFolderVariable, {});

    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of ARealCrashWritesTheRecordThenEndsTheProcess";

    platform::redirectUserFoldersForTesting (juce::File (folder));
    EventLog log;
    InstanceDiagnostics diagnostics (log, juce::String());
    log.postEvent (event::appStarted);

    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// Windows has no fork: a child process of this test program crashes for real, through the
// unhandled-exception path, and the parent reads the record it left.
TEST (CrashHook, ARealCrashWritesTheRecordThenEndsTheProcess)
{
    test::RedirectedUserFolders folders;
    _putenv_s (crashFolderVariable, folders.root.getFullPathName().toRawUTF8());

    juce::ChildProcess child;
    // gtest would otherwise catch the crash itself and the unhandled-exception filter never run.
    const juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                      "--gtest_filter=CrashHook.CrashingChild", "--gtest_catch_exceptions=0" };
    const bool started = child.start (command, 0);
    const bool finished = started && child.waitForProcessToFinish (60000);
    _putenv_s (crashFolderVariable, ""); // an empty value removes the variable

    ASSERT_TRUE (finished);
    EXPECT_NE (child.getExitCode(), 0u);

    const auto text = folders.diagnostics().getChildFile ("Orvel").getChildFile ("Orvel_0_CRASH.txt").loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\nReason:      CRASH\r\n"));
    EXPECT_TRUE (text.contains ("] APP_STARTED a=0 b=0\r\n"));
}
#endif
