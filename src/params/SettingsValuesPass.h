#pragma once

/*  While one of these lives on a thread, the settings writers called on that thread (a unit's
    saveSettings and everything it calls: parameters, output stages, chains) write only values and
    flags into the tree they are given: no MIDI map is copied or adopted, no modulation is ended,
    no chain record is visited and no file is written.

    A unit runs its own save this way right after it has read its settings file, to note what it
    would write back of what it read; a close later writes only what differs from that over the
    file as it is then, so what other instances changed meanwhile stays (see SettingsFiles). */
class SettingsValuesPass
{
public:
    SettingsValuesPass() noexcept { ++depth(); }
    ~SettingsValuesPass() { --depth(); }

    /** True on a thread inside such a pass. */
    static bool isRunning() noexcept { return depth() > 0; }

    SettingsValuesPass (const SettingsValuesPass&) = delete;
    SettingsValuesPass& operator= (const SettingsValuesPass&) = delete;

private:
    static int& depth() noexcept
    {
        static thread_local int passes = 0;
        return passes;
    }
};
