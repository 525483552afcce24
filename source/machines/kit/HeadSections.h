#pragma once

#include "machines/kit/Filters.h"
#include "machines/kit/TableCrossfade.h"

#include <algorithm>

// Coefficient settings that several reel machines make alike on their paired filter sections,
// each machine with its own numbers.
namespace orvel::kit
{

/** The head's losses: the gap's low-pass at the cut-off with its resonance (a bell 3 dB up at
    0.85 of it), the age low-pass falling from `ageTopHz` by `ageSpanHz` per unit of age but
    never below `ageFloorHz`, and the HF trim shelf at `trimCornerHz` (held below Nyquist). */
struct HeadLosses
{
    double ageFloorHz, ageTopHz, ageSpanHz, trimCornerHz;
};

template <typename Sections>
void setHeadLosses (Sections& sections, int channel, double hfCut, double age, double hfTrimDb, const HeadLosses& losses, double fs) noexcept
{
    sections.hfLowPass.setLowPass (channel, hfCut, kQ0707);
    sections.resonance.setBell (channel, 0.85 * hfCut, 3.0, 1.0);
    sections.ageLowPass.setLowPass (channel, std::max (losses.ageFloorHz, losses.ageTopHz - losses.ageSpanHz * age), 2.0);
    sections.hfTrim.setHighShelf (channel, std::min (losses.trimCornerHz, 0.49 * fs), hfTrimDb, 2.0);
}

/** Where a machine keeps one playback curve in its speed table, and the tolerance a tenth of
    which moves that curve's low shelf. */
struct PlaybackCurve
{
    size_t emphasisGainDb, emphasisFrequency, lowShelfGainDb, lowShelfFrequency, lowShelfOffset;
};

/** A machine's two playback curves, NAB and the other one. The de-emphasis follows the selected
    speed at once and meets the emphasis less `nabDeEmphasisTrimDb` (NAB) or plus
    `otherDeEmphasisTrimDb` (the other curve). */
struct PlaybackCurves
{
    PlaybackCurve nab, other;
    double nabDeEmphasisTrimDb, otherDeEmphasisTrimDb;
};

/** Sets one channel's pre-emphasis, de-emphasis and playback low shelf at the curve glide's
    position, from the gliding speed table, the selected speed's table and the channel's
    tolerances. */
template <typename Sections, typename Table, typename SelectedTable, typename Tolerances>
void setPlaybackCurves (Sections& sections, int channel, const CurveGlide& curve, const PlaybackCurves& curves, const Table& table,
                        const SelectedTable& selected, const Tolerances& t) noexcept
{
    const auto& a = curves.nab;
    const auto& b = curves.other;

    const double emphasisFrequency = curve.blend (table[a.emphasisFrequency], table[b.emphasisFrequency]);
    sections.preEmphasis.setHighShelf (channel, emphasisFrequency, curve.blend (table[a.emphasisGainDb], table[b.emphasisGainDb]), 2.0);
    sections.deEmphasis.setHighShelf (channel, emphasisFrequency,
                                      curve.blend (-selected[a.emphasisGainDb] - curves.nabDeEmphasisTrimDb, curves.otherDeEmphasisTrimDb - selected[b.emphasisGainDb]),
                                      2.0);
    sections.playbackLowShelf.setLowShelf (channel, curve.blend (table[a.lowShelfFrequency], table[b.lowShelfFrequency]),
                                           curve.blend (table[a.lowShelfGainDb] + 0.1 * t[a.lowShelfOffset], table[b.lowShelfGainDb] + 0.1 * t[b.lowShelfOffset]),
                                           2.0);
}

} // namespace orvel::kit
