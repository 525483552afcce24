#include "core/PluginEntry.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

// The VST3 plug-in's entry point: the factory a host asks for its instances.
//
// The framework's wrapper leaves the output buses' silence flags as the host set them, so a host
// that flags the outputs silent before a block is told tape hiss is silence; and it copies a
// block into buffers of the size the host promised as its largest, past their end when a host
// breaks that promise. The wrapper lets a processor hand out an IAudioProcessor of its own; this
// one passes every call to the wrapper's, in slices no longer than the promised size, and then
// flags exactly the output channels that are silent. The framework's factory is wrapped (its
// entry point is compiled under another name) only to give each new processor the wrapper's own
// IAudioProcessor to pass to.

// This target compiles the framework's entry point as juceGetPluginFactory; the real one is here.
#undef GetPluginFactory

namespace
{
using namespace Steinberg;

using orvel::entry::lastMadeProcessor;

class OrvelFactory;
OrvelFactory* factory = nullptr; // the one a host holds, while it holds one

// The component's IAudioProcessor as hosts see it: the framework's, behind the two guards above.
class GuardedAudioProcessor final : public Vst::IAudioProcessor, public juce::VST3ClientExtensions
{
public:
    // `wrapped` is the component's own interface; the component owns the processor that owns this,
    // so the pointer outlives every call and is not counted.
    explicit GuardedAudioProcessor (Vst::IAudioProcessor& wrapped) noexcept
        : inner (wrapped)
    {
    }

    // Asked by the wrapper whenever a host asks the component for an IAudioProcessor.
    int32_t queryIAudioProcessor (const TUID interfaceId, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (interfaceId, Vst::IAudioProcessor::iid))
        {
            addRef();
            *obj = static_cast<Vst::IAudioProcessor*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // Identity and lifetime are the component's.
    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** obj) override { return inner.queryInterface (interfaceId, obj); }
    uint32 PLUGIN_API addRef() override { return inner.addRef(); }
    uint32 PLUGIN_API release() override { return inner.release(); }

    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs, int32 numOuts) override
    {
        return inner.setBusArrangements (inputs, numIns, outputs, numOuts);
    }

    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return inner.getBusArrangement (dir, index, arr);
    }

    tresult PLUGIN_API canProcessSampleSize (int32 symbolicSampleSize) override { return inner.canProcessSampleSize (symbolicSampleSize); }
    uint32 PLUGIN_API getLatencySamples() override { return inner.getLatencySamples(); }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
    {
        const auto result = inner.setupProcessing (setup);

        if (result == kResultOk)
            largestBlock.store (setup.maxSamplesPerBlock);

        return result;
    }

    tresult PLUGIN_API setProcessing (TBool state) override { return inner.setProcessing (state); }
    uint32 PLUGIN_API getTailSamples() override { return inner.getTailSamples(); }

    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        const auto largest = largestBlock.load();
        const auto result = largest > 0 && data.numSamples > largest ? processInSlices (data, largest) : inner.process (data);
        flagSilentOutputs (data);
        return result;
    }

