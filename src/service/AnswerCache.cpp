#include "service/AnswerCache.h"

namespace rondivo::service
{
void AnswerCache::follow (std::uint64_t generation)
{
    if (generation <= current)
        return;
    current = generation;
    entries.clear();
    bytes = 0;
}

std::shared_ptr<const std::string> AnswerCache::find (const std::string& key, std::uint64_t generation)
{
    std::lock_guard<std::mutex> g (lock);
    follow (generation);
    if (generation != current)
        return nullptr;
    auto it = entries.find (key);
    return it != entries.end() ? it->second : nullptr;
}

void AnswerCache::keep (const std::string& key, std::uint64_t generation, const std::string& answer)
{
    const auto size = key.size() + answer.size();
    std::lock_guard<std::mutex> g (lock);
    follow (generation);
    if (generation != current || size > maxBytes / 16)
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
