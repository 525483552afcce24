/*
 * Drives the plug-in from a tool the way a host would: finds its bundle, loads and prepares it,
 * and works on its parameters and session state. Parameters are addressed by their id in the
 * shared table, which also supplies the ranges and labels that turn text into the 0 to 1 value a
 * host sends. The serial is part of the session state, so it is changed by unpacking that state,
 * editing one attribute and handing the whole back. Functions with an error argument fill it on
 * failure and leave it as it was on success.
 */
#include "HostedOrvel.h"

#include "core/ParameterTable.h"
#include "core/SessionState.h"
#include "unit/UnitRecord.h"

namespace orvel::host
{

namespace
{
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    juce::String toString (std::string_view text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    // Drops spaces, double quotes, underscores, hyphens and case, so that "Home_Deck" and "home
    // deck" compare as equal.
    juce::String compact (const juce::String& text)
    {
        return text.removeCharacters (" \"_-").toLowerCase();
    }

    // Counts the insertions, deletions and replacements that turn a into b, ignoring case. A
    // single row is enough: after pass i, row[j] is the distance between the first i characters of
    // a and the first j of b. If a is empty, the result is the length of b.
    int editDistance (const juce::String& a, const juce::String& b)
    {
        std::vector<int> row ((size_t) b.length() + 1);

        for (int j = 0; j <= b.length(); ++j)
            row[(size_t) j] = j;

        for (int i = 1; i <= a.length(); ++i)
        {
            int diagonal = row[0];
            row[0] = i;

            for (int j = 1; j <= b.length(); ++j)
            {
                // Up to here row[j] still belongs to the previous pass. It is kept because the
                // next column needs it as its diagonal after the slot has been overwritten.
                const int above = row[(size_t) j];
                const int cost = juce::CharacterFunctions::toLowerCase (a[i - 1]) == juce::CharacterFunctions::toLowerCase (b[j - 1]) ? 0 : 1;
                row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, diagonal + cost });
                diagonal = above;
            }
        }

        return row[(size_t) b.length()];
    }

    juce::String formatRange (const params::ParameterSpec& spec)
    {
        const auto units = unitsFor (spec.id);
        return juce::String (spec.range.minimum) + " to " + juce::String (spec.range.maximum) + (units.isEmpty() ? "" : " " + units);
    }

    const juce::Identifier serialAttribute { session::serialAttribute };

    // A hosted instance hands out its state as the framework's XML wrapper, whose "IComponent"
    // element holds, in base64, the plug-in's own block (magic, length, XML text, zero byte)
    // followed by a trailer the plug-in wrapper keeps for itself.
    struct HostedState
    {
        // Owns the tree that component points into, so component must not be used after wrapper is
        // gone.
        std::unique_ptr<juce::XmlElement> wrapper;
        juce::XmlElement* component = nullptr;
        std::unique_ptr<juce::XmlElement> own;
        juce::MemoryBlock ownBlock; // the plug-in's bytes, trailer included
        // Stays empty when nothing follows the zero byte of the plug-in's own block.
        juce::MemoryBlock trailer;
    };

    // Unpacks from the outside in: the wrapper XML, the base64 text of its component element, then
    // the plug-in's own XML within those bytes. On failure the state may be partly filled and must
    // not be passed to writeHostedState().
    bool readHostedState (juce::AudioPluginInstance& plugin, HostedState& state, juce::String& error)
    {
        juce::MemoryBlock block;
        plugin.getStateInformation (block);

        state.wrapper = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        state.component = state.wrapper != nullptr ? state.wrapper->getChildByName ("IComponent") : nullptr;

        auto& ownBlock = state.ownBlock;

        if (state.component == nullptr || ! ownBlock.fromBase64Encoding (state.component->getAllSubText()))
        {
            error = "the plug-in returned no session state";
            return false;
        }

        state.own = juce::AudioProcessor::getXmlFromBinary (ownBlock.getData(), (int) ownBlock.getSize());

        if (state.own == nullptr)
        {
            error = "the plug-in's session state is not readable";
            return false;
        }

        constexpr size_t headerSize = 8; // magic and length, then the text and its zero byte
        const auto* bytes = static_cast<const char*> (ownBlock.getData());
        // The length at byte 4 counts the XML text without its zero byte, hence the + 1: a text of
        // 100 bytes gives 8 + 100 + 1 = 109, and whatever follows is the trailer. Reading there
        // relies on the XML having just been parsed, which needs a complete header.
        const auto ownSize = headerSize + (size_t) juce::ByteOrder::littleEndianInt (bytes + 4) + 1;

        if (ownSize < ownBlock.getSize())
            state.trailer = juce::MemoryBlock (bytes + ownSize, ownBlock.getSize() - ownSize);

        return true;
    }

