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
    them all. Only an answer to a key asked for before in the same generation is kept: a form
    asked for once (a client's own field in it, say) would cost a copy of its answer and push
    out the answers that are asked for again and again. Bounded in bytes; thread-safe. */
class AnswerCache
{
public:
    explicit AnswerCache (size_t maxBytes = 32 * 1024 * 1024) : maxBytes (maxBytes) {}

    /** The answer kept under this key in this generation, or null (and the key is remembered
        as asked for). */
    std::shared_ptr<const std::string> find (const std::string& key, std::uint64_t generation);
    /** Keeps an answer computed in this generation for a key that was missed more than once in
        it; any other is dropped. */
    void keep (const std::string& key, std::uint64_t generation, const std::string& answer);

private:
    /** Moves to a newer generation, forgetting the older one's answers and misses (lock held). */
    void follow (std::uint64_t generation);

    const size_t maxBytes;
    std::mutex lock;
    std::uint64_t current = 0;
    size_t bytes = 0;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> entries;
    /** Misses of this generation by the key's hash (a collision only keeps an answer early). */
    std::unordered_map<size_t, std::uint8_t> misses;
};
} // namespace rondivo::service
