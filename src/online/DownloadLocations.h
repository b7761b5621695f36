#pragma once

#include <juce_core/juce_core.h>

/*  Where a file fetched from the web lands on disk. The place follows from the web address
    alone, so any part of the program finds an already downloaded file again without asking
    anybody: preset downloads go to the preset folder (sample banks to "SampleBanks"),
    everything else below "Downloads", files of the market's store below "Downloads/API".

    The result always lies strictly inside its folder: addresses or names that would lead to
    the folder itself or out of it ("..", "~", absolute names) give an empty file, which means
    "no local place" and therefore no download. Pure path arithmetic; safe from paint code. */

/** The local file of a web address, or an empty file when it has none. */
juce::File getLocalFileForDownload (const juce::URL& url);

/** Back-slashes become "/", then "//" becomes "/", then "C:/" becomes "/".
    (Defined beside the audio clip code, which cleans stored paths with it too.) */
juce::String cleanFilePath (juce::String path);