    // Packs in the reverse order of readHostedState(). The header is written anew, so the edited
    // XML may have another length, and the trailer is put back unchanged behind it. The pointers
    // are used unchecked, so the state must come from a successful read.
    void writeHostedState (juce::AudioPluginInstance& plugin, HostedState& state)
    {
        juce::MemoryBlock ownBlock;
        juce::AudioProcessor::copyXmlToBinary (*state.own, ownBlock);
        ownBlock.append (state.trailer.getData(), state.trailer.getSize());

        // Adding text does not replace what is there. With the old base64 left in place, the two
        // texts would run together when read.
        state.component->deleteAllTextElements();
        state.component->addTextElement (ownBlock.toBase64Encoding());

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*state.wrapper, block);
        plugin.setStateInformation (block.getData(), (int) block.getSize());
    }
} // namespace

// On Windows a folder X.vst3 leads to X.vst3/Contents/x86_64-win/X.vst3, as the module inside
// carries the bundle's name. A bundle that is a plain file is returned as it is.
juce::File moduleFileOf (const juce::File& bundle)
{
#if JUCE_WINDOWS
    // JUCE 7's VST3 host on Windows opens the DLL inside a bundle, not the bundle folder.
    if (bundle.isDirectory())
        return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#endif
    return bundle;
}

juce::File builtPluginBundle()
{
#ifdef ORVEL_BUILT_VST3_PATH
    return juce::File (ORVEL_BUILT_VST3_PATH);
#else
    // An empty File does not exist, so loadPlugin() turns this into its "no plug-in" message.
    return {};
#endif
}

