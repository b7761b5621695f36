#pragma once

#include "realtime/UiActivity.h"

/** For a picture that keeps moving for a while after what it shows has stopped changing (a trail
    that fades, a history that scrolls): counts the frames since the last change, so that its timer
    repaints until the picture has settled into a still one and then stops, at rest (silence) as
    well as in a held note. Message thread only. */
class SettlingPicture
{
public:
    /** frames: repaints after the last change that bring the picture to rest. */
    explicit constexpr SettlingPicture (int frames) noexcept : framesToSettle (frames) {}

    /** Told whether what the picture shows changed since the last frame: true once the picture
        has settled, when nothing needs repainting. */
    bool stillAfter (bool changed) noexcept
    {
        if (changed)
            stillFrames = 0;
        else if (stillFrames >= framesToSettle)
            return true;
        ++stillFrames;
        // Still moving: the editor's tick stays at its full rate until the picture is still.
        UiActivity::note();
        return false;
    }

    /** The next frame repaints whatever it is told (a new size, a new skin). */
    void restart() noexcept { stillFrames = 0; }

private:
    int framesToSettle;
    int stillFrames = 0;
};
