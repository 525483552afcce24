#pragma once

#include <algorithm>
#include <array>

namespace orvel::kit
{

/** Glides a machine's table of constants to a new table over 30 ms after a switch (speed, tape
    type, curve), so a switch never clicks. */
template <size_t numValues>
struct TableCrossfade
{
    using Table = std::array<double, numValues>;

    void prepare (double sampleRate) noexcept { step = (float) (1.0 / std::max (1.0, 0.03 * sampleRate)); }

    /** Starts at `table` with nothing to fade from. */
    void set (const Table& table) noexcept
    {
        current = old = table;
        position = 1.0f;
    }

    /** The values in use now become the old table and the glide starts from them. */
    void switchTo (const Table& table) noexcept
    {
        // Mid-glide the values in use are a blend, not the loaded table: starting from the
        // loaded one would jump.
        for (size_t i = 0; i < numValues; ++i)
            old[i] = (*this)[i];

        current = table;
        position = 0.0f;
    }

    /** Whether the glide is over, so advancing changes nothing. */
    bool isSteady() const noexcept { return position >= 1.0f; }

    /** Once per sample, before the values are used. */
    void advance() noexcept { position = std::min (1.0f, position + step); }

    double operator[] (size_t index) const noexcept
    {
        const double t = position;
        return (1.0 - t) * old[index] + t * current[index];
    }

    Table current {}, old {};
    float position = 1.0f;
    float step = 1.0f;
};

/** Selects one of a two-speed machine's tables: the index is held to 0..1, an unchanged index
    does nothing, a new one starts the glide from the values in use. Returns whether it switched. */
template <size_t numValues>
bool switchSpeed (int index, int& speedIndex, TableCrossfade<numValues>& table,
                  const std::array<std::array<double, numValues>, 2>& tables) noexcept
{
    index = std::clamp (index, 0, 1);

    if (index == speedIndex)
        return false;

    speedIndex = index;
    table.switchTo (tables[(size_t) index]);
    return true;
}

/** The glide between two playback curves: a single-precision position moving toward 0 or 1 by
    the table cross-fade's step per sample, without passing it. */
struct CurveGlide
{
    /** Once per sample; returns whether the glide is still under way after this step. */
    bool advance (int curveIndex, float step) noexcept
    {
        const float end = target (curveIndex);
        position = position < end ? std::min (end, position + step) : std::max (end, position - step);
        return position != end;
    }

    /** Whether the position rests at the curve's end, so advancing changes nothing. */
    bool restsAt (int curveIndex) const noexcept { return position == target (curveIndex); }

    /** (1 - w) a + w b. */
    double blend (double first, double second) const noexcept
    {
        const double w = position;
        return (1.0 - w) * first + w * second;
    }

    float position = 0.0f;

private:
    static float target (int curveIndex) noexcept { return curveIndex > 0 ? 1.0f : 0.0f; }
};

} // namespace orvel::kit
