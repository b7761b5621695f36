#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace rondivo::test
{
/** Runs `work` on a thread of its own that holds no right to pass over file permissions, so a
    file of mode 000 cannot be read and a folder of mode 555 cannot be written there even when the
    tests run as root (as they do in the build containers). A user's process has no such rights
    anyway. Returns false when the rights could not be given up (then `work` did not run). */
inline bool runWithoutFileRights (const std::function<void()>& work)
{
    bool ran = false;
    std::thread thread ([&]
    {
        // Capabilities belong to each thread: the raw call changes this one alone.
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};
        if (::syscall (SYS_capget, &header, data) != 0)
            return;
        for (int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            data[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall (SYS_capset, &header, data) != 0)
            return;
        work();
        ran = true;
    });
    thread.join();
    return ran;
}
} // namespace rondivo::test
