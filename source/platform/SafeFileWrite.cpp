#include "SafeFileWrite.h"

#include <cstdio>

namespace orvel::platform
{

namespace
{
    juce::File temporaryFileBeside (const juce::File& target)
    {
        // Hidden, beside the target (same volume, so the final move is a rename), and unique so
        // two writers never share one.
        const auto name = "." + target.getFileName() + "." + juce::String::toHexString (juce::Random().nextInt64()) + ".tmp";
        return target.getSiblingFile (name);
    }

    // One step that never leaves the target missing: rename() replaces it atomically, where
    // JUCE's move deletes the target first.
    bool moveOver (const juce::File& source, const juce::File& target)
    {
#if JUCE_WINDOWS
        return source.replaceFileIn (target);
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

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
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

int jsonNestingDepth (const juce::String& text) noexcept
{
    int depth = 0, deepest = 0;
    juce::juce_wchar quote = 0; // the framework's parser also reads strings in single quotes
    bool escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '{' || c == '[')
        {
            deepest = std::max (deepest, ++depth);
        }
        else if ((c == '}' || c == ']') && depth > 0)
        {
            --depth;
        }
    }

    return deepest;
}

} // namespace orvel::platform
