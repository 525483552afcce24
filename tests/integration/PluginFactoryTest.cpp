/*
 * Loads the built plug-in bundle without JUCE's hosting classes and checks what its factory
 * declares. The library is located first, then opened and entered through the platform's entry
 * function, and only then asked for its factory. The test reads the factory information once and
 * walks the class list, checking each entry's text fields and identifier and tallying effects and
 * controllers. The factory reference has to be released before the module is left and unloaded,
 * which the declaration order in the test ensures.
 */
#include "host/HostedOrvel.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

// The built bundle's exported VST3 factory, read the way a host scans a plug-in: open the shared
// library, call GetPluginFactory and read the factory and class information.

namespace
{
/** The library inside a .vst3 bundle: Contents/<architecture>-linux/Orvel.so on Linux,
    Contents/x86_64-win/Orvel.vst3 on Windows. */
juce::File sharedLibraryInside (const juce::File& bundle)
{
#if JUCE_WINDOWS
    const auto pattern = "*.vst3";
#else
    const auto pattern = "*.so";
#endif
    // The search is recursive because the library sits one level down, in the architecture folder.
    const auto found = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, pattern);
    // No match and several matches both give an empty File, so the caller's existsAsFile check
    // fails instead of testing an arbitrary library.
    return found.size() == 1 ? found.getFirst() : juce::File();
}

/** The library opened and entered as a VST3 host does on its platform; left and closed again on
    destruction. */
class OpenedModule
{
public:
    explicit OpenedModule (const juce::File& library)
    {
        // A failed open leaves entered false, so isEntered reports both kinds of failure.
        if (! module.open (library.getFullPathName()))
            return;

#if JUCE_WINDOWS
        using EntryFunction = bool (*)();

        if (auto* initDll = (EntryFunction) module.getFunction ("InitDll"))
            entered = initDll();
        else
            entered = true; // entering is optional on Windows
#else
        using EntryFunction = bool (*) (void*);

        // Unlike InitDll on Windows, a missing ModuleEntry leaves entered false and the module
        // counts as not entered.
        if (auto* moduleEntry = (EntryFunction) module.getFunction ("ModuleEntry"))
            entered = moduleEntry (module.getNativeHandle());
#endif
    }

    ~OpenedModule()
    {
        // The exit function is called only to balance a successful entry.
        if (module.getNativeHandle() == nullptr || ! entered)
            return;

        using ExitFunction = bool (*)();
#if JUCE_WINDOWS
        const auto* exitName = "ExitDll";
#else
        const auto* exitName = "ModuleExit";
#endif

        if (auto* moduleExit = (ExitFunction) module.getFunction (exitName))
            moduleExit();
    }

    OpenedModule (const OpenedModule&) = delete;
    OpenedModule& operator= (const OpenedModule&) = delete;

    bool isEntered() const noexcept { return entered; }

    /** The module's factory, owned by the caller (one reference), or nullptr. */
    Steinberg::IPluginFactory* createFactory()
    {
        using FactoryFunction = Steinberg::IPluginFactory*(PLUGIN_API*) ();
        auto* getPluginFactory = (FactoryFunction) module.getFunction ("GetPluginFactory");
        return getPluginFactory != nullptr ? getPluginFactory() : nullptr;
    }

private:
    // Destroyed after the destructor's body has run, so the library is still loaded while the exit
    // function executes.
    juce::DynamicLibrary module;
    bool entered = false;
};

// Packs four characters with the first in the highest byte: "Brmw" gives 0x42726D77. The array
// size of 5 includes the terminating null, so a literal of any other length does not compile.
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

    OpenedModule module (library);
    ASSERT_TRUE (module.isEntered()) << "cannot open and enter " << library.getFullPathName();

    // The false makes the pointer adopt the reference createFactory returned instead of adding
    // another. Declared after module, it is released first, while the library's code is still
    // loaded.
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

        // The string_view makes this compare the text; two char pointers would compare addresses.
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
        // The third and fourth 32-bit words of the identifier hold the two codes, for the effect
        // and the controller alike.
        EXPECT_EQ (classId.getLong3(), fourCharacterCode ("Brmw"));
        EXPECT_EQ (classId.getLong4(), fourCharacterCode ("Orvl"));
    }

    EXPECT_EQ (numEffects, 1);
    EXPECT_EQ (numControllers, 1);
}
