#pragma once

#include "machines/Latency.h"
#include "machines/kit/Chunks.h"
#include "machines/kit/DoublePair.h"
#include "machines/kit/Elementary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <utility>

namespace orvel::kit
{

inline constexpr double pi = 3.141592653589793;
inline constexpr double twoPi = 6.283185307179586;

/** k for a 0.707 quality, written as 1/0.707 (not sqrt 2) so every machine shares one value. */
inline constexpr double kQ0707 = 1.4144271570014144;

/** 10^(dB/20) written as an exponential, the one form every gain takes: in double for the
    machines' arithmetic, dbToGain<float> for the ramps that settings glide through. The
    argument never picks the type, so a float level still gives the double gain. */
template <typename Value = double>
inline Value dbToGain (std::enable_if_t<true, Value> dB) noexcept
{
    return std::exp (dB * Value (0.11512925464970228));
}

/** A rate of 0 or below means the default rate. */
inline double usableRate (double sampleRate) noexcept { return sampleRate > 0.0 ? sampleRate : referenceSampleRate; }

/** The design of one state-variable filter section (trapezoidal integrators), in any of five
    responses: the rate, the response and the coefficients they give. */
struct SvfDesign
{
    enum Type
    {
        lowPass = 0,
        bandReject = 1,
        bell = 3,
        lowShelf = 4,
        highShelf = 5
    };

    /** Stores the rate. */
    void prepare (double sampleRate) noexcept
    {
        fs = usableRate (sampleRate);
        recipe = {};
    }

    void setLowPass (double cutoff, double k) noexcept
    {
        if (keeps ({ lowPass, cutoff, 0.0, k }))
            return;

        type = lowPass;
        setIntegrators (cornerTan (cutoff), k);
        m0 = 0.0;
        m1 = 0.0;
        m2 = 1.0;
    }

    /** Input minus k times the band output, with k for a 0.707 quality. */
    void setBandReject (double cutoff) noexcept
    {
        if (keeps ({ bandReject, cutoff, 0.0, 0.0 }))
            return;

        type = bandReject;
        setIntegrators (cornerTan (cutoff), kQ0707);
        m0 = 1.0;
        m1 = -kQ0707;
        m2 = 0.0;
    }

    void setBell (double cutoff, double gainDb, double q) noexcept
    {
        if (keeps ({ bell, cutoff, gainDb, q }))
            return;

        type = bell;
        const double a = shelfAmplitude (gainDb);
        const double k = 1.0 / (std::clamp (q, 0.1, 18.0) * a);
        setIntegrators (cornerTan (cutoff), k);
        m0 = 1.0;
        m1 = k * (a * a - 1.0);
        m2 = 0.0;
    }

    /** Gain A^2 (the stated dB) at DC, 1 at high frequencies. */
    void setLowShelf (double cutoff, double gainDb, double k) noexcept
    {
        if (! keeps ({ lowShelf, cutoff, gainDb, k }))
            applyLowShelf (cornerTan (cutoff), gainDb, k);
    }

    /** Gain 1 at DC, A^2 (the stated dB) at high frequencies. */
    void setHighShelf (double cutoff, double gainDb, double k) noexcept
    {
        if (! keeps ({ highShelf, cutoff, gainDb, k }))
            applyHighShelf (cornerTan (cutoff), gainDb, k);
    }

    /** The low shelf from cornerTan (cutoff) taken once: a shelf whose corner stays put while its
        gain moves every sample saves the tangent. */
    void setLowShelfAtTan (double tanOfCorner, double gainDb, double k) noexcept
    {
        if (! keeps ({ lowShelf + atTan, tanOfCorner, gainDb, k }))
            applyLowShelf (tanOfCorner, gainDb, k);
    }

    /** The high shelf from cornerTan (cutoff) taken once. */
    void setHighShelfAtTan (double tanOfCorner, double gainDb, double k) noexcept
    {
        if (! keeps ({ highShelf + atTan, tanOfCorner, gainDb, k }))
            applyHighShelf (tanOfCorner, gainDb, k);
    }

    /** tan (pi fc / fs) of the cutoff held inside [10 Hz, 0.49 fs]: the prewarped corner. */
    double cornerTan (double cutoff) const noexcept { return std::tan (pi * clampCutoff (cutoff) / fs); }

    /** The cutoff held inside [10 Hz, 0.49 fs]. */
    double clampCutoff (double cutoff) const noexcept
    {
        if (cutoff > 0.49 * fs)
            return 0.49 * fs;

        return cutoff < 10.0 ? 10.0 : cutoff;
    }

    /** One sample through a section of these coefficients whose integrator states are ic1 and
        ic2; for one channel (double) or two side by side (DoublePair). */
    template <typename Value>
    ORVEL_INLINE_STEP static Value step (Value x, Value& ic1, Value& ic2, Value a1, Value a2, Value a3, Value m0, Value m1, Value m2) noexcept
    {
        const Value t0 = x - ic2;
        const Value t1 = a1 * ic1 + a2 * t0;       // band output
        const Value t2 = ic2 + a2 * ic1 + a3 * t0; // low output
        ic1 = 2.0 * t1 - ic1;
        ic2 = 2.0 * t2 - ic2;
        return m0 * x + m1 * t1 + m2 * t2;
    }

