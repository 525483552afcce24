#include "host/HostedOrvel.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool); }
namespace
{
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions (visitor);
    return visitor.component;
}
} // namespace

TEST (Probe, Everything)
{
    juce::String error;
    auto plugin = orvel::host::loadPlugin (orvel::host::builtPluginBundle(), 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    auto d = plugin->getPluginDescription();
    std::cout << d.name << "|" << d.descriptiveName << "|" << d.manufacturerName << "|" << d.version << "|" << d.category << "|" << d.isInstrument << "|" << d.numInputChannels << "|" << d.numOutputChannels << std::endl;
    std::cout << "programs " << plugin->getNumPrograms() << " params " << plugin->getParameters().size() << " lat " << plugin->getLatencySamples() << std::endl;
    std::cout << "bypass " << (plugin->getBypassParameter() != nullptr) << " midi " << plugin->acceptsMidi() << plugin->producesMidi() << std::endl;

    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);
    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor (component);
    Steinberg::FUnknownPtr<Steinberg::Vst::IUnitInfo> units (component);
    std::cout << "proc " << (processor != nullptr) << " units " << (units != nullptr) << std::endl;

    for (double rate : { 48000.0, 96000.0, 44100.0 })
    {
        plugin->prepareToPlay (rate, 512);
        std::cout << rate << " hosted " << plugin->getLatencySamples() << " direct " << processor->getLatencySamples() << " tail " << plugin->getTailLengthSeconds() << std::endl;
        for (int k = 0; k < 20; ++k) { while (juce::dispatchNextMessageOnSystemQueue (true)) {} juce::Thread::sleep (10); if (k == 0) std::cout << "after first pump " << plugin->getLatencySamples() << std::endl; }
        std::cout << rate << " hosted after sleep " << plugin->getLatencySamples() << std::endl;
    }

    auto& ps = plugin->getParameters();
    for (int i = 0; i < ps.size(); ++i)
    {
        auto* p = ps[i];
        std::cout << i << " " << p->getName (100) << " def " << p->getDefaultValue() << " txt '" << p->getText (p->getDefaultValue(), 100) << "' steps " << p->getNumSteps() << " disc " << p->isDiscrete() << " auto " << p->isAutomatable() << " label '" << p->getLabel() << "' id " << (dynamic_cast<juce::HostedAudioProcessorParameter*> (p) ? dynamic_cast<juce::HostedAudioProcessorParameter*> (p)->getParameterID() : juce::String("?")) << std::endl;
    }
}
