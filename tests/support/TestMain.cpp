// Entry point of the test programs: a private HOME, the JUCE message thread,
// an X error handler for runs under Xvfb, and the allocation counter.

#include "support/TestSupport.h"
#include "effects/modulation/FIRImpulseFilter.h"
#include "framework/PluginEffects.h"
#include "framework/MessageThreadWaits.h"
#include "framework/StartUpSteps.h"
#include "framework/globals.h"
#include "online/MessageWindowHook.h"
#include "online/Preset_Scanner.h"
#include "online/SystemHandOver.h"
#include "params/MidiLearner.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <string>
#include <vector>

namespace
{
thread_local bool countingAllocations = false;
thread_local std::size_t allocationCount = 0;

juce::File& homeFolder()
{
    static juce::File folder;
    return folder;
}

// JUCE installs an Xlib error handler only for JUCEApplication programs; without
// one the first BadAtom from Xvfb ends the process.
using XErrorHandlerFn = int (*) (void*, void*);
int ignoreXError (void*, void*) { return 0; }

void installXErrorHandler()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;
    if (auto* lib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<XErrorHandlerFn (*) (XErrorHandlerFn)> (dlsym (lib, "XSetErrorHandler")))
            setHandler (ignoreXError);
}

juce::File makePrivateHome()
{
    char pattern[] = "/tmp/rondivo-test-home-XXXXXX";
    const char* made = mkdtemp (pattern);
    if (made == nullptr)
        std::abort();
    setenv ("HOME", made, 1);
    setenv ("XDG_CONFIG_HOME", (std::string (made) + "/.config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (std::string (made) + "/.local/share").c_str(), 1);
    return juce::File (made);
}
} // namespace

// Every form of operator new and delete is replaced so that all of them count; each hands the
// work on to the definition it replaces (the C++ library's, or the sanitizer runtime's in a
// sanitized build), so AddressSanitizer still pairs every delete with its own form of new and
// checks sized deletes. A form that calls another (the library's new[] calls new) counts once.
namespace
{
thread_local int allocationDepth = 0;

struct CountedAllocation
{
    CountedAllocation() noexcept
    {
        if (countingAllocations && allocationDepth == 0)
            ++allocationCount;
        ++allocationDepth;
    }
    ~CountedAllocation() { --allocationDepth; }
};

/** The definition of `symbol` that the one in this program hides. */
template <typename Function>
Function replaced (const char* symbol) noexcept
{
    auto* found = reinterpret_cast<Function> (dlsym (RTLD_NEXT, symbol));
    if (found == nullptr)
    {
        std::fprintf (stderr, "test harness: no %s to hand allocations on to\n", symbol);
        std::abort();
    }
    return found;
}

#define RONDIVO_NEXT(Type, symbol) \
    ([]() noexcept { static const auto next = replaced<Type> (symbol); return next; }())

using New = void* (*) (std::size_t);
using NewAligned = void* (*) (std::size_t, std::align_val_t);
using NewNothrow = void* (*) (std::size_t, const std::nothrow_t&) noexcept;
using NewAlignedNothrow = void* (*) (std::size_t, std::align_val_t, const std::nothrow_t&) noexcept;
using Delete = void (*) (void*) noexcept;
using DeleteSized = void (*) (void*, std::size_t) noexcept;
using DeleteAligned = void (*) (void*, std::align_val_t) noexcept;
using DeleteSizedAligned = void (*) (void*, std::size_t, std::align_val_t) noexcept;
using DeleteNothrow = void (*) (void*, const std::nothrow_t&) noexcept;
using DeleteAlignedNothrow = void (*) (void*, std::align_val_t, const std::nothrow_t&) noexcept;
} // namespace

void* operator new (std::size_t n) { CountedAllocation c; return RONDIVO_NEXT (New, "_Znwm") (n); }
void* operator new[] (std::size_t n) { CountedAllocation c; return RONDIVO_NEXT (New, "_Znam") (n); }
void* operator new (std::size_t n, std::align_val_t a) { CountedAllocation c; return RONDIVO_NEXT (NewAligned, "_ZnwmSt11align_val_t") (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { CountedAllocation c; return RONDIVO_NEXT (NewAligned, "_ZnamSt11align_val_t") (n, a); }
void* operator new (std::size_t n, const std::nothrow_t& t) noexcept { CountedAllocation c; return RONDIVO_NEXT (NewNothrow, "_ZnwmRKSt9nothrow_t") (n, t); }
void* operator new[] (std::size_t n, const std::nothrow_t& t) noexcept { CountedAllocation c; return RONDIVO_NEXT (NewNothrow, "_ZnamRKSt9nothrow_t") (n, t); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { CountedAllocation c; return RONDIVO_NEXT (NewAlignedNothrow, "_ZnwmSt11align_val_tRKSt9nothrow_t") (n, a, t); }
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { CountedAllocation c; return RONDIVO_NEXT (NewAlignedNothrow, "_ZnamSt11align_val_tRKSt9nothrow_t") (n, a, t); }

void operator delete (void* p) noexcept { RONDIVO_NEXT (Delete, "_ZdlPv") (p); }
void operator delete[] (void* p) noexcept { RONDIVO_NEXT (Delete, "_ZdaPv") (p); }
void operator delete (void* p, std::size_t n) noexcept { RONDIVO_NEXT (DeleteSized, "_ZdlPvm") (p, n); }
void operator delete[] (void* p, std::size_t n) noexcept { RONDIVO_NEXT (DeleteSized, "_ZdaPvm") (p, n); }
void operator delete (void* p, std::align_val_t a) noexcept { RONDIVO_NEXT (DeleteAligned, "_ZdlPvSt11align_val_t") (p, a); }
void operator delete[] (void* p, std::align_val_t a) noexcept { RONDIVO_NEXT (DeleteAligned, "_ZdaPvSt11align_val_t") (p, a); }
void operator delete (void* p, std::size_t n, std::align_val_t a) noexcept { RONDIVO_NEXT (DeleteSizedAligned, "_ZdlPvmSt11align_val_t") (p, n, a); }
void operator delete[] (void* p, std::size_t n, std::align_val_t a) noexcept { RONDIVO_NEXT (DeleteSizedAligned, "_ZdaPvmSt11align_val_t") (p, n, a); }
void operator delete (void* p, const std::nothrow_t& t) noexcept { RONDIVO_NEXT (DeleteNothrow, "_ZdlPvRKSt9nothrow_t") (p, t); }
void operator delete[] (void* p, const std::nothrow_t& t) noexcept { RONDIVO_NEXT (DeleteNothrow, "_ZdaPvRKSt9nothrow_t") (p, t); }
void operator delete (void* p, std::align_val_t a, const std::nothrow_t& t) noexcept { RONDIVO_NEXT (DeleteAlignedNothrow, "_ZdlPvSt11align_val_tRKSt9nothrow_t") (p, a, t); }
void operator delete[] (void* p, std::align_val_t a, const std::nothrow_t& t) noexcept { RONDIVO_NEXT (DeleteAlignedNothrow, "_ZdaPvSt11align_val_tRKSt9nothrow_t") (p, a, t); }

#undef RONDIVO_NEXT

namespace
{
/** Fails the program when a test leaves one of the process-wide hooks other than it found it:
    every later test of the same program would otherwise run with that test's stand-in (or with
    none), and fail or pass for a reason of another test's making. */
class SharedHooksWatch : public testing::EmptyTestEventListener
{
public:
    void OnTestStart (const testing::TestInfo&) override { before = look(); }

    void OnTestEnd (const testing::TestInfo& test) override
    {
        const auto after = look();
        for (size_t i = 0; i < after.size() && i < before.size(); ++i)
            if (after[i].installed != before[i].installed)
                ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " left the shared hook \""
                              << after[i].name << "\" changed: " << before[i].installed << " before, "
                              << after[i].installed << " after";
    }

private:
    struct Hook
    {
        const char* name;
        std::string installed;
    };

    template <typename Function>
    static std::string describe (const Function& f)
    {
        return f ? f.target_type().name() : "none";
    }

    /** What a setter's hook is: taken out and put straight back (between tests nothing else runs). */
    template <typename Function>
    static std::string peek (Function (*set) (Function))
    {
        auto found = set (nullptr);
        const auto text = describe (found);
        set (std::move (found));
        return text;
    }

    static std::vector<Hook> look()
    {
        const auto display = MidiLearner::setNoticeDisplay (nullptr);
        MidiLearner::setNoticeDisplay (display);
        return { { "purchase message window", peek (MessageWindowHook::exchange) },
                 { "learn notice display", display != nullptr ? std::to_string (reinterpret_cast<std::uintptr_t> (display)) : "none" },
                 { "content job message sink", peek (Preset_Scanner::setMessageSink) },
                 { "content job report sink", peek (Preset_Scanner::setReportSink) },
                 { "open document", peek (SystemHandOver::setOpenDocumentHook) },
                 { "reveal file", peek (SystemHandOver::setRevealHook) },
                 { "open web page", peek (SystemHandOver::setBrowserHook) },
                 { "plug-in load error reporter", describe (PluginReferencer::loadErrorReporter()) },
                 { "start-up steps", peek (StartUpSteps::setHook) },
                 { "message-thread waits", peek (MessageThreadWaits::setHook) },
                 { "response file reading", peek (ConvolutionProcessor::setReadHook) } };
    }

    std::vector<Hook> before;
};
} // namespace

namespace rondivo::test
{
juce::File testHome() { return homeFolder(); }

TempFolder::TempFolder()
{
    folder = testHome().getChildFile ("tmp").getNonexistentChildFile ("t", {}, false);
    folder.createDirectory();
}

TempFolder::~TempFolder() { folder.deleteRecursively(); }

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

ScopedAllocationCounter::ScopedAllocationCounter()
    : start (allocationCount), wasCounting (countingAllocations)
{
    countingAllocations = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { countingAllocations = wasCounting; }

std::size_t ScopedAllocationCounter::count() const noexcept { return allocationCount - start; }
} // namespace rondivo::test

int main (int argc, char** argv)
{
    homeFolder() = makePrivateHome();
    // The folder constants were computed before HOME moved; point them into the private home.
    setMakerFolderRoots (defaultUserMakerFolder(), homeFolder().getChildFile ("system-wide"));
    installXErrorHandler();
    // Tests run small servers on loopback; a peer that hangs up early must fail a write,
    // not end the whole program.
    std::signal (SIGPIPE, SIG_IGN);
    testing::InitGoogleTest (&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append (new SharedHooksWatch());

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    homeFolder().deleteRecursively();
    return result;
}
