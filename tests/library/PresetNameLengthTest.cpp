// The save panel and the market agree on how long a preset name may be: whatever the panel lets
// go out reaches the market's store as typed, and a longer name is told before anything is sent.

#include "library/PresetSavePanel.h"
#include "service/RawHttp.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

TEST (PresetNameLength, ANameThePanelSendsIsStoredAsTypedAndALongerOneIsToldFirst)
{
    ServiceUnderTest s;
    ASSERT_TRUE (s.service.isRunning()) << s.service.problem();
    const auto token = s.signUp ("namer@example.com", "namer");
    ASSERT_FALSE (token.empty());

    auto repeated = [] (const char* piece, int times)
    {
        juce::String text;
        for (int i = 0; i < times; ++i)
            text += juce::String::fromUTF8 (piece);
        return text;
    };
    struct Case { const char* what; juce::String name; bool sent; };
    const Case cases[] = {
        { "128 ASCII letters", repeated ("a", 128), true },
        { "129 ASCII letters (the file name would be cut)", repeated ("b", 129), false },
        { "66 three-byte characters (198 bytes)", repeated ("\xe6\x97\xa5", 66), true },
        { "67 three-byte characters (201 bytes)", repeated ("\xe6\x97\xa5", 67), false },
        { "128 three-byte characters (384 bytes)", repeated ("\xe6\x97\xa5", 128), false },
        { "50 four-byte characters (200 bytes)", repeated ("\xf0\x9f\xa5\x81", 50), true },
        { "51 four-byte characters (204 bytes)", repeated ("\xf0\x9f\xa5\x81", 51), false },
        { "100 two-byte characters and a blank", repeated ("\xc3\xa9", 100) + " ", false },
    };
    for (auto& c : cases)
    {
        const auto problem = PresetSavePanel::nameLengthProblem (c.name);
        EXPECT_EQ (problem.isEmpty(), c.sent) << c.what << ": " << problem;
        if (! c.sent)
        {
            EXPECT_TRUE (problem.contains ("128 characters") && problem.contains ("200 bytes")) << c.what << ": " << problem;
            continue;
        }
        // What the panel sends is the legal file name of what was typed: here the name itself.
        const auto sent = juce::File::createLegalFileName (c.name);
        ASSERT_EQ (sent, c.name) << c.what;
        const auto stored = toReply (s.client().Post ("/presets/upload_preset/", ServiceUnderTest::bearer (token), httplib::MultipartFormDataItems {
            { "name", sent.toStdString(), "", "" }, { "product_name", "Rondivo", "", "" }, { "preset_file", "<p/>", "p.fx", "" } }));
        EXPECT_EQ (stored.status, 200) << c.what << ": " << stored.body;
        EXPECT_EQ (stored.json["name"].toString(), c.name) << c.what;
    }
}
