/*
 * Converts between parameter values and the JSON object of a patch card. Both directions pass
 * values through snapToParameter, so what is written and what is read back lie in range.
 * makePatchCard fills every slot and hands over to makeCard; the readers take their object from
 * json::readObjectFile and share infoOf. Reading does not refuse a foreign card, so a caller must
 * ask isForeignCard before it applies the values.
 */
#include "unit/PatchCard.h"

#include "unit/JsonFiles.h"
#include "unit/UnitRecord.h"

#include <algorithm>
#include <cmath>

namespace orvel::cards
{

namespace
{
    const juce::Identifier pluginKey { "plugin" };
    const juce::Identifier typeKey { "NebbPatchType" };
    const juce::Identifier versionKey { "version" };
    const juce::Identifier serialKey { "serial" };
    const juce::Identifier toleranceVersionKey { "tolEngineVer" };

    juce::Identifier keyOf (const params::ParameterSpec& spec)
    {
        return juce::String::fromUTF8 (spec.id.data(), (int) spec.id.size());
    }

    // Decimal places of a step such as 0.5 or 0.1, so snapped values can be written as decimals.
    double decimalScale (float step) noexcept
    {
        // Tries 1, 10, 100 and so on until the scaled step is whole: 0.25 gives 2.5 at 10 and 25
        // at 100, so the scale is 100. The tolerance absorbs the float error of a step such as
        // 0.1f.
        double scale = 1.0;

        for (int places = 0; places < 6; ++places, scale *= 10.0)
            if (std::abs (step * scale - std::round (step * scale)) < 1.0e-4)
                break;

        return scale;
    }

    PatchCardInfo infoOf (const juce::var& card)
    {
        PatchCardInfo info;

        if (card.getDynamicObject() == nullptr)
            return info;

        const auto* object = card.getDynamicObject();
        info.patchType = object->hasProperty (typeKey) ? object->getProperty (typeKey).toString() : juce::String();

        if (object->hasProperty (serialKey))
        {
            info.serial = json::serialFromJson (object->getProperty (serialKey));
            // A serial of 0 means none, so a card holding "0" or unreadable text looks the same as
            // one without the key.
            info.hasSerial = info.serial != 0;
        }

        if (object->hasProperty (toleranceVersionKey))
            info.tolEngineVer = json::intFromJson (object->getProperty (toleranceVersionKey));

        return info;
    }
} // namespace

double snapToParameter (int parameterIndex, double value) noexcept
{
    const auto& range = params::parameters[(size_t) parameterIndex].range;
    const double minimum = range.minimum, maximum = range.maximum, step = range.step;

    // The value must be finite: a NaN would pass through this clamp, so makeCard and readPatchCard
    // sort those out before calling.
    value = juce::jlimit (minimum, maximum, value);

    if (step > 0.0)
    {
        const double scale = decimalScale (range.step);
        // Steps count from the minimum, not from 0. With minimum 0 and step 0.1f, 0.34 is 3.4
        // steps, floors to 3 after 0.5 is added and comes to about 0.3000000045; the scale of 10
        // then makes it 0.3.
        value = minimum + step * std::floor ((value - minimum) / step + 0.5);
        // Clamped again because rounding up can pass a maximum that is not a whole number of steps
        // away: 0 to 10 in steps of 4 would take 10 to 12.
        value = juce::jlimit (minimum, maximum, std::round (value * scale) / scale);
    }

    return value;
}

float normalisedValue (int parameterIndex, double value) noexcept
{
    const auto& range = params::parameters[(size_t) parameterIndex].range;
    return (float) juce::jlimit (0.0, 1.0, (value - range.minimum) / ((double) range.maximum - range.minimum));
}

bool isForeignCard (const PatchCardInfo& info)
{
    return info.patchType.isNotEmpty() && info.patchType != productIdentity;
}

juce::var makePatchCard (int64_t serial, const ParameterValues& values)
{
    // Every parameter named; makeCard writes a non-finite value as its default.
    std::array<std::optional<float>, numParameters> named;
    std::copy (values.begin(), values.end(), named.begin());
    return makeCard (serial, named);
}

juce::var makeCard (std::optional<int64_t> serial, const std::array<std::optional<float>, numParameters>& values)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (pluginKey, productIdentity);
    object->setProperty (typeKey, productIdentity);
    object->setProperty (versionKey, formatVersion);

    if (serial.has_value())
        object->setProperty (serialKey, juce::String ((juce::int64) *serial));

    object->setProperty (toleranceVersionKey, toleranceEngineVersion);

    for (size_t i = 0; i < numParameters; ++i)
    {
        if (! values[i].has_value())
            continue;

        const auto given = (double) *values[i];
        const double value = snapToParameter ((int) i, std::isfinite (given) ? given : params::parameters[i].defaultValue);

        // Whole values as integers ("65", not "65.0"), so cards read as the controls show.
        if (value == std::floor (value))
            object->setProperty (keyOf (params::parameters[i]), (int) value);
        else
            object->setProperty (keyOf (params::parameters[i]), value);
    }

    return juce::var (object);
}

bool writePatchCard (const juce::File& file, int64_t serial, const ParameterValues& values)
{
    return json::writeObjectFile (file, makePatchCard (serial, values));
}

PatchCardInfo readPatchCardInfo (const juce::File& file)
{
    return infoOf (json::readObjectFile (file));
}

std::optional<PatchCard> readPatchCard (const juce::File& file)
{
    const auto object = json::readObjectFile (file);

    if (! object.isObject())
        return std::nullopt;

    PatchCard card;
    card.info = infoOf (object);

    // Walks the table rather than the file's keys, so unknown keys are ignored and an absent one
    // leaves its slot empty.
    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto key = keyOf (params::parameters[i]);

        if (! object.getDynamicObject()->hasProperty (key))
            continue;

        // Other JSON types convert as the framework converts them; only what is not a finite
        // number at all is passed over.
        const double value = json::numberFromJson (object.getProperty (key, {}));

        // The float loses the exact decimal, but makeCard snaps it again, so 0.3 survives a read
        // and a rewrite.
        if (std::isfinite (value))
            card.values[i] = (float) snapToParameter ((int) i, value);
    }

    return card;
}

} // namespace orvel::cards
