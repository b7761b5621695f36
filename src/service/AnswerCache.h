#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace rondivo::service
{
/** Answers kept by a key for as long as the database has not changed: every entry belongs to
    one generation of the database (ServiceStore::changeCount), and a newer generation drops
    them all. Bounded in bytes; thread-safe. */
class AnswerCache
{
public:
    explicit AnswerCache (size_t maxBytes = 32 * 1024 * 1024) : maxBytes (maxBytes) {}

    /** The answer kept under this key in this generation, or null. */
    std::shared_ptr<const std::string> find (const std::string& key, std::uint64_t generation);
    /** Keeps an answer computed in this generation (one from an older generation is dropped). */
    void keep (const std::string& key, std::uint64_t generation, const std::string& answer);

private:
    /** Moves to a newer generation, forgetting the older one's answers (lock held). */
    void follow (std::uint64_t generation);

    const size_t maxBytes;
    std::mutex lock;
    std::uint64_t current = 0;
    size_t bytes = 0;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> entries;
};
} // namespace rondivo::service
