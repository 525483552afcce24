#include "diagnostics/InstanceDiagnostics.h"

#include "platform/Folders.h"
#include "platform/SafeFileWrite.h"
#include "platform/SystemInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvel::diagnostics
{

namespace
{
    // Far above any report this writes (2048 lines of at most a few dozen bytes); a larger file
    // under our name is not ours to copy.
    constexpr juce::int64 maximumPreviousReportBytes = 4 << 20;

    bool isReservedDeviceName (const juce::String& name)
    {
        // Windows opens a device, not a folder, for these names, whatever follows a dot.
        const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();

        if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
            return true;

        return stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")) && juce::CharacterFunctions::isDigit (stem[3]);
    }

    void keepPreviousReport (const juce::File& report, const juce::File& previous)
    {
        if (! report.existsAsFile() || report.getSize() > maximumPreviousReportBytes)
            return;

        juce::MemoryBlock contents;

        if (report.loadFileAsData (contents))
            platform::replaceFileWithData (previous, contents.getData(), contents.getSize());
    }
} // namespace

juce::String safeContextName (const juce::String& hostContext)
{
    juce::String name;

    for (auto p = hostContext.getCharPointer(); ! p.isEmpty() && name.length() < maximumContextNameLength; ++p)
    {
        const auto c = *p;
        // Undecodable bytes in the variable come through as code points no file system takes.
        const bool notUnicode = c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff);
        const bool unsafe = c < 0x20 || c == 0x7f || notUnicode || juce::String ("/\\:*?\"<>|").containsChar (c);
        name += unsafe ? (juce::juce_wchar) '_' : c;
    }

    // A leading dot would hide the folder or make it "." or ".."; Windows drops trailing dots
    // and spaces, which would merge names that differ only there.
    const int leadingDots = name.length() - name.trimCharactersAtStart (".").length();
    name = juce::String::repeatedString ("_", leadingDots) + name.substring (leadingDots);

    const int trailing = name.length() - name.trimCharactersAtEnd (". ").length();
    name = name.substring (0, name.length() - trailing) + juce::String::repeatedString ("_", trailing);

    if (isReservedDeviceName (name))
        name = ("_" + name).substring (0, maximumContextNameLength);

    return name;
}

juce::File diagnosticsFolder (const juce::File& documents, const juce::String& hostContext)
{
    if (documents == juce::File())
        return {};

    const auto name = safeContextName (hostContext);
    return documents.getChildFile ("Nebb").getChildFile ("Diagnostics").getChildFile (name.isNotEmpty() ? name : "Orvel");
}

juce::String reportBaseName (const juce::String& hostContext, int slot)
{
    const auto name = safeContextName (hostContext);
    const auto slotText = juce::String (slot < 0 ? 0 : slot);
    return name.isNotEmpty() ? "Orvel_" + name + "_" + slotText : "Orvel_" + slotText;
}

ReportInfo systemReportInfo()
{
    static const ReportInfo system = [] {
        ReportInfo info;
        info.operatingSystem = platform::operatingSystemName();
        info.cpuBrand = platform::cpuBrandString();

        const juce::PluginHostType host;

        if (host.type != juce::PluginHostType::UnknownHost)
            info.hostDescription = host.getHostDescription();

        return info;
    }();

    return system;
}

//==============================================================================
InstanceDiagnostics::InstanceDiagnostics (const EventLog& logToReport, const juce::String& context, Clock clockToUse)
    : log (logToReport)
    , clock (clockToUse ? std::move (clockToUse) : Clock ([] { return juce::Time::getCurrentTime(); }))
    , runStarted (clock().toString (true, true))
    , crashRecord (logToReport)
{
    slot = instances::claimSlot (crashRecord);
    hostContext = context;

    // With no documents folder there is no path to write to: nothing is written at all rather
    // than a relative path in the host's working folder.
    const auto folder = diagnosticsFolder (platform::userDocumentsFolder(), hostContext);

    if (folder != juce::File())
    {
        const auto base = reportBaseName (hostContext, slot);
        reportFile = folder.getChildFile (base + "_diag.txt");
        previousReportFile = folder.getChildFile (base + "_diag_prev.txt");

        if (slot >= 0)
        {
            crashRecord.setFiles (folder, base);
            prepareCrashRecord (systemReportInfo());
        }
    }

    platform::installCrashHook (&instances::writeCrashRecords);
}

InstanceDiagnostics::~InstanceDiagnostics()
{
    instances::releaseSlot (slot);
    slot = -1;
    platform::removeCrashHook();
}

FileHeader InstanceDiagnostics::headerFor (bool crash) const
{
    return { runStarted, clock().toString (true, true), crash, hostContext };
}

void InstanceDiagnostics::tick (const ReportInfo& info)
{
    ticked = true;
    prepareCrashRecord (info);
    writeRollingReport (info);
}

void InstanceDiagnostics::prepareCrashRecord (const ReportInfo& info)
{
    if (slot < 0)
        return;

    crashRecord.prepare (headerFor (true), info, platform::localUtcOffsetSeconds (platform::currentUtcSeconds()));
}

void InstanceDiagnostics::writeRollingReport (const ReportInfo& info)
{
    // An instance destroyed before its first tick leaves no file.
    if (! ticked)
        return;

    auto report = composeReport (info, snapshotOf (log));

    if (report == lastReport)
        return;

    lastReport = report;

    if (reportFile == juce::File())
        return;

    // The last run's file survives once, at this run's first write.
    if (! rotated)
    {
        rotated = true;
        keepPreviousReport (reportFile, previousReportFile);
    }

    platform::replaceFileWithText (reportFile, composeFileText (headerFor (false), report));
}

} // namespace orvel::diagnostics
