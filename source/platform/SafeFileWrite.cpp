#include "platform/SafeFileWrite.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#if JUCE_WINDOWS
#    include <windows.h>
#endif

namespace orvel::platform
{

namespace
{
    juce::File temporaryFileBeside (const juce::File& target)
    {
        // Hidden, beside the target (same volume, so the final move is a rename), and unique so
        // two writers never share one: instances may save on several threads at once (a host
        // closing a session destroys them where it likes), and other processes may write the
        // same file. The count keeps this process's writers apart by construction; the random
        // part, from a generator of this call's own, keeps other processes apart.
        static std::atomic<uint64_t> writesStarted { 0 };
        const auto count = writesStarted.fetch_add (1, std::memory_order_relaxed) + 1;
        juce::Random random;
        const auto name = "." + target.getFileName() + "." + juce::String::toHexString (random.nextInt64()) + "-"
                          + juce::String::toHexString ((juce::int64) count) + ".tmp";
        return target.getSiblingFile (name);
    }

    // One step that never leaves the target missing: rename() replaces it atomically, where
    // JUCE's move deletes the target first.
    bool moveOver (const juce::File& source, const juce::File& target)
    {
#if JUCE_WINDOWS
        // A rename that replaces the target. Another writer replacing the same file can hold it
        // for an instant, so a refused rename is tried again a few times (the framework's
        // ReplaceFile failed most such writes outright and could leave files behind).
        constexpr int attempts = 50;

        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            if (MoveFileExW (source.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return true;

            if (const auto error = GetLastError(); error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
                return false;

            juce::Thread::sleep (2);
        }

        return false;
#else
        return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
#endif
    }
} // namespace

bool replaceFileWithData (const juce::File& target, const void* data, size_t numBytes)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    const auto folder = target.getParentDirectory();

    // Another writer may create the folder between the check and the creation: what counts is
    // that it exists afterwards.
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk() && ! folder.isDirectory())
        return false;

    const auto temporary = temporaryFileBeside (target);
    bool written = false;

    {
        juce::FileOutputStream stream (temporary);

        if (stream.openedOk())
        {
            stream.setPosition (0);
            stream.truncate();
            written = stream.write (data, numBytes);
            stream.flush();
            // A full disk shows only here: the flush is where the last bytes are written.
            written = written && stream.getStatus().wasOk();
        }
    }

    written = written && temporary.getSize() == (juce::int64) numBytes;

    if (written && moveOver (temporary, target))
        return true;

    temporary.deleteFile();
    return false;
}

bool replaceFileWithText (const juce::File& target, const juce::String& contents)
{
    const auto utf8 = contents.toRawUTF8();
    return replaceFileWithData (target, utf8, contents.getNumBytesAsUTF8());
}

bool readSmallTextFile (const juce::File& file, juce::String& text, juce::int64 maximumBytes)
{
    if (! file.existsAsFile())
        return false;

    const auto size = file.getSize();

    if (size > maximumBytes)
        return false;

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data) || (juce::int64) data.getSize() > maximumBytes)
        return false;

    text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    return true;
}

} // namespace orvel::platform