    // parameters
    double fs = referenceSampleRate;
    int type = lowPass;

    // coefficients
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double m0 = 0.0, m1 = 0.0, m2 = 1.0;

private:
    /** What the coefficients were last worked out from: a setter and its arguments. Most
        refreshes repeat the last one, and the tangent and exponentials are a refresh's cost. */
    struct Recipe
    {
        int setter = -1;
        double corner = 0.0, gainDb = 0.0, shape = 0.0;
    };

    static constexpr int atTan = 8; // a shelf setter given the corner's tangent

    /** True when the recipe is the last one, whose coefficients are still in place; otherwise
        notes it for the setter about to work them out. */
    bool keeps (const Recipe& next) noexcept
    {
        if (next.setter == recipe.setter && next.corner == recipe.corner && next.gainDb == recipe.gainDb && next.shape == recipe.shape)
            return true;

        recipe = next;
        return false;
    }

    void applyLowShelf (double tanOfCorner, double gainDb, double k) noexcept
    {
        type = lowShelf;
        const double a = shelfAmplitude (gainDb);
        setIntegrators (tanOfCorner * std::sqrt (a), k);
        m0 = 1.0;
        m1 = k * (a - 1.0);
        m2 = a * a - 1.0;
    }

    void applyHighShelf (double tanOfCorner, double gainDb, double k) noexcept
    {
        type = highShelf;
        const double a = shelfAmplitude (gainDb);
        setIntegrators (tanOfCorner / std::sqrt (a), k);
        m0 = a * a;
        m1 = k * (1.0 - a) * a;
        m2 = 1.0 - a * a;
    }

    static double shelfAmplitude (double gainDb) noexcept { return std::exp (gainDb * 0.057564627324851146); }

    void setIntegrators (double g, double k) noexcept
    {
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    Recipe recipe;
};

/** One state-variable filter section: a design and its two integrator states. */
struct SvfSection : SvfDesign
{
    /** Stores the rate; states are left to reset(). */
    void prepare (double sampleRate) noexcept { SvfDesign::prepare (sampleRate); }
    void reset() noexcept { ic1 = ic2 = 0.0; }

    double process (double x) noexcept { return step (x, ic1, ic2, a1, a2, a3, m0, m1, m2); }

    // state
    double ic1 = 0.0, ic2 = 0.0;
};

/** The same section in both channels of a machine that runs them in lock step, each channel with
    its own design and states, stored side by side so that both take each step together. */
struct SvfSectionPair
{
    /** Stores the rate in both designs; states are left to reset(). */
    void prepare (double sampleRate) noexcept
    {
        for (auto& d : design)
            d.prepare (sampleRate);
    }

    void reset() noexcept { ic1 = ic2 = {}; }

    void setLowPass (int c, double cutoff, double k) noexcept
    {
        design[(size_t) c].setLowPass (cutoff, k);
        adopt (c);
    }

    void setBandReject (int c, double cutoff) noexcept
    {
        design[(size_t) c].setBandReject (cutoff);
        adopt (c);
    }

    void setBell (int c, double cutoff, double gainDb, double q) noexcept
    {
        design[(size_t) c].setBell (cutoff, gainDb, q);
        adopt (c);
    }

    void setLowShelf (int c, double cutoff, double gainDb, double k) noexcept
    {
        design[(size_t) c].setLowShelf (cutoff, gainDb, k);
        adopt (c);
    }

    void setHighShelf (int c, double cutoff, double gainDb, double k) noexcept
    {
        design[(size_t) c].setHighShelf (cutoff, gainDb, k);
        adopt (c);
    }

    void setLowShelfAtTan (int c, double tanOfCorner, double gainDb, double k) noexcept
    {
        design[(size_t) c].setLowShelfAtTan (tanOfCorner, gainDb, k);
        adopt (c);
    }

    void setHighShelfAtTan (int c, double tanOfCorner, double gainDb, double k) noexcept
    {
        design[(size_t) c].setHighShelfAtTan (tanOfCorner, gainDb, k);
        adopt (c);
    }

    /** One sample of channel c alone. */
    double process (int c, double x) noexcept
    {
        const auto i = (size_t) c;
        return SvfDesign::step (x, ic1[i], ic2[i], a1[i], a2[i], a3[i], m0[i], m1[i], m2[i]);
    }

    /** One sample of both channels. */
    DoublePair process (DoublePair x) noexcept
    {
        auto s1 = DoublePair::load (ic1.data()), s2 = DoublePair::load (ic2.data());
        const auto y = SvfDesign::step (x, s1, s2, DoublePair::load (a1.data()), DoublePair::load (a2.data()), DoublePair::load (a3.data()),
                                        DoublePair::load (m0.data()), DoublePair::load (m1.data()), DoublePair::load (m2.data()));
        s1.store (ic1.data());
        s2.store (ic2.data());
        return y;
    }