juce::File installedPluginBundle()
{
#if JUCE_WINDOWS
    return juce::File (juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", "C:\\Program Files\\Common Files"))
        .getChildFile ("VST3")
        .getChildFile ("Orvel.vst3");
#else
    const juce::File places[] { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
                                juce::File ("/usr/local/lib/vst3"), juce::File ("/usr/lib/vst3") };

    // The first match wins, so a copy in the user's own folder hides one installed for the whole
    // system.
    for (const auto& place : places)
        if (place.getChildFile ("Orvel.vst3").exists())
            return place.getChildFile ("Orvel.vst3");

    // Nothing was found. The user's path is returned even so, which gives loadPlugin() a location
    // to name in its message.
    return places[0].getChildFile ("Orvel.vst3");
#endif
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    // A bundle can exist and still yield no description, for instance when its binary does not
    // load, so this is reported apart from a missing file. If there are several descriptions, the
    // first is used.
    format.findAllTypesForFile (found, moduleFileOf (bundle).getFullPathName());

    if (found.isEmpty())
    {
        error = "not a loadable VST3 bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::String message;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, message);

    if (instance == nullptr)
        error = "could not load " + bundle.getFullPathName() + ": " + message;

    return instance;
}

void prepareToPlay (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    // A VST3 plug-in is prepared for the new rate only when it is activated, after the host has
    // already read its latency, and reports the new latency through a message that reaches the
    // host from its event loop. Activating a second time at the same rate reads the settled
    // value at once, which a tool without an event loop needs.
    plugin.prepareToPlay (sampleRate, blockSize);
    // The release deactivates the plug-in, so that the next call activates it anew instead of
    // finding it already active.
    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, blockSize);
}

// Leads from the id through the table index to the hosted parameter. Returns null for an id
// outside the table and for a plug-in without a parameter of that name. The pointer belongs to the
// plug-in and must not outlive it.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, std::string_view id)
{
    const int index = params::indexOf (id);

    if (index < 0)
        return nullptr;

    const auto name = toString (params::parameters[(size_t) index].name);
    const auto& hosted = plugin.getParameters();

    // The host keeps the registration order; the name check guards against a shifted list.
    if (index < hosted.size() && hosted[index]->getName (1024) == name)
        return hosted[index];

    for (auto* parameter : hosted)
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}

// Turns text into the 0 to 1 value of a parameter according to its kind. Values out of range are
// refused rather than clamped, and normalised is written only on success.
bool normalisedValueFor (std::string_view id, const juce::String& text, float& normalised, juce::String& error)
{
    const int index = params::indexOf (id);

    if (index < 0)
    {
        error = "unknown parameter " + toString (id);
        return false;
    }

    const auto& spec = params::parameters[(size_t) index];
    const auto trimmed = text.trim();
    // At least one digit is required, so a lone "-" or "e" is no number. Words such as "nan" and
    // "inf" fail on their letters.
    const auto isNumber = trimmed.isNotEmpty() && trimmed.containsOnly ("+-0123456789.eE")
                          && trimmed.containsAnyOf ("0123456789");

    if (spec.kind == params::Kind::boolean)
    {
        const auto word = trimmed.toLowerCase();

        if (word == "on" || word == "true" || word == "1" || word == "yes")
            normalised = 1.0f;
        else if (word == "off" || word == "false" || word == "0" || word == "no")
            normalised = 0.0f;
        else
        {
            error = toString (id) + ": \"" + text + "\" is not on or off";
            return false;
        }

        return true;
    }

    if (spec.kind == params::Kind::choice)
    {
        juce::StringArray labels;

        for (int i = 0; i < spec.numLabels; ++i)
            labels.add (toString (spec.labels[(size_t) i]));

        int choice = -1;

        for (int i = 0; i < labels.size(); ++i)
            if (compact (labels[i]) == compact (trimmed))
                choice = i;

        // The index is tried only when no label matched, so a label made of digits takes
        // precedence over the position of that number.
        if (choice < 0 && isNumber && trimmed.containsOnly ("0123456789"))
            choice = trimmed.getIntValue();

        if (choice < 0 || choice >= spec.numLabels)
        {
            error = toString (id) + ": \"" + text + "\" is not one of " + labels.joinIntoString (", ")
                    + " (or an index 0 to " + juce::String (spec.numLabels - 1) + ")";
            return false;
        }

        // Choices are spread evenly over 0 to 1: index 2 of four labels gives 2 / 3. With a single
        // label the divisor would be 0, so the value is set directly.
        normalised = spec.numLabels > 1 ? (float) choice / (float) (spec.numLabels - 1) : 0.0f;
        return true;
    }

    if (! isNumber)
    {
        error = toString (id) + ": \"" + text + "\" is not a number (range " + formatRange (spec) + ")";
        return false;
    }

    const double value = trimmed.getDoubleValue();

    // NaN would pass both range comparisons, as comparing with it gives false, so finiteness is
    // tested separately.
    if (! std::isfinite (value) || value < spec.range.minimum || value > spec.range.maximum)
    {
        error = toString (id) + ": " + trimmed + " is outside its range " + formatRange (spec);
        return false;
    }

    // The position within the range, in a straight line: in a range of -12 to 12 the value 6 gives
    // 18 / 24 = 0.75.
    normalised = (float) ((value - spec.range.minimum) / (spec.range.maximum - spec.range.minimum));
    return true;
}

bool setParameter (juce::AudioPluginInstance& plugin, std::string_view id, const juce::String& text, juce::String& error)
{
    float normalised = 0.0f;

    // The text is checked before the plug-in is touched, so a refused value changes nothing.
    if (! normalisedValueFor (id, text, normalised, error))
        return false;

    auto* parameter = findParameter (plugin, id);

    if (parameter == nullptr)
    {
        error = "the loaded plug-in has no parameter " + toString (id);
        return false;
    }

    parameter->setValueNotifyingHost (normalised);
    return true;
}

juce::StringArray nearMatches (const juce::String& unknownId, int maxResults)
{
    std::vector<std::pair<int, juce::String>> scored;

    for (const auto& spec : params::parameters)
    {
        const auto id = toString (spec.id);
        int score = editDistance (unknownId, id);

        // If one text contains the other, the score is at most 1 however much their lengths
        // differ. "pitch" against "cassPitch" would otherwise cost 4 edits.
        if (id.containsIgnoreCase (unknownId) || unknownId.containsIgnoreCase (id))
            score = std::min (score, 1);

        scored.emplace_back (score, id);
    }

    // A stable sort keeps ids with equal scores in table order, so the suggestions come out the
    // same on each run.
    std::stable_sort (scored.begin(), scored.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    juce::StringArray result;

    // The cut-off grows with the typed text: at least 3 edits are allowed, or half its length if
    // that is more, so 10 characters allow 5.
    for (const auto& [score, id] : scored)
        if (result.size() < maxResults && score <= std::max (3, unknownId.length() / 2))
            result.add (id);

    return result;
}

// Accepts a label of the tape mode parameter, compared loosely, or an index counted from 0. Labels
// come first, and -1 stands for text that names no machine.
int machineIndexFor (const juce::String& text)
{
    const auto& spec = params::parameters[(size_t) params::tapeModeIndex];
    const auto wanted = compact (text);

    for (int i = 0; i < spec.numLabels; ++i)
        if (compact (toString (spec.labels[(size_t) i])) == wanted)
            return i;

    if (text.trim().containsOnly ("0123456789") && text.trim().isNotEmpty())
    {
        const int index = text.trim().getIntValue();
        return index >= 0 && index < spec.numLabels ? index : -1;
    }

    return -1;
}

juce::String unitsFor (std::string_view id)
{
    const int index = params::indexOf (id);

    // Switches, choices and unknown ids have no unit, and formatRange() then leaves the suffix
    // out.
    if (index < 0 || params::parameters[(size_t) index].kind != params::Kind::floating)
        return {};

    switch (params::parameters[(size_t) index].control)
    {
        case params::Control::inputTrim:
        case params::Control::outputTrim:
        case params::Control::hfTrim:
            return "dB";
        case params::Control::pitch:
            return "semitones";
        // The remaining floating controls are given in percent. A new control with another unit
        // needs its own case above.
        default:
            return "%";
    }
}

bool applySerial (juce::AudioPluginInstance& plugin, juce::int64 serial, juce::String& error)
{
    HostedState state;

    if (! readHostedState (plugin, state, error))
        return false;

    // Stored as decimal text, the form that readSerial() parses again.
    state.own->setAttribute (serialAttribute, juce::String (serial));
    writeHostedState (plugin, state);

    // setStateInformation() returns nothing, so the state is fetched once more to learn whether
    // the serial was taken.
    juce::int64 taken = 0;

    if (! readSerial (plugin, taken, error))
        return false;

    if (taken != serial)
    {
        error = "the plug-in did not take serial " + juce::String (serial);
        return false;
    }

    return true;
}

bool loadState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& stateBlock, juce::String& error)
{
    // The current state is read for its wrapper. The plug-in's bytes inside are replaced as a
    // whole, with no trailer carried over from them.
    HostedState state;

    if (! readHostedState (plugin, state, error))
        return false;

    // The bytes go to the plug-in as a host hands back what it stored, trailer or none.
    state.component->deleteAllTextElements();
    state.component->addTextElement (stateBlock.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*state.wrapper, block);
    plugin.setStateInformation (block.getData(), (int) block.getSize());
    return true;
}

bool saveState (juce::AudioPluginInstance& plugin, juce::MemoryBlock& stateBlock, juce::String& error)
{
    HostedState state;

    if (! readHostedState (plugin, state, error))
        return false;

    // These are the decoded bytes with the trailer included, the form that loadState() takes.
    stateBlock = state.ownBlock;
    return true;
}

bool readSerial (juce::AudioPluginInstance& plugin, juce::int64& serial, juce::String& error)
{
    HostedState state;

    if (! readHostedState (plugin, state, error))
        return false;

    // A missing attribute reads as an empty string, which the strict parser refuses, so it ends in
    // the same message as malformed text. serial is left untouched in both cases.
    const auto stored = parseSerialDecimal (state.own->getStringAttribute (serialAttribute).toStdString());

    if (! stored.has_value())
    {
        error = "the plug-in's session state carries no unit serial";
        return false;
    }

    serial = *stored;
    return true;
}

} // namespace orvel::host
