/*
 * Turns event records and run details into the text of the diagnostics report. Two layers share
 * the work: FixedText and the functions that append to it write into an array the caller owns,
 * while the compose functions build strings on the heap. A report starts with snapshotOf, which
 * copies the log's records; composeReport then formats each one through appendEventLine between a
 * head and a tail. composeFileText comes last, because it puts the run's header in front of the
 * finished report and changes the line ends of both together.
 */
#include "diagnostics/ReportText.h"

#include "unit/UnitRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace orvel::diagnostics
{

namespace
{
    // Zero or a negative exponent gives 1. The result fits 64 bits up to an exponent of 19;
    // appendFixedPoint stays at 9 or below.
    constexpr uint64_t powerOfTen (int exponent) noexcept
    {
        uint64_t result = 1;

        for (int i = 0; i < exponent; ++i)
            result *= 10;

        return result;
    }

    // Returns how many characters were written and adds no terminator. Division yields the last
    // digit first, so the digits are collected backwards and then turned round. If capacity is too
    // small, the leading digits are kept and the trailing ones are lost.
    size_t unsignedDigits (uint64_t value, char* digits, size_t capacity) noexcept
    {
        // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
        char reversed[20];
        size_t count = 0;

        // The test comes after the first digit so that 0 is written as "0" and not as nothing.
        do
        {
            reversed[count++] = (char) ('0' + value % 10);
            value /= 10;
        } while (value != 0);

        size_t written = 0;

        while (count > 0 && written < capacity)
            digits[written++] = reversed[--count];

        return written;
    }

    // The decimal digits of a whole-valued double of any size, most significant first. Above 2^64
    // the value is an integer times a power of two, so long division of its binary form gives
    // every digit exactly without printf (which is neither allocation- nor lock-free).
    size_t wholeNumberDigits (double whole, char* digits, size_t capacity) noexcept
    {
        // Converting a double of 2^64 or more to uint64_t is undefined, so the cast is kept to
        // values below that.
        if (whole < 18446744073709551616.0) // 2^64
            return unsignedDigits ((uint64_t) whole, digits, capacity);

        constexpr int numLimbs = 34; // 1088 bits: more than the largest double needs
        uint32_t limbs[numLimbs] {};

        int exponent = 0;
        // frexp returns a fraction from 0.5 up to 1, so scaling it by 2^53 gives an integer
        // without losing a bit, and whole equals mantissa * 2^shift. For 2^64 the fraction is 0.5
        // and the exponent 65: the mantissa is 2^52, the shift 12, and the only limb set is
        // limbs[2] = 1.
        const auto mantissa = (uint64_t) std::ldexp (std::frexp (whole, &exponent), 53);
        const int shift = exponent - 53; // at least 11 here
        const int limbShift = shift / 32, bitShift = shift % 32;

        // The 53-bit mantissa shifted into place across three limbs.
        const auto low = (uint64_t) (uint32_t) mantissa << bitShift;
        const auto high = (mantissa >> 32) << bitShift;
        // The bits that overflow from low land in the bitShift zero bits at the bottom of high, so
        // the addition joins the two without overlap.
        const uint64_t middle = (low >> 32) + (uint32_t) high;
        limbs[limbShift] = (uint32_t) low;
        limbs[limbShift + 1] = (uint32_t) middle;
        limbs[limbShift + 2] = (uint32_t) ((high >> 32) + (middle >> 32));

        // The largest double has 309 digits before the point, so the array does not fill up before
        // the number reaches zero.
        char reversed[330];
        size_t count = 0;

        // Each pass divides the whole number by ten in place and takes the remainder as the next
        // digit, last digit first. top only moves down, so limbs that have become zero are not
        // divided again.
        for (int top = numLimbs - 1; count < sizeof (reversed);)
        {
            while (top >= 0 && limbs[top] == 0)
                --top;

            if (top < 0)
                break;

            uint64_t remainder = 0;

            for (int i = top; i >= 0; --i)
            {
                // The remainder is at most 9, so current is below 10 * 2^32 and its tenth still
                // fits one limb.
                const uint64_t current = (remainder << 32) | limbs[i];
                limbs[i] = (uint32_t) (current / 10);
                remainder = current % 10;
            }

            reversed[count++] = (char) ('0' + remainder);
        }

        size_t written = 0;

        while (count > 0 && written < capacity)
            digits[written++] = reversed[--count];

        return written;
    }

    constexpr const char* monthNames[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

    constexpr int secondsPerDay = 86400;
    constexpr int maximumShownContextLength = 200;

    // Expects 0 to 99 and keeps the leading zero, so 5 becomes "05". At 100 the first character
    // would no longer be a digit.
    void appendTwoDigits (FixedText& text, int value) noexcept
    {
        const char digits[2] { (char) ('0' + value / 10), (char) ('0' + value % 10) };
        text.append (digits, 2);
    }
} // namespace

//==============================================================================
FixedText::FixedText (char* storageToUse, size_t storageCapacity) noexcept
    : storage (storageToUse)
    , capacity (storageCapacity)
{
}

void FixedText::clear() noexcept
{
    used = 0;
    dropped = false;
}

// Copies as much as fits, even if that cuts a word: with 3 bytes of room "PREPARED" leaves "PRE".
// used never passes capacity, so room cannot wrap below zero. The dropped flag stays set until
// clear(). No terminator is written, so readers must use size() together with data().
FixedText& FixedText::append (const char* text, size_t numBytes) noexcept
{
    const size_t room = capacity - used;
    const size_t taken = numBytes < room ? numBytes : room;

    if (taken > 0)
        std::memcpy (storage + used, text, taken);

    used += taken;
    dropped = dropped || taken < numBytes;
    return *this;
}

FixedText& FixedText::append (const char* text) noexcept
{
    return append (text, std::strlen (text));
}

FixedText& FixedText::appendUnsigned (uint64_t value) noexcept
{
    char digits[20];
    return append (digits, unsignedDigits (value, digits, sizeof (digits)));
}

FixedText& FixedText::appendSigned (int64_t value) noexcept
{
    if (value < 0)
    {
        append ("-", 1);
        // Negating in unsigned arithmetic also covers the lowest int64_t, whose positive
        // counterpart, 9223372036854775808, does not fit the signed type.
        return appendUnsigned (0 - (uint64_t) value);
    }

    return appendUnsigned ((uint64_t) value);
}

FixedText& FixedText::appendFixedPoint (double value, int decimals) noexcept
{
    // NaN has to go first: it compares false with everything, and its conversion to an integer
    // further down would be undefined.
    if (std::isnan (value))
        return append ("nan");

    // The sign is written before rounding, so -0.00001 with four decimals reads "-0.0000", while
    // negative zero gets no sign.
    if (value < 0.0)
        append ("-", 1);

    if (std::isinf (value))
        return append ("inf");

    // Nine is also the size of fractionDigits below, so the two limits must change together.
    decimals = decimals < 0 ? 0 : (decimals > 9 ? 9 : decimals);
    const auto scale = powerOfTen (decimals);
    const double magnitude = std::fabs (value);

    // Nearest, ties to even, as printf rounds: for a float and up to four decimals the scaled
    // fraction is exact, so a tie is a real tie.
    double whole = std::floor (magnitude);
    const double scaled = (magnitude - whole) * (double) scale;
    double rounded = std::floor (scaled);
    const double excess = scaled - rounded;

    // The digit that decides a tie is the last one shown, which without decimals belongs to the
    // whole part: 2.5 gives "2" and 3.5 gives "4". With four decimals, 0.03125 scales to 312.5,
    // and the even 312 stays.
    const double lastDigit = decimals > 0 ? rounded : whole;

    if (excess > 0.5 || (excess == 0.5 && std::fmod (lastDigit, 2.0) != 0.0))
        rounded += 1.0;

    auto fraction = (uint64_t) rounded;

    // Rounding can fill the fraction completely: 1.99996 with four decimals scales to 9999.6 and
    // rounds to 10000, which carries over to give "2.0000".
    if (fraction >= scale)
    {
        fraction -= scale;
        whole += 1.0;
    }

    char digits[320];
    append (digits, wholeNumberDigits (whole, digits, sizeof (digits)));

    if (decimals > 0)
    {
        append (".", 1);
        char fractionDigits[9];

        // Filling from the right keeps leading zeros, so a fraction of 312 with four decimals
        // becomes "0312".
        for (int i = decimals - 1; i >= 0; --i)
        {
            fractionDigits[i] = (char) ('0' + fraction % 10);
            fraction /= 10;
        }

        append (fractionDigits, (size_t) decimals);
    }

    return *this;
}

//==============================================================================
void appendEventLine (FixedText& text, const EventRecord& record, const char* lineEnd) noexcept
{
    // Seconds with two decimals, rounded half up in integers: no binary rounding surprises.
    const uint64_t hundredths = ((uint64_t) record.timeMs + 5) / 10;

    // A timeMs of 1255 makes 126 hundredths and is written as "[1.26s] ".
    text.append ("[").appendUnsigned (hundredths / 100).append (".");
    appendTwoDigits (text, (int) (hundredths % 100));
    text.append ("s] ").append (event::nameOf (record.code));
    text.append (" a=").appendSigned (record.a).append (" b=").appendSigned (record.b);

    // NaN fails this comparison, so such a record gets no " f=" part. A tiny value such as 0.00001
    // passes it and is shown as "0.0000".
    if (std::fabs ((double) record.f) > 1.0e-9)
        text.append (" f=").appendFixedPoint ((double) record.f, 4);

    text.append (lineEnd);
}

void appendLocalTime (FixedText& text, int64_t utcSeconds, int utcOffsetSeconds) noexcept
{
    const int64_t local = utcSeconds + utcOffsetSeconds;
    int64_t days = local / secondsPerDay;
    int64_t secondOfDay = local % secondsPerDay;

    // Integer division rounds towards zero, so times before 1970 leave a negative remainder. Local
    // second -1 becomes second 86399 of day -1, which is 31 Dec 1969 11:59:59pm.
    if (secondOfDay < 0)
    {
        secondOfDay += secondsPerDay;
        --days;
    }

    // Civil date from a day count since 1970 (proleptic Gregorian calendar).
    const int64_t shifted = days + 719468;
    // An era is 400 years, or 146097 days. Years are counted from 1 March here, which puts the
    // leap day at the end of a year. The adjustment for negative values makes the division round
    // down.
    const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const int64_t dayOfEra = shifted - era * 146097;
    // Taking out the leap days first makes the division by 365 land on the right year, 0 to 399.
    // For 1 Jan 1970 dayOfEra is 135080, which gives year 369 of era 4 and day 306 of that year.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // From March on, month lengths repeat in groups of five months with 153 days. Day 306 gives
    // month 10 after March, which is January, and the next line makes it day 1.
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year: 369 + 1600 + 1 is 1970.
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    const int hours = (int) (secondOfDay / 3600);
    // Midnight and noon both read 12; only the "am" or "pm" at the end tells them apart.
    const int hours12 = hours == 0 ? 12 : (hours <= 12 ? hours : hours - 12);

    text.appendSigned (day).append (" ").append (monthNames[month - 1]).append (" ").appendSigned (year).append (" ");
    text.appendSigned (hours12).append (":");
    appendTwoDigits (text, (int) (secondOfDay / 60 % 60));
    text.append (":");
    appendTwoDigits (text, (int) (secondOfDay % 60));
    text.append (hours >= 12 ? "pm" : "am");
}

juce::String localTimeText (int64_t utcSeconds, int utcOffsetSeconds)
{
    char storage[64];
    FixedText text (storage, sizeof (storage));
    appendLocalTime (text, utcSeconds, utcOffsetSeconds);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

//==============================================================================
juce::String ReportInfo::buildStamp()
{
    // Both macros take their value when this source file is compiled.
    return juce::String (__DATE__) + " " + __TIME__;
}

LogSnapshot snapshotOf (const EventLog& log)
{
    LogSnapshot snapshot;
    // The total is read once, so the number the report prints and the number of records copied
    // come from the same reading.
    snapshot.totalEvents = log.totalEvents();

    const uint32_t count = std::min (snapshot.totalEvents, EventLog::capacity);
    const uint32_t first = log.writeCount() - count;
    snapshot.records.reserve (count);

    for (uint32_t i = 0; i < count; ++i)
        snapshot.records.push_back (log.readSlot (first + i));

    return snapshot;
}

juce::String composeReportHead (const ReportInfo& info)
{
    juce::String head;
    head << "=== Orvel Diagnostics ===\n"
         << "Version: 1.0\n"
         << "Build: " << info.build << "\n"
         << "OS: " << info.operatingSystem << "\n"
         << "CPU: " << info.cpuBrand << "\n"
         << "Sample Rate: " << juce::String (info.sampleRate) << " Hz\n"
         << "Block Size: " << info.blockSize << "\n";

    if (info.hostDescription.isNotEmpty())
        head << "Host: " << info.hostDescription << "\n";

    return head;
}

juce::String composeReportTail (int64_t serial)
{
    return "--- End ---\n\nSerial: " + juce::String (formatSerial (serial));
}

juce::String composeReport (const ReportInfo& info, const LogSnapshot& log)
{
    std::string lines;
    lines.reserve (log.records.size() * 48);

    // One array serves every line, since each new FixedText starts empty over it. The line end is
    // appended last, so a line longer than the array would lose its break and run into the next.
    char storage[maximumEventLineLength];

    for (const auto& record : log.records)
    {
        // Records with code 0 get no line but still count in the total, so the report can list
        // fewer lines than its "Total events".
        if (record.code == 0)
            continue;

        FixedText line (storage, sizeof (storage));
        appendEventLine (line, record, "\n");
        lines.append (line.data(), line.size());
    }

    return composeReportHead (info) + "Total events: " + juce::String (log.totalEvents) + "\n\n--- Event Log ---\n"
           + juce::String::fromUTF8 (lines.data(), (int) lines.size()) + composeReportTail (info.serial);
}

juce::String loadedByText (const juce::String& hostContext)
{
    if (hostContext.isEmpty())
        return "the DAW directly";

    juce::String shown;

    for (auto p = hostContext.getCharPointer(); ! p.isEmpty() && shown.length() < maximumShownContextLength; ++p)
    {
        const auto c = *p;
        // Surrogate values and values above 0x10ffff are not characters. Replacing one by one
        // keeps the length, so the shown text still lines up with the original.
        const bool notUnicode = c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff);
        shown += (c < 0x20 || c == 0x7f || notUnicode) ? (juce::juce_wchar) '?' : c;
    }

    // The original length decides: exactly 200 characters are shown without dots, 201 lose the
    // last one and gain "...".
    if (hostContext.length() > maximumShownContextLength)
        shown << "...";

    return "Nebb " + shown + "  (hosted in a slot - 'Host Type' below is the OUTER host)";
}

juce::String composeFileText (const FileHeader& header, const juce::String& report)
{
    juce::String text;
    text << "Run started: " << header.runStarted << "\n"
         << "Written:     " << header.written << "\n"
         << "Reason:      " << (header.crash ? "CRASH" : "rolling") << "\n"
         << "Loaded by:   " << loadedByText (header.hostContext) << "\n"
         << "\n"
         << report;

    // One pass: the framework's replace copies the whole text at every line.
    const auto* utf8 = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();
    std::string withCrLf;
    withCrLf.reserve (numBytes + numBytes / 16);

    // In UTF-8 a '\n' byte cannot be part of a longer character, so comparing bytes is enough. The
    // input must use plain "\n", because an existing "\r\n" would become "\r\r\n".
    for (size_t i = 0; i < numBytes; ++i)
    {
        if (utf8[i] == '\n')
            withCrLf += '\r';

        withCrLf += utf8[i];
    }

    return juce::String::fromUTF8 (withCrLf.data(), (int) withCrLf.size());
}

} // namespace orvel::diagnostics
