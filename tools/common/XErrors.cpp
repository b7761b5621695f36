#include "XErrors.h"

#include <cstdlib>
#include <dlfcn.h>

namespace
{
int ignoreXError (void*, void*) { return 0; }
} // namespace

namespace rondivo::demo
{
void installXErrorHandler()
{
    using Handler = int (*) (void*, void*);
    if (std::getenv ("DISPLAY") == nullptr)
        return;
    // Looked up at run time: the programs link no X library of their own.
    if (auto* lib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (lib, "XSetErrorHandler")))
            setHandler (ignoreXError);
}
} // namespace rondivo::demo
