#include "core/SessionState.h"

#include "unit/UnitRecord.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace orvel::session
{

namespace
{
    /** Walks XML text the way the framework's parser does, counting open elements, and gives up
        on anything it cannot follow step for step. Every loop moves forward, so the walk is
        linear in the length of the text and needs no stack of its own. */
    class NestingCheck
    {
    public:
        NestingCheck (std::string_view textToCheck, int depthLimit) noexcept
            : text (textToCheck)
            , limit (depthLimit)
        {
        }

        bool run() noexcept
        {
            // Declaration, comments and processing instructions, then the root element.
            if (! skipWhitespaceAndMarkup (true) || ! startsElement())
                return false;

            for (;;)
            {
                if (! readTag())
                    return false;

                // Only a closed root ends the walk; the parser reads nothing after it.
                if (depth == 0)
                    return true;

                if (! readContentUpToNextElement())
                    return false;

                if (depth == 0)
                    return true;
            }
        }

    private:
        static bool isSpace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

        static bool isNameChar (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
        }

        static bool isHexDigit (char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

        char at (size_t offset = 0) const noexcept { return position + offset < text.size() ? text[position + offset] : '\0'; }

        bool startsWith (std::string_view prefix) const noexcept { return text.substr (std::min (position, text.size()), prefix.size()) == prefix; }

        bool startsWithIgnoringCase (std::string_view prefix) const noexcept
        {
            for (size_t i = 0; i < prefix.size(); ++i)
                if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) at (i)) != (juce::juce_wchar) prefix[i])
                    return false;

            return true;
        }

        bool startsElement() const noexcept { return at() == '<' && isNameChar (at (1)); }

        bool skipPast (std::string_view terminator, size_t searchFrom) noexcept
        {
            const auto end = text.find (terminator, searchFrom);

            if (end == std::string_view::npos)
                return false;

            position = end + terminator.size();
            return true;
        }

        void skipSpaces() noexcept
        {
            while (isSpace (at()))
                ++position;
        }

        // What the parser skips before the root: whitespace, comments and processing instructions
        // (the XML declaration among them). Inside the root only whitespace and comments: the
        // parser never finishes an element in which a processing instruction is followed by
        // character data (it steps back over the instruction to read the text, and skips it again,
        // for ever). False when a comment or instruction is never closed or not allowed here.
        bool skipWhitespaceAndMarkup (bool instructionsAllowed) noexcept
        {
            for (;;)
            {
                skipSpaces();

                if (startsWith ("<!--"))
                {
                    if (! skipPast ("-->", position + 4))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    if (! instructionsAllowed || ! skipPast ("?>", position + 2))
                        return false;
                }
                else
                {
                    return true;
                }
            }
        }

        // The predefined entities and numeric references in code-point range: each one ends at
        // its own semicolon, so the parser's reading of it cannot run into the markup beyond.
        bool skipEntity() noexcept
        {
            for (std::string_view named : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
            {
                if (startsWithIgnoringCase (named))
                {
                    position += named.size();
                    return true;
                }
            }

            if (at (1) != '#')
                return false;

            const bool hex = at (2) == 'x' || at (2) == 'X';
            const size_t first = hex ? 3 : 2;
            const size_t maximumDigits = hex ? 8 : 12;
            uint64_t value = 0;
            size_t digits = 0;

            while (digits < maximumDigits && (hex ? isHexDigit (at (first + digits)) : juce::CharacterFunctions::isDigit (at (first + digits))))
            {
                value = value * (hex ? 16 : 10) + (uint64_t) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) at (first + digits));
                ++digits;
            }

            if (digits == 0 || at (first + digits) != ';' || value == 0 || value > 0x10FFFF)
                return false;

            position += first + digits + 1;
            return true;
        }

        // From '<' and a name to the end of the tag. An opening tag counts one level, a
        // self-closing one gives it back at once.
        bool readTag() noexcept
        {
            ++position;

            while (isNameChar (at()))
                ++position;

            if (++depth > limit)
                return false;

            for (;;)
            {
                skipSpaces();

                if (at() == '/' && at (1) == '>')
                {
                    position += 2;
                    --depth;
                    return true;
                }

                if (at() == '>')
                {
                    ++position;
                    return true;
                }

                if (! isNameChar (at()))
                    return false;

                while (isNameChar (at()))
                    ++position;

                skipSpaces();

                if (at() != '=')
                    return false;

                ++position;
                skipSpaces();

                const char quote = at();

                if (quote != '"' && quote != '\'')
                    return false;

                ++position;

                while (at() != quote)
                {
                    if (position >= text.size())
                        return false;

                    if (at() == '&')
                    {
                        if (! skipEntity())
                            return false;
                    }
                    else
                    {
                        ++position;
                    }
                }

                ++position;
            }
        }

        // Inside an element: character data, CDATA, comments and closing tags, up to the next
        // opening tag or until the root has closed.
        bool readContentUpToNextElement() noexcept
        {
            for (;;)
            {
                if (! skipWhitespaceAndMarkup (false) || position >= text.size())
                    return false;

                if (at() != '<')
                {
                    while (position < text.size() && at() != '<')
                    {
                        if (at() == '&')
                        {
                            if (! skipEntity())
                                return false;
                        }
                        else
                        {
                            ++position;
                        }
                    }

                    continue;
                }

                if (at (1) == '/')
                {
                    // The parser closes the innermost element at the next '>', whatever the name.
                    if (! skipPast (">", position))
                        return false;

                    if (--depth == 0)
                        return true;

                    continue;
                }

                if (startsWith ("<![CDATA["))
                {
                    if (! skipPast ("]]>", position + 9))
                        return false;

                    continue;
                }

                return startsElement();
            }
        }

        std::string_view text;
        size_t position = 0;
        int depth = 0;
        int limit;
    };
} // namespace