    /** One sample of the channels a lock-step pass runs (see Lanes). */
    template <typename Lanes>
    typename Lanes::Values process (typename Lanes::Values x) noexcept
    {
        if constexpr (Lanes::stereo)
            return process (x);
        else
            return process (Lanes::first, x);
    }

    /** The section as a run of samples uses it (see Lanes): the channels' coefficients and
        states held in registers, taken by `start` and put back by `finish`. */
    template <typename Lanes>
    struct Running
    {
        using Value = typename Lanes::Values;

        ORVEL_INLINE_STEP Value process (Value x) noexcept { return SvfDesign::step (x, s1, s2, a1, a2, a3, m0, m1, m2); }

        Value s1, s2, a1, a2, a3, m0, m1, m2;
    };

    template <typename Lanes>
    Running<Lanes> start() const noexcept
    {
        if constexpr (Lanes::stereo)
        {
            const auto at = [] (const std::array<double, 2>& values) { return DoublePair::load (values.data()); };
            return { at (ic1), at (ic2), at (a1), at (a2), at (a3), at (m0), at (m1), at (m2) };
        }
        else
        {
            constexpr auto i = (size_t) Lanes::first;
            return { ic1[i], ic2[i], a1[i], a2[i], a3[i], m0[i], m1[i], m2[i] };
        }
    }

    template <typename Lanes>
    void finish (const Running<Lanes>& running) noexcept
    {
        if constexpr (Lanes::stereo)
        {
            running.s1.store (ic1.data());
            running.s2.store (ic2.data());
        }
        else
        {
            ic1[(size_t) Lanes::first] = running.s1;
            ic2[(size_t) Lanes::first] = running.s2;
        }
    }

    std::array<SvfDesign, 2> design;

    // each channel's coefficients and states, side by side
    alignas (16) std::array<double, 2> a1 {}, a2 {}, a3 {}, m0 {}, m1 {}, m2 {};
    alignas (16) std::array<double, 2> ic1 {}, ic2 {};

private:
    void adopt (int c) noexcept
    {
        const auto i = (size_t) c;
        const auto& d = design[i];
        a1[i] = d.a1;
        a2[i] = d.a2;
        a3[i] = d.a3;
        m0[i] = d.m0;
        m1[i] = d.m1;
        m2[i] = d.m2;
    }
};

namespace detail
{
    template <typename Lanes, size_t... i, typename... Pairs>
    void processSections (ChannelChunks& x, int length, std::index_sequence<i...>, Pairs&... sections) noexcept
    {
        std::array<SvfSectionPair::Running<Lanes>, sizeof...(Pairs)> running { sections.template start<Lanes>()... };

        for (int j = 0; j < length; ++j)
        {
            auto value = gatherAt<Lanes> (x, j);
            ((value = running[i].process (value)), ...);
            scatterAt<Lanes> (value, x, j);
        }

        (sections.finish (running[i]), ...);
    }
} // namespace detail

/** The first `length` samples of a chunk through `sections` in order, in place, for the channels
    of a lock-step pass: each sample passes every section before the next starts, so the
    sections' recurrences overlap while their states stay in registers. */
template <typename Lanes, typename... Pairs>
void processSections (ChannelChunks& x, int length, Pairs&... sections) noexcept
{
    detail::processSections<Lanes> (x, length, std::index_sequence_for<Pairs...> {}, sections...);
}

/** First-order DC blocker at 20 Hz. */
struct DcBlocker
{
    void prepare (double sampleRate) noexcept { r = std::clamp (1.0 - 125.66370614359172 / usableRate (sampleRate), 0.9, 0.9999); }
    void reset() noexcept { x1 = y1 = 0.0; }

    double process (double x) noexcept
    {
        const double y = x - x1 + r * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    double x1 = 0.0, y1 = 0.0, r = 0.9971;
};

/** Peak follower with separate attack and release coefficients. */
struct DriveFollower
{
    void prepare (double sampleRate, double attackSeconds, double releaseSeconds) noexcept
    {
        const double fs = usableRate (sampleRate);
        attack = 1.0 - std::exp (-1.0 / (fs * attackSeconds));
        release = 1.0 - std::exp (-1.0 / (fs * releaseSeconds));
    }

    void reset() noexcept { env = 0.0; }

    double process (double y) noexcept
    {
        const double level = std::abs (y);
        env += (level - env) * (level > env ? attack : release);
        return env;
    }

    double env = 0.0, attack = 0.0, release = 0.0;
};

/** A one-pole smoother y += (x - y) c. */
struct OnePole
{
    /** c = 1 - e^(-2 pi f / fs). */
    static double coefficient (double frequency, double sampleRate) noexcept
    {
        return 1.0 - std::exp (-twoPi * frequency / usableRate (sampleRate));
    }

    double process (double x, double c) noexcept { return state += (x - state) * c; }
    void reset() noexcept { state = 0.0; }

    double state = 0.0;
};

} // namespace orvel::kit
