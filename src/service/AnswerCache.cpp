/*
 * Reuses answers while the database generation stands still. A miss in find is counted, the caller
 * computes the answer and offers it to keep, which stores it from the second miss on. Both hold
 * the lock and call follow first, so answers, misses and byte count belong to one generation.
 */
#include "service/AnswerCache.h"

#include <functional>

namespace rondivo::service
{
namespace
{
// Misses remembered at most: a few megabytes, however many forms of their own clients send.
constexpr size_t maxMisses = 1 << 16;
} // namespace

void AnswerCache::follow (std::uint64_t generation)
{
    if (generation <= current)
        return;
    current = generation;
    entries.clear();
    misses.clear();
    bytes = 0;
}

std::shared_ptr<const std::string> AnswerCache::find (const std::string& key, std::uint64_t generation)
{
    std::lock_guard<std::mutex> g (lock);
    follow (generation);
    // Still different after follow means the caller's generation is older than the cache's.
    if (generation != current)
        return nullptr;
    if (auto it = entries.find (key); it != entries.end())
        return it->second;
    if (misses.size() >= maxMisses)
        misses.clear();
    auto& count = misses[std::hash<std::string> {} (key)];
    if (count < 2)
        ++count;
    return nullptr;
}

void AnswerCache::keep (const std::string& key, std::uint64_t generation, const std::string& answer)
{
    const auto size = key.size() + answer.size();
    std::lock_guard<std::mutex> g (lock);
    follow (generation);
    // With the default 32 MiB, a key and answer above 2 MiB together are not kept.
    if (generation != current || size > maxBytes / 16)
        return;
    if (auto it = misses.find (std::hash<std::string> {} (key)); it == misses.end() || it->second < 2)
        return;
    if (bytes + size > maxBytes)
    {
        // Full: start again rather than track which entry is oldest.
        entries.clear();
        bytes = 0;
    }
    if (entries.emplace (key, std::make_shared<const std::string> (answer)).second)
        bytes += size;
}
} // namespace rondivo::service
