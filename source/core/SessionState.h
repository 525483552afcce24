#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

/** The block a host stores for an instance: the framework's XML-in-binary wrapper around the
    parameter tree, with the unit's serial on the root element.

    Offset 0: magic "VC2!" (0x21324356, little-endian); offset 4: length of the XML text,
    little-endian; offset 8: the XML text on one line after the XML declaration; then a zero byte.
    Root "OrvelState"; after the tree's own attributes come OrvelVersion="1.0", OrvelSerial (signed
    decimal) and OrvelTolEngineVer="1". Tolerances are never stored: the serial redraws them.

    Format history: 1.0, the first.
*/
namespace orvel::session
{

inline constexpr uint32_t blockMagic = 0x21324356;
inline constexpr int headerBytes = 8;

inline constexpr const char* stateType = "OrvelState";
inline constexpr const char* versionAttribute = "OrvelVersion";
inline constexpr const char* serialAttribute = "OrvelSerial";
inline constexpr const char* toleranceVersionAttribute = "OrvelTolEngineVer";
inline constexpr const char* formatVersion = "1.0";
/** Each parameter's child, as the framework's parameter tree writes it: <PARAM id="…" value="…"/>. */
inline constexpr const char* parameterType = "PARAM";
inline constexpr const char* parameterIdAttribute = "id";
inline constexpr const char* parameterValueAttribute = "value";

/** Deepest element nesting a restored block may have. Our own blocks nest two deep; the XML
    parser and the value tree both recurse once per level, so a hostile block nested thousands
    deep would otherwise run the host's stack out. */
inline constexpr int maximumNesting = 64;

/** Longest XML text a restored block may have. Ours are a few KiB; a text of many MiB is not a
    session of this plug-in, and parsing it would cost the host memory and time for nothing. */
inline constexpr size_t maximumTextBytes = 1 << 20;

/** True when the text is XML the framework's parser will read to the end without recursing
    deeper than maximumDepth elements.

    The check walks the text as that parser does (declaration, comments, elements, quoted
    attribute values, CDATA, character data) and counts open elements. It refuses whatever could
    make the parser's nesting differ from its own count or keep the parser from finishing: a
    document type declaration (its entities can expand into markup), any entity other than the
    five predefined ones and numeric character references, markup inside a tag other than
    attributes, a processing instruction inside the root element (followed by character data it
    sends the parser round in a loop), unterminated constructs, zero bytes and text that is not
    UTF-8. None of those appear in a block this plug-in writes. Text after the root element is
    ignored, as the parser ignores it. */
bool isWithinParserLimits (std::string_view text, int maximumDepth = maximumNesting) noexcept;

/** The XML of a stored block, or nullptr when the block is refused: 8 bytes or fewer, no magic,
    a length field that is not positive, a text longer than maximumTextBytes, XML nested too deep,
    not readable or giving an element the same attribute twice. The text is read
    from offset 8, at most the length field's count and at most the bytes present, and ends at the
    first zero byte. Never reads outside [data, data + sizeInBytes). */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

/** Writes the block for a copy of the parameter tree: the three root attributes are set on the
    copy, after any attributes it already has, and the root is named "OrvelState" whatever type
    the tree has. */
void writeStateBlock (juce::ValueTree stateCopy, int64_t serial, juce::MemoryBlock& destData);

/** The serial stored on a restored tree's root; nothing when the attribute is absent or is not
    an exact signed 64-bit decimal number. */
std::optional<int64_t> storedSerial (const juce::ValueTree& state);

/** A block's size for the saved and loaded events: whole KiB, at most 32767. */
int sizeInKiB (size_t bytes) noexcept;

} // namespace orvel::session