private:
    // Room for the buses and channels a slice can re-point without allocating; Orvel has one
    // stereo bus each way, and a layout beyond this is passed on whole, as before.
    static constexpr int32 maximumBuses = 4, maximumChannels = 8;

    struct SliceBuses
    {
        std::array<Vst::AudioBusBuffers, maximumBuses> buses {};
        std::array<std::array<void*, maximumChannels>, maximumBuses> channels {};

        // False when the layout does not fit.
        bool point (const Vst::AudioBusBuffers* source, int32 numBuses, int32 offset, bool doubles) noexcept
        {
            if (numBuses > maximumBuses)
                return false;

            for (int32 b = 0; b < numBuses; ++b)
            {
                buses[(size_t) b] = source[b];
                void** sourceChannels = doubles ? reinterpret_cast<void**> (source[b].channelBuffers64)
                                                : reinterpret_cast<void**> (source[b].channelBuffers32);

                if (sourceChannels == nullptr)
                    continue;

                if (source[b].numChannels > maximumChannels)
                    return false;

                for (int32 c = 0; c < source[b].numChannels; ++c)
                {
                    auto* start = static_cast<char*> (sourceChannels[c]);
                    channels[(size_t) b][(size_t) c] = start == nullptr ? nullptr : start + (size_t) offset * (doubles ? sizeof (double) : sizeof (float));
                }

                if (doubles)
                    buses[(size_t) b].channelBuffers64 = reinterpret_cast<Vst::Sample64**> (channels[(size_t) b].data());
                else
                    buses[(size_t) b].channelBuffers32 = reinterpret_cast<Vst::Sample32**> (channels[(size_t) b].data());
            }

            return true;
        }
    };

    // A block longer than the host promised, as consecutive blocks of at most that size. The
    // parameter changes and events go with the first slice.
    tresult processInSlices (Vst::ProcessData& data, int32 largest) noexcept
    {
        const bool doubles = data.symbolicSampleSize == Vst::kSample64;
        SliceBuses inputs, outputs;
        auto slice = data;
        tresult result = kResultOk;

        for (int32 start = 0; start < data.numSamples && result == kResultOk; start += largest)
        {
            if (! inputs.point (data.inputs, data.numInputs, start, doubles) || ! outputs.point (data.outputs, data.numOutputs, start, doubles))
                return inner.process (data);

            slice.numSamples = std::min (largest, data.numSamples - start);
            slice.inputs = data.inputs != nullptr ? inputs.buses.data() : nullptr;
            slice.outputs = data.outputs != nullptr ? outputs.buses.data() : nullptr;
            slice.inputParameterChanges = start == 0 ? data.inputParameterChanges : nullptr;
            slice.inputEvents = start == 0 ? data.inputEvents : nullptr;
            result = inner.process (slice);
        }

        return result;
    }

    template <typename Sample>
    static bool isSilent (const Sample* samples, int32 numSamples) noexcept
    {
        if (samples == nullptr)
            return false;

        for (int32 i = 0; i < numSamples; ++i)
            if (samples[i] != 0)
                return false;

        return true;
    }

    static void flagSilentOutputs (Vst::ProcessData& data) noexcept
    {
        if (data.outputs == nullptr || data.numSamples <= 0)
            return;

        const bool doubles = data.symbolicSampleSize == Vst::kSample64;

        for (int32 b = 0; b < data.numOutputs; ++b)
        {
            auto& bus = data.outputs[b];
            uint64 flags = 0;

            for (int32 c = 0; c < bus.numChannels && c < 64; ++c)
            {
                const bool silent = doubles ? (bus.channelBuffers64 != nullptr && isSilent (bus.channelBuffers64[c], data.numSamples))
                                            : (bus.channelBuffers32 != nullptr && isSilent (bus.channelBuffers32[c], data.numSamples));
                flags |= silent ? (uint64) 1 << c : 0;
            }

            bus.silenceFlags = flags;
        }
    }

    Vst::IAudioProcessor& inner;
    std::atomic<int32> largestBlock { 0 }; // as the host promised in its last processing setup
};

// The framework's factory, passed through, except that a processor it makes is given its
// GuardedAudioProcessor as soon as its component exists, before any host sees either.
class OrvelFactory final : public IPluginFactory3
{
public:
    explicit OrvelFactory (IPluginFactory3& framework) noexcept
        : inner (framework)
    {
    }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** obj) override
    {
        for (const auto* known : { &IPluginFactory3::iid, &IPluginFactory2::iid, &IPluginFactory::iid, &FUnknown::iid })
        {
            if (FUnknownPrivate::iidEqual (interfaceId, *known))
            {
                addRef();
                *obj = static_cast<IPluginFactory3*> (this);
                return kResultOk;
            }
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        const auto left = --references;

        if (left == 0)
            delete this;

        return left;
    }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return inner.getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return inner.countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return inner.getClassInfo (index, info); }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override { return inner.getClassInfo2 (index, info); }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override { return inner.getClassInfoUnicode (index, info); }
    tresult PLUGIN_API setHostContext (FUnknown* context) override { return inner.setHostContext (context); }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString interfaceId, void** obj) override
    {
        lastMadeProcessor = nullptr;
        const auto result = inner.createInstance (cid, interfaceId, obj);
        auto* processor = std::exchange (lastMadeProcessor, nullptr);

        if (result == kResultOk && processor != nullptr && obj != nullptr && *obj != nullptr)
        {
            // Every interface begins with FUnknown; the processor has no interface of its own yet,
            // so this is the wrapper's.
            Vst::IAudioProcessor* wrapped = nullptr;

            if (static_cast<FUnknown*> (*obj)->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&wrapped)) == kResultOk
                && wrapped != nullptr)
            {
                processor->setVst3Extensions (std::make_unique<GuardedAudioProcessor> (*wrapped));
                wrapped->release();
            }
        }

        return result;
    }

private:
    ~OrvelFactory()
    {
        if (factory == this)
            factory = nullptr;

        inner.release();
    }

    IPluginFactory3& inner;
    std::atomic<uint32> references { 1 };
};
} // namespace

extern "C" IPluginFactory* PLUGIN_API juceGetPluginFactory();

// The entry point a host calls; the framework's own is compiled as juceGetPluginFactory.
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (factory != nullptr)
    {
        factory->addRef();
        return factory;
    }

    auto* framework = juceGetPluginFactory();
    IPluginFactory3* framework3 = nullptr;

    if (framework == nullptr || framework->queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&framework3)) != kResultOk)
        return framework;

    framework->release(); // the reference queryInterface added is the one kept
    factory = new OrvelFactory (*framework3);
    return factory;
}
