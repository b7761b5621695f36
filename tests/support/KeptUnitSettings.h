#pragma once

#include "framework/globals.h"
#include "support/TestSupport.h"

namespace rondivo::test
{
/** Puts the units' settings folder back as it was when the test began. Loading effects or building
    a rack grows a processor's chains, and every later processor of the program would otherwise
    start with the grown chains. Create it before the processor. */
class KeptUnitSettings
{
public:
    KeptUnitSettings()
    {
        if (mapsDir.isDirectory())
            mapsDir.copyDirectoryTo (backup.get());
    }

    ~KeptUnitSettings()
    {
        mapsDir.deleteRecursively();
        backup.get().copyDirectoryTo (mapsDir);
    }

private:
    TempFolder backup;
};
} // namespace rondivo::test
