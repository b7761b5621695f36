#pragma once

#include <string>

namespace rondivo::service
{
/** This process's folder for uploads under way, inside a folder that every process sharing the
    data folder spools into. Processes may share a data folder from other hosts or pid namespaces,
    where process ids tell nothing, so each folder has a random name and is held locked (flock on
    the folder itself) by its process for as long as it runs: the kernel lets the lock go however
    the process ends. A starting process removes what processes that have ended left there (a
    folder whose lock it can take) and never a live process's. */
class SpoolFolder
{
public:
    /** Claims a folder below `parent` (made when missing; replaced when it is a file or a link,
        whose target is left alone), then clears the remains of ended processes. Throws
        std::runtime_error when no folder can be made there. */
    explicit SpoolFolder (const std::string& parent);
    /** Removes the folder and gives up its lock. */
    ~SpoolFolder();
    SpoolFolder (const SpoolFolder&) = delete;
    SpoolFolder& operator= (const SpoolFolder&) = delete;

    const std::string& path() const { return folder; }

    /** Removes from `parent` every folder whose process has ended, and anything else that is not
        a live process's folder (stray files, links: the links themselves, never their targets). */
    static void clearEnded (const std::string& parent);

private:
    std::string folder;
    int lock = -1;   // the folder, open and locked
};
} // namespace rondivo::service
