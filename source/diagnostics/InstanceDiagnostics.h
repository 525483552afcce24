#pragma once

#include "diagnostics/CrashRecord.h"
#include "diagnostics/ReportText.h"

#include <functional>

namespace orvel::diagnostics
{

/** The longest host context kept in folder and file names: room for two copies of it in a
    path that must stay short on Windows. */
inline constexpr int maximumContextNameLength = 48;

/** The host context as one safe path component: no separators, no drive colon, no control or
    reserved characters, no leading dot (so never "." or ".."), no trailing dot or space, not a
    reserved device name, at most maximumContextNameLength characters. Empty stays empty. */
juce::String safeContextName (const juce::String& hostContext);

/** Documents/Nebb/Diagnostics/<safe context, or "Orvel">. */
juce::File diagnosticsFolder (const juce::File& documents, const juce::String& hostContext);

/** "Orvel_<safe context>_<slot>" or "Orvel_<slot>"; slot -1 is written as 0. */
juce::String reportBaseName (const juce::String& hostContext, int slot);

/** The operating system, processor and host lines of the report, looked up once per process. */
ReportInfo systemReportInfo();

//==============================================================================
/** One processor instance's diagnostic files: the rolling report, rewritten when it changed,
    the final report at destruction and the crash record.

    Message thread, except the crash record, which the crash hook writes from memory this
    object prepares every second.
*/
class InstanceDiagnostics
{
public:
    using Clock = std::function<juce::Time()>;

    /** Takes the run start text, claims an instance slot, keeps the host context (the value of
        NEBB_HOST_CONTEXT, empty when unset) and installs the crash hook. The clock gives the
        wall-clock time for the header; the system's by default. */
    InstanceDiagnostics (const EventLog& log, const juce::String& hostContext, Clock clock = {});

    /** Frees the instance slot and removes this instance's share of the crash hook. */
    ~InstanceDiagnostics();

    /** The one-second timer's work: marks the first tick, refreshes the crash record and
        writes the rolling report when it changed. */
    void tick (const ReportInfo& info);

    /** The rolling report: nothing before the first tick or when the report is unchanged;
        otherwise, at the first write of the run, the last run's file moves to _diag_prev.txt,
        then the file is replaced. Write failures are ignored. */
    void writeRollingReport (const ReportInfo& info);

    /** Renders the crash record's fixed text for the current state. */
    void prepareCrashRecord (const ReportInfo& info);

    int getSlot() const noexcept { return slot; }
    const juce::String& getHostContext() const noexcept { return hostContext; }
    juce::File getReportFile() const { return reportFile; }
    juce::File getPreviousReportFile() const { return previousReportFile; }
    juce::File getCrashFile() const { return crashRecord.getFile(); }

private:
    FileHeader headerFor (bool crash) const;

    const EventLog& log;
    Clock clock;
    juce::String runStarted;
    int slot = -1;
    juce::String hostContext;
    juce::File reportFile, previousReportFile; // empty when the documents folder is unknown
    juce::String lastReport;
    bool ticked = false;
    bool rotated = false;
    CrashRecord crashRecord;

    JUCE_DECLARE_NON_COPYABLE (InstanceDiagnostics)
};

} // namespace orvel::diagnostics
