#pragma once

#include "platform/Folders.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#if JUCE_LINUX || JUCE_MAC
#    include <csignal>
#    include <sys/resource.h>
#endif

namespace orvel::test
{

/** Points the documents and application-data folders at a fresh temporary folder for one test,
    so nothing reads or writes the real user's files, and removes it afterwards. */
class TemporaryUserFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::createTempFile ("orvel-user-folders");
        ASSERT_TRUE (root.createDirectory().wasOk());
        platform::redirectUserFoldersForTesting (root);
    }

    void TearDown() override
    {
        platform::redirectUserFoldersForTesting ({});
        root.setReadOnly (false, true);
        root.deleteRecursively();
    }

    /** Writes exactly these bytes, with no line-ending conversion. */
    static juce::File writeRaw (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return file;
    }

    static juce::String readRaw (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data.toString();
    }

    juce::File root;
};

/** While alive, this process cannot write files beyond a few bytes: writes fail part-way as on a
    full disk, whoever the test runs as (a read-only folder does not stop root). */
class ScopedFileSizeLimit
{
public:
#if JUCE_LINUX || JUCE_MAC
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead
        rlimit limit { bytes, previous.rlim_max };
        active = setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool isActive() const noexcept { return active; }

private:
    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;
    bool active = false;
#else
    explicit ScopedFileSizeLimit (long)
    {}
    bool isActive() const noexcept { return false; }
#endif
};

} // namespace orvel::test
