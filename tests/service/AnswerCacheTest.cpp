// The answers the service gives again without asking the database: which ones it keeps, for how
// long, and that forms asked for only once cannot push out the ones asked for again and again.

#include "service/AnswerCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rondivo::service;

namespace
{
/** A request as the service makes it: look the key up, and on a miss compute and offer the
    answer. The answer given again, or "" when it had to be computed. */
std::string ask (AnswerCache& cache, const std::string& key, std::uint64_t generation, const std::string& answer)
{
    if (auto kept = cache.find (key, generation))
        return *kept;
    cache.keep (key, generation, answer);
    return "";
}
} // namespace

TEST (AnswerCache, KeepsAnAnswerOnceItsKeyComesAgainWithinOneGeneration)
{
    struct Ask { const char* key; std::uint64_t generation; const char* given; };
    struct Case { const char* name; std::vector<Ask> asks; };
    const Case cases[] = {
        { "asked once: computed, not kept",
          { { "a", 1, "" }, { "a", 1, "" }, { "a", 1, "A" }, { "a", 1, "A" } } },
        { "other keys in between do not make a key's first miss count twice",
          { { "a", 1, "" }, { "b", 1, "" }, { "c", 1, "" }, { "a", 1, "" }, { "b", 1, "" }, { "a", 1, "A" }, { "b", 1, "B" } } },
        { "a newer generation drops the kept answers and what was missed",
          { { "a", 1, "" }, { "a", 1, "" }, { "a", 1, "A" }, { "a", 2, "" }, { "a", 2, "" }, { "a", 2, "A" } } },
        { "one miss in each of two generations is one miss in the newer",
          { { "a", 1, "" }, { "a", 2, "" }, { "a", 2, "" }, { "a", 2, "A" } } },
        { "an older generation asked late gets nothing, and does not bring its answers back",
          { { "a", 2, "" }, { "a", 2, "" }, { "a", 1, "" }, { "a", 1, "" }, { "a", 1, "" }, { "a", 2, "A" } } },
    };
    for (const auto& c : cases)
    {
        AnswerCache cache (1 << 20);
        for (size_t i = 0; i < c.asks.size(); ++i)
        {
            const auto& a = c.asks[i];
            EXPECT_EQ (ask (cache, a.key, a.generation, std::string (1, (char) (a.key[0] - 'a' + 'A'))), a.given)
                << c.name << ", ask " << i;
        }
    }
}

TEST (AnswerCache, FormsAskedOnceDoNotPushOutTheAnswersAskedForAgain)
{
    // Room for about twenty answers of this size; a flood of fifty times that in forms of their
    // own (a field a client numbers per request, say) leaves the kept answer where it is.
    const std::string big (3000, 'x');
    AnswerCache cache (64 * 1024);
    ask (cache, "product=Rondivo", 1, big);
    ask (cache, "product=Rondivo", 1, big);
    ASSERT_EQ (ask (cache, "product=Rondivo", 1, big), big);
    for (int i = 0; i < 1000; ++i)
        ask (cache, "product=Rondivo&n=" + std::to_string (i), 1, big);
    EXPECT_EQ (ask (cache, "product=Rondivo", 1, big), big);
}
