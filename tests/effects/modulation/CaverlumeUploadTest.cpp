// The convolution reverb's own responses travel to the web service when a preset is saved:
// only a file the user loaded, once, and the answer becomes the preset's clip.

#include "effects/modulation/CaverlumeRig.h"
#include "online/ServiceClientTest.h"

#include <gtest/gtest.h>

using rondivo::test::CaverlumeRig;
using rondivo::test::TempFolder;
using rondivo::test::writeSampleTaps;

namespace
{
// Each test runs with a freshly registered user in the shared data. SharedResourcePointer hands
// every holder in the process the same object, so the user tree is emptied on both sides of a
// test.
class CaverlumeUploadTest : public ServiceClientTest
{
protected:
    void SetUp() override
    {
        ServiceClientTest::SetUp();
        shared->userTree.removeAllProperties (nullptr);
        // A fatal failure here makes GoogleTest skip the test body, so no upload is tried without
        // a user.
        auto reply = API_Adaptor::customerRegistration ("cave@example.com", "caver", "correct horse");
        ASSERT_FALSE (reply.hasProperty ("error_message")) << reply.toXmlString();
        shared->update_QV_UserData (reply);
    }

    void TearDown() override
    {
        shared->userTree.removeAllProperties (nullptr);
        ServiceClientTest::TearDown();
    }

    juce::SharedResourcePointer<MySharedData> shared;
};

TEST_F (CaverlumeUploadTest, AnOwnResponseIsUploadedOnceAndBecomesTheAsset)
{
    CaverlumeRig rig;
    // The factory response is not the user's: saving it sends nothing.
    rig.unit.uploadAssets (false);
    EXPECT_EQ (logged ("audioclip/upload_audio/").size(), 0);

    TempFolder files;
    const auto own = writeSampleTaps (files / "My Hall.wav", 48000.0, 4800, { { 0, 1.0f }, { 2400, 0.3f } });
    ASSERT_TRUE (rig.unit.loadOwnImpulse (own));

    auto meta = rig.unit.getPresetMetaData();
    EXPECT_EQ (meta["product_name"].toString(), "Caverlume");
    // 8.28f widened to double, which is not equal to the double 8.28.
    EXPECT_EQ ((double) meta["product_version"], 8.279999732971191);
    EXPECT_EQ (meta["name"].toString(), "My Hall");
    EXPECT_EQ (meta["preset_name"].toString(), "My Hall");
    EXPECT_FALSE (meta.hasProperty ("id"));
    EXPECT_FALSE (meta.hasProperty ("pack")) << "nothing of the factory preset stays";
    EXPECT_TRUE (rig.unit.isDirty());
    // -1 stands until the service has answered with an id.
    EXPECT_EQ (rig.unit.getAssetId(), -1);

    rig.unit.uploadAssets (false);
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return logged ("audioclip/upload_audio/").size() == 1; }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_TRUE (logged ("audioclip/upload_audio/")[0].contains ("multipart: audio_file pack title user_id"))
        << logged ("audioclip/upload_audio/")[0];
    const int clip = rig.unit.getAssetId();
    EXPECT_GT (clip, 0) << "the answer's id is the preset's clip";
    EXPECT_EQ (rig.unit.getPresetMetaData().getChildWithName ("asset")["title"].toString(), "My Hall");

    // Once per file.
    rig.unit.uploadAssets (true);
    // A second request could still be on its way when the call returns, so it gets 200 ms to reach
    // the log before the count is read.
    rondivo::test::pumpMessages (200);
    EXPECT_EQ (logged ("audioclip/upload_audio/").size(), 1);
    EXPECT_EQ (rig.unit.getAssetId(), clip);
}

TEST_F (CaverlumeUploadTest, AServiceThatIsDownLeavesTheMetadataAlone)
{
    CaverlumeRig rig;
    TempFolder files;
    const auto own = writeSampleTaps (files / "Quarry.wav", 48000.0, 4800, { { 0, 1.0f } });
    ASSERT_TRUE (rig.unit.loadOwnImpulse (own));
    // A ValueTree is a reference to shared data; without createCopy a change in place would show
    // in both trees and the comparison would pass.
    const auto before = rig.unit.getPresetMetaData().createCopy();

    setApiBaseAddress ("http://127.0.0.1:9/");
    rig.unit.uploadAssets (false);
    // Nothing is pumped between the call and this check, so a failed upload must leave the
    // metadata intact by the time the call returns.
    EXPECT_TRUE (rig.unit.getPresetMetaData().isEquivalentTo (before)) << rig.unit.getPresetMetaData().toXmlString();
    EXPECT_EQ (rig.unit.getOwnImpulseFile(), own.getFullPathName()) << "a later save tries again";

    setApiBaseAddress (service.baseAddress());
    // The file is not loaded again: the retry works from the path the unit kept after the failure.
    rig.unit.uploadAssets (false);
    EXPECT_GT (rig.unit.getAssetId(), 0);
}

TEST_F (CaverlumeUploadTest, AFileThatCannotServeChangesNothing)
{
    CaverlumeRig rig;
    TempFolder files;
    // The extension is right and the content is not, so the refusal has to come from reading the
    // file.
    const auto text = files / "notes.wav";
    text.replaceWithText ("no audio");
    const auto before = rig.unit.getPresetMetaData().createCopy();
    EXPECT_FALSE (rig.unit.loadOwnImpulse (text));
    EXPECT_TRUE (rig.unit.getPresetMetaData().isEquivalentTo (before));
    EXPECT_TRUE (rig.unit.getOwnImpulseFile().isEmpty());
    rig.unit.uploadAssets (false);
    EXPECT_EQ (logged ("audioclip/upload_audio/").size(), 0);
}
} // namespace
