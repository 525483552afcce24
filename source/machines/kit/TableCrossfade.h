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

} // namespace orvel::kit
