#include "host/HostedOrvel.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

// The built bundle's exported VST3 factory, read the way a host scans a plug-in: open the shared
// library, call GetPluginFactory and read the factory and class information.

namespace
{
/** The shared library inside a .vst3 bundle (Contents/<architecture>-linux/Orvel.so). */
juce::File sharedLibraryInside (const juce::File& bundle)
{
    const auto found = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
    return found.size() == 1 ? found.getFirst() : juce::File();
}

/** The library opened and entered as a Linux VST3 host does; left and closed again on destruction. */
class OpenedModule
{
public:
    explicit OpenedModule (const juce::File& library)
        : handle (dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            return;

        using EntryFunction = bool (*) (void*);

        if (auto* moduleEntry = (EntryFunction) dlsym (handle, "ModuleEntry"))
            entered = moduleEntry (handle);
    }

    ~OpenedModule()
    {
        if (handle == nullptr)
            return;

        using ExitFunction = bool (*)();

        if (auto* moduleExit = (ExitFunction) dlsym (handle, "ModuleExit"); moduleExit != nullptr && entered)
            moduleExit();

        dlclose (handle);
    }

    OpenedModule (const OpenedModule&) = delete;
    OpenedModule& operator= (const OpenedModule&) = delete;

    bool isEntered() const noexcept { return entered; }

    /** The module's factory, owned by the caller (one reference), or nullptr. */
    Steinberg::IPluginFactory* createFactory() const
    {
        using FactoryFunction = Steinberg::IPluginFactory*(PLUGIN_API*) ();
        auto* getPluginFactory = handle != nullptr ? (FactoryFunction) dlsym (handle, "GetPluginFactory") : nullptr;
        return getPluginFactory != nullptr ? getPluginFactory() : nullptr;
    }

private:
    void* handle = nullptr;
    bool entered = false;
};

constexpr Steinberg::uint32 fourCharacterCode (const char (&code)[5])
{
    return ((Steinberg::uint32) (unsigned char) code[0] << 24) | ((Steinberg::uint32) (unsigned char) code[1] << 16)
           | ((Steinberg::uint32) (unsigned char) code[2] << 8) | (Steinberg::uint32) (unsigned char) code[3];
}
} // namespace

TEST (PluginFactory, DescribesOneOrvelEffectByNebbWithItsCodesAndSdkVersion)
{
    const auto library = sharedLibraryInside (orvel::host::builtPluginBundle());
    ASSERT_TRUE (library.existsAsFile()) << "no shared library in " << orvel::host::builtPluginBundle().getFullPathName();

    const OpenedModule module (library);
    ASSERT_TRUE (module.isEntered()) << dlerror();

    Steinberg::IPtr<Steinberg::IPluginFactory> factory (module.createFactory(), false);
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo factoryInfo {};
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Nebb");

    Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> factory2 (factory);
    ASSERT_NE (factory2, nullptr) << "the factory offers IPluginFactory2";

    int numEffects = 0, numControllers = 0;

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), Steinberg::kResultOk);
        SCOPED_TRACE (info.category);

        const bool isEffect = std::string_view (info.category) == kVstAudioEffectClass;
        const bool isController = std::string_view (info.category) == kVstComponentControllerClass;
        EXPECT_TRUE (isEffect || isController) << "no other classes";
        numEffects += isEffect ? 1 : 0;
        numControllers += isController ? 1 : 0;

        EXPECT_STREQ (info.name, "Orvel");
        EXPECT_STREQ (info.vendor, "Nebb");
        EXPECT_STREQ (info.version, "1.0.0");
        EXPECT_STREQ (info.subCategories, "Fx");
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.2");
        EXPECT_EQ (info.cardinality, Steinberg::PClassInfo::kManyInstances);

        // The class identifiers end with the manufacturer and plug-in codes.
        const auto classId = Steinberg::FUID::fromTUID (info.cid);
        EXPECT_EQ (classId.getLong3(), fourCharacterCode ("Brmw"));
        EXPECT_EQ (classId.getLong4(), fourCharacterCode ("Orvl"));
    }

    EXPECT_EQ (numEffects, 1);
    EXPECT_EQ (numControllers, 1);
}
