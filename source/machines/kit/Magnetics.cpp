#include "machines/kit/Magnetics.h"

// The glides between qualities: rare, so they live here, out of the stages' inlined sample path.
namespace orvel::kit
{

double AsymmetricSaturator::processChangingQuality (double x, int quality) noexcept
{
    if (fade.changesTo (quality))
    {
        outgoingState = state;

        // The plain curve keeps no history: the anti-aliased one starts from this input.
        if (fade.outgoing <= eco)
            state = { x, antiderivative (x, x >= 0.0 ? kPos : kNeg), x };
    }

    const double y = compute (state, x, quality);
    return fade.isGliding() ? fade.blend (compute (outgoingState, x, fade.outgoing), y) : y;
}

double HysteresisStage::processChangingQuality (double h, double blend, int quality) noexcept
{
    if (fade.changesTo (quality))
        outgoingState = state;

    const double y = compute (state, h, blend, quality);
    return fade.isGliding() ? fade.blend (compute (outgoingState, h, blend, fade.outgoing), y) : y;
}

} // namespace orvel::kit
