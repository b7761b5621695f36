#pragma once

#include "framework/SettingsFiles.h"

#include <sys/stat.h>

namespace rondivo::test
{
/** Collects what the settings files tell the user (SettingsFiles::tellOnce) while it lives. */
class SettingsNotices
{
public:
    SettingsNotices()
    {
        SettingsFiles::noticeDisplay() = [this] (const juce::String& text)
        {
            const juce::ScopedLock sl (lock);
            shown.add (text);
        };
    }
    ~SettingsNotices() { SettingsFiles::noticeDisplay() = nullptr; }

    juce::StringArray get() const
    {
        const juce::ScopedLock sl (lock);
        return shown;
    }

private:
    juce::CriticalSection lock;
    juce::StringArray shown;
};

/** What stands at a path as far as a user could tell: its kind and mode, a link's target, a
    folder's entries with their contents, a file's bytes. */
inline juce::String fingerprint (const juce::File& f)
{
    struct stat info {};
    if (::lstat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return "nothing";
    juce::String s = juce::String::toHexString ((int) (info.st_mode & S_IFMT)) + " "
                     + juce::String::toHexString ((int) (info.st_mode & 07777));
    if (S_ISLNK (info.st_mode))
        return s + " -> " + f.getLinkedTarget().getFullPathName();
    if (S_ISDIR (info.st_mode))
    {
        for (const auto& child : f.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            s << " " << child.getFileName() << ":" << child.loadFileAsString();
        return s;
    }
    if (S_ISREG (info.st_mode))
    {
        // Its size and a hash of every byte (a file may be hundreds of megabytes).
        juce::FileInputStream in (f);
        juce::uint64 hash = 1469598103934665603ull;
        char buffer[1 << 16];
        for (auto got = in.read (buffer, sizeof (buffer)); got > 0; got = in.read (buffer, sizeof (buffer)))
            for (int i = 0; i < got; ++i)
                hash = (hash ^ (juce::uint8) buffer[i]) * 1099511628211ull;
        return s + " " + juce::String ((juce::int64) info.st_size) + " bytes, hash " + juce::String::toHexString ((juce::int64) hash);
    }
    return s;
}
} // namespace rondivo::test
