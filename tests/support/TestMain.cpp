// Entry point of the test programs: a private HOME, the JUCE message thread,
// an X error handler for runs under Xvfb, and the allocation counter.

#include "support/TestSupport.h"
#include "framework/globals.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <new>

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

// Every form of operator new and delete is replaced, so that all of them count and memory from
// one form is always released by its partner: all take memory from malloc and give it to free.
namespace
{
void* allocate (std::size_t size, std::size_t alignment) noexcept
{
    if (countingAllocations)
        ++allocationCount;
    size = size == 0 ? 1 : size;
    if (alignment <= alignof (std::max_align_t))
        return std::malloc (size);
    void* p = nullptr;
    return posix_memalign (&p, alignment, size) == 0 ? p : nullptr;
}

void* allocateOrThrow (std::size_t size, std::size_t alignment)
{
    if (auto* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t n) { return allocateOrThrow (n, 0); }
void* operator new[] (std::size_t n) { return allocateOrThrow (n, 0); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, (std::size_t) a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, (std::size_t) a); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n, 0); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n, 0); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (n, (std::size_t) a); }
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (n, (std::size_t) a); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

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

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    homeFolder().deleteRecursively();
    return result;
}