bool isWithinParserLimits (std::string_view text, int maximumDepth) noexcept
{
    if (text.find ('\0') != std::string_view::npos || text.size() > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
        return false;

    return NestingCheck (text, maximumDepth).run();
}

namespace
{
    // Sorted, so that an element with a hundred thousand attributes costs no more than reading it.
    bool repeatsAnAttribute (const juce::XmlElement& element)
    {
        std::vector<juce::String> names;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            names.push_back (element.getAttributeName (i));

        std::sort (names.begin(), names.end());

        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return true;

        for (const auto* child : element.getChildIterator())
            if (repeatsAnAttribute (*child))
                return true;

        return false;
    }
} // namespace

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerBytes)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != blockMagic)
        return nullptr;

    // The field is unsigned on disk; read as signed, lengths of 2 GiB and more count as negative
    // and are refused, as the framework's own reader does.
    const auto length = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return nullptr;

    const auto available = std::min ((size_t) length, (size_t) (sizeInBytes - headerBytes));
    const auto* textStart = bytes + headerBytes;
    const auto* zero = static_cast<const char*> (std::memchr (textStart, 0, available));
    const auto textBytes = zero != nullptr ? (size_t) (zero - textStart) : available;

    if (textBytes > maximumTextBytes)
        return nullptr;

    // A copy of our own, zero-terminated: the string conversion may look one character past a
    // cut-off multi-byte sequence, which must not be the host's memory.
    const std::string text (textStart, textBytes);

    if (! isWithinParserLimits (text))
        return nullptr;

    auto xml = juce::parseXML (juce::String (juce::CharPointer_UTF8 (text.c_str())));

    // The parser keeps an attribute given twice, which XML does not allow; the tree built from it
    // would then read one value and save the other.
    if (xml == nullptr || repeatsAnAttribute (*xml))
        return nullptr;

    return xml;
}

void writeStateBlock (juce::ValueTree stateCopy, int64_t serial, juce::MemoryBlock& destData)
{
    // A restored session may have brought older copies of these along; removing them first puts
    // the current ones after the tree's own attributes, in their fixed order.
    for (const auto* name : { versionAttribute, serialAttribute, toleranceVersionAttribute })
        stateCopy.removeProperty (name, nullptr);

    stateCopy.setProperty (versionAttribute, formatVersion, nullptr);
    stateCopy.setProperty (serialAttribute, (juce::int64) serial, nullptr);
    stateCopy.setProperty (toleranceVersionAttribute, toleranceEngineVersion, nullptr);

    auto xml = stateCopy.createXml();

    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (stateType);

    xml->setTagName (stateType);
    juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

std::optional<int64_t> storedSerial (const juce::ValueTree& state)
{
    if (! state.hasProperty (serialAttribute))
        return std::nullopt;

    return parseSerialDecimal (state.getProperty (serialAttribute).toString().toStdString());
}

int sizeInKiB (size_t bytes) noexcept
{
    return (int) std::min<size_t> (bytes / 1024, 32767);
}

} // namespace orvel::session
