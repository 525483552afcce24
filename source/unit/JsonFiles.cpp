#include "unit/JsonFiles.h"
#include "unit/UnitRecord.h"

#include "platform/SafeFileWrite.h"

#include <cmath>
#include <limits>
#include <vector>

namespace orvel::json
{

namespace
{
    bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

    // The parser reads exponents into an int; nine significant digits always fit.
    constexpr int maximumExponentDigits = 9;

    // True when the exponent run starting at text[start] has few enough significant digits;
    // `end` is left just past the run.
    bool exponentFits (const std::vector<juce::juce_wchar>& text, size_t start, size_t& end) noexcept
    {
        int significant = 0;

        for (end = start; end < text.size() && isDigit (text[end]); ++end)
            if (significant > 0 || text[end] != '0')
                ++significant;

        return significant <= maximumExponentDigits;
    }

    // The parser gathers an integer part in a signed 64-bit integer without checking for
    // overflow, so the run's value must stay within it. `end` is left just past the run.
    bool integerFits (const std::vector<juce::juce_wchar>& text, size_t start, size_t& end) noexcept
    {
        constexpr uint64_t limit = (uint64_t) std::numeric_limits<int64_t>::max();
        uint64_t value = 0;
        bool fits = true;

        for (end = start; end < text.size() && isDigit (text[end]); ++end)
        {
            const auto digit = (uint64_t) (text[end] - '0');

            if (value > (limit - digit) / 10)
                fits = false;
            else
                value = value * 10 + digit;
        }

        return fits;
    }
    bool startsExponent (const std::vector<juce::juce_wchar>& text, size_t i) noexcept
    {
        const auto before = i > 0 ? text[i - 1] : 0;
        const auto twoBefore = i > 1 ? text[i - 2] : 0;
        return before == 'e' || before == 'E' || ((before == '+' || before == '-') && (twoBefore == 'e' || twoBefore == 'E'));
    }

    std::vector<juce::juce_wchar> toCharacters (const juce::String& text)
    {
        std::vector<juce::juce_wchar> chars;
        chars.reserve ((size_t) text.length());

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            chars.push_back (*p);

        return chars;
    }
} // namespace

bool isSafeToParse (const juce::String& text)
{
    const auto chars = toCharacters (text);
    juce::juce_wchar quote = 0; // the framework's parser also reads strings in single quotes
    bool escaped = false;
    int members = 0, depth = 0;

    for (size_t i = 0; i < chars.size(); ++i)
    {
        const auto c = chars[i];

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;

            continue;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '{' || c == '[')
        {
            // The parser recurses per level: a file nested deeply enough would exhaust the stack.
            if (++depth > maximumNesting)
                return false;
        }
        else if ((c == '}' || c == ']') && depth > 0)
        {
            --depth;
        }
        else if (c == ':')
        {
            if (++members > maximumMembers)
                return false;
        }
        else if (c == '-')
        {
            // After a minus sign the parser takes the next non-space character as the first digit,
            // whatever it is, and goes on gathering digits behind it: at the end of the text
            // that character is the terminator, and the digits gathered lie beyond it.
            size_t next = i + 1;

            while (next < chars.size() && juce::CharacterFunctions::isWhitespace (chars[next]))
                ++next;

            if (next == chars.size() || (next + 1 < chars.size() && ! isDigit (chars[next]) && isDigit (chars[next + 1])))
                return false;
        }
        else if (isDigit (c))
        {
            size_t end = i;

            // Fraction digits go to the framework's double reader, which keeps only as many as a
            // double holds.
            if (i > 0 && chars[i - 1] == '.')
            {
                while (end < chars.size() && isDigit (chars[end]))
                    ++end;
            }
            else if (! (startsExponent (chars, i) ? exponentFits (chars, i, end) : integerFits (chars, i, end)))
            {
                return false;
            }

            i = end - 1;
        }
    }

    return true;
}

juce::var readObjectFile (const juce::File& file)
{
    juce::String text;

    if (file == juce::File() || file.isDirectory() || ! platform::readSmallTextFile (file, text, maximumFileBytes))
        return {};

    if (! isSafeToParse (text))
        return {};

    juce::var result;

    // The framework counts arrays as objects too; only a real object will do.
    if (juce::JSON::parse (text, result).failed() || result.getDynamicObject() == nullptr)
        return {};

    return result;
}

juce::String toFileText (const juce::var& object)
{
    // The framework writes its line breaks as CR LF already; only the last line lacks one.
    auto text = juce::JSON::toString (object, false);
    text = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    return text + "\r\n";
}

bool writeObjectFile (const juce::File& file, const juce::var& object)
{
    return platform::replaceFileWithText (file, toFileText (object));
}

int64_t serialFromText (std::string_view text) noexcept
{
    // Lenient: the leading blanks, sign and digits are the serial, whatever follows them.
    size_t end = 0;

    while (end < text.size() && (text[end] == ' ' || (text[end] >= '\t' && text[end] <= '\r')))
        ++end;

    if (end < text.size() && (text[end] == '-' || text[end] == '+'))
        ++end;

    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;

    return parseSerialDecimal (text.substr (0, end)).value_or (0);
}

int64_t serialFromJson (const juce::var& value)
{
    if (value.isString())
        return serialFromText (value.toString().toStdString());

    if (value.isInt() || value.isInt64())
        return (int64_t) static_cast<juce::int64> (value);

    if (value.isDouble())
    {
        // 2^63 is exact as a double; anything at or beyond it would not convert.
        constexpr double twoTo63 = 9223372036854775808.0;
        const auto number = (double) value;

        if (std::isfinite (number) && number > -twoTo63 && number < twoTo63)
            return (int64_t) number;
    }

    return 0;
}

double numberFromJson (const juce::var& value)
{
    if (value.isString())
    {
        // The framework's text-to-double reader gathers exponent digits in an int.
        const auto text = value.toString();
        const auto chars = toCharacters (text);

        for (size_t i = 0; i < chars.size(); ++i)
        {
            size_t end = i;

            if (isDigit (chars[i]) && startsExponent (chars, i) && ! exponentFits (chars, i, end))
                return std::numeric_limits<double>::quiet_NaN();
        }

        return text.getDoubleValue();
    }

    return (double) value;
}

int intFromJson (const juce::var& value)
{
    if (value.isInt())
        return (int) value;

    const double number = numberFromJson (value);

    if (! std::isfinite (number))
        return 0;

    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), std::trunc (number));
}

bool boolFromJson (const juce::var& value)
{
    if (! value.isString())
        return (bool) value;

    // The framework's own text conversion reads the integer through a signed overflow.
    const auto text = value.toString().trim();
    auto p = text.getCharPointer();

    if (*p == '-')
        ++p;

    for (; isDigit (*p); ++p)
        if (*p != '0')
            return true;

    return text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
}

} // namespace orvel::json
