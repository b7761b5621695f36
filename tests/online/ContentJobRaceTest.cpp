// A content job works on its unit's metadata from its own thread while the message thread owns
// those trees: what the job takes from the service lands only while the message thread is held.

#include "framework/TestUnit.h"

#include "online/Preset_Scanner.h"
#include "online/RawHttpPeer.h"
#include "online/WebSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST (ContentJobRace, AClipRecordLandsWhileTheMessageThreadEditsTheMetadata)
{
    const juce::String body = R"({"id": 5, "title": "Kick", "bpm": 120})";
    RawHttpPeer peer ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n" + body,
                      false);
    const auto previousBase = apiBaseAddress();
    setApiBaseAddress (peer.address());

    rondivo::test::TestUnit unit;
    unit.meta = juce::ValueTree ("meta");
    unit.meta.setProperty ("name", "Mine", nullptr);
    unit.meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 5, nullptr);

    for (int round = 0; round < 20; ++round)
    {
        Preset_Scanner job (unit, Preset_Scanner::refreshCurrentMode, {}, {});
        job.startThread();
        for (int turn = 0; job.isThreadRunning(); ++turn)
        {
            // The screens read and edit the same clip record meanwhile.
            auto asset = unit.meta.getChildWithName ("asset");
            asset.setProperty ("seen", turn, nullptr);
            EXPECT_TRUE (asset["title"].toString().isEmpty() || asset["title"].toString() == "Kick");
            rondivo::test::pumpMessages (1);
        }
        auto asset = unit.meta.getChildWithName ("asset");
        EXPECT_EQ (asset["title"].toString(), "Kick") << "round " << round;
        EXPECT_EQ ((int) asset["bpm"], 120);
        asset.removeProperty ("title", nullptr);
    }
    EXPECT_GE (peer.accepted(), 20);
    setApiBaseAddress (previousBase);
}
