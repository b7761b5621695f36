#pragma once

class InternalPlugin;

/** Keeps a unit's preset files on disk as they are while it lives: no preset that has a file is
    replaced by the web service's copy (a load that finds the service's record newer fetches that
    copy otherwise), and a file the unit refuses to load is neither moved aside nor told about in
    a message window (the holder tells it). A staff content job holds the unit it re-saves, so it
    works on the presets on disk and on nothing else. Holds of the same unit nest. Any thread. */
class HeldPresetFiles
{
public:
    explicit HeldPresetFiles (const InternalPlugin& unit);
    ~HeldPresetFiles();

    /** Whether anything holds that unit's preset files. */
    static bool isHeld (const InternalPlugin* unit);

private:
    const InternalPlugin* const unit;

    HeldPresetFiles (const HeldPresetFiles&) = delete;
    HeldPresetFiles& operator= (const HeldPresetFiles&) = delete;
};
