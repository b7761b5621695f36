#pragma once

#include "service/ServiceStore.h"

#include <string>

namespace rondivo::service
{
/** Imports a market catalogue from a folder of tab-separated tables with a header line:
    packs.tsv, presets.tsv, clips.tsv, news.tsv and versions.tsv (each optional), and a
    folder "files" whose contents are copied into the file store. File columns name paths
    below "files" (or full web addresses, kept as they are).

    Columns: packs: id kind product name producer price image installer
             presets: id pack_id product name price version tags comments file asset_clip_id thumb
             clips: id pack_id title filename producer artist genre type bpm length price file preview thumb
             news: headline body image action action_url
             versions: product version download [sha256: hex digest of the package]
    Returns an error text, empty on success. */
std::string importCatalogue (const std::string& folder, const std::string& storeDir, ServiceStore& store);
} // namespace rondivo::service
