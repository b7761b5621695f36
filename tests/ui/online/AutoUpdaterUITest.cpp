// The update panel against the real service: package names, versions, the rows and their
// buttons, downloads and the hand-over of a package, its failures, and the polling while the
// service does not answer.

#include "online/AutoUpdaterUI.h"

#include "online/WebSettings.h"
#include "ui/online/MakerContentFixture.h"

namespace
{
// Serves a catalogue of four products, each in a different state, and drives the panel against it.
// SetUp publishes the list and the packages, then records the installed versions in the settings
// tree. The tests open a panel, wait for its rows and find a product's row by name, since the
// order of the rows is not assumed. They call the panel's click and timer handlers directly and
// feed its client replies by hand where the service would not give them. A button changes with the
// package on disk, so the tests call refreshRows before they read one.
class UpdatePanel : public MakerContentFixture
{
protected:
    void SetUp() override
    {
        // Has to come first: the import and the tree writes below use the service and the settings
        // that the base fixture provides.
        MakerContentFixture::SetUp();
        // The catalogue: Rondivo 8.28 (installed here), a product never run here, one installed
        // in an older version, and one whose digest does not match its package.
        importCatalogue ({ { "versions.tsv", { "product\tversion\tdownload\tsha256",
                                               "Rondivo\t8.28\tupdates/Rondivo.pkg\t",
                                               "Other Tool\t2.5\tupdates/Other.pkg\t" + sha256Of (otherPackage),
                                               "Older Tool\t3.0\tupdates/Older.pkg\t",
                                               "Tampered\t1.0\tupdates/Tampered.pkg\t" + sha256Of ("what was signed") } } },
                         { { "updates/Rondivo.pkg", bytes ("rondivo package") },
                           { "updates/Other.pkg", bytes (otherPackage) },
                           { "updates/Older.pkg", bytes ("older package") },
                           { "updates/Tampered.pkg", bytes ("something else") } });
        // The same version as the catalogue offers, so this row starts with nothing to fetch.
        shared->getProductNode().setProperty ("version", (double) MySharedData::productVersion, nullptr);
        // The node's name goes through filterName because the product name has a space in it. 1.5
        // is below the 3.0 offered, and 0.5 below the 1.0 of the next product; Other Tool gets no
        // node at all, which is what makes it count as not installed.
        user().getOrCreateChildWithName (MySharedData::filterName ("Older Tool"), nullptr).setProperty ("version", 1.5, nullptr);
        user().getOrCreateChildWithName ("Tampered", nullptr).setProperty ("version", 0.5, nullptr);
    }

    /** Opens a panel and waits for its rows. */
    std::unique_ptr<AutoUpdaterUI> openWithRows()
    {
        auto panel = std::make_unique<AutoUpdaterUI>();
        panel->setVisible (true);   // as its window shows it
        const bool arrived = waitFor ([&] { return panel->getRows().size() == 4; });
        // An EXPECT and not an ASSERT, because a fatal check cannot leave a function that returns
        // a value. A caller therefore gets a panel even when the rows did not come.
        EXPECT_TRUE (arrived);
        // Brings the buttons up to date at once, so that the callers do not depend on when the
        // panel's own timer next runs.
        panel->refreshRows();
        return panel;
    }

    // The index of the product's row, or -1. The same index serves for getRows, downloadButtons
    // and productLinks, which run in parallel.
    static int rowOf (const AutoUpdaterUI& panel, const juce::String& product)
    {
        for (int i = 0; i < panel.getRows().size(); ++i)
            if (panel.getRows()[i].product == product)
                return i;
        return -1;
    }

    static juce::String buttonText (const AutoUpdaterUI& panel, const juce::String& product)
    {
        const int i = rowOf (panel, product);
        // A missing row gives a text that no button has, so the comparison fails with a readable
        // message instead of indexing with -1.
        return i < 0 ? juce::String ("<no row>") : panel.downloadButtons[i]->getButtonText();
    }

    // Calls the panel's handler and not the button, so the click arrives even when the button is
    // disabled. Several tests use this to prove that the handler itself refuses. The ASSERT ends
    // only this helper, not the test that called it.
    void click (AutoUpdaterUI& panel, const juce::String& product)
    {
        const int i = rowOf (panel, product);
        ASSERT_GE (i, 0) << product;
        panel.buttonClicked (panel.downloadButtons[i]);
    }

    // One text for the served bytes, for the digest in the catalogue and for the comparison after
    // the download, so the three cannot drift apart.
    const juce::String otherPackage { "the other tool's installer" };
};

TEST_F (UpdatePanel, PackageNamesArePlainFilesDirectlyInTheUpdatesFolder)
{
    // A null name means that the address must be refused, which shows as an empty juce::File.
    struct Case { juce::String address; const char* name; };
    const auto base = juce::String ("https://updates.example.com/");
    // The escapes are decoded before the last path part is taken: "a%2fb.pkg" becomes "a/b.pkg"
    // and gives "b.pkg", and "%2e%2e%2fSettings%2fuser" gives "user", still inside the updates
    // folder. Names that are empty, start with a dot or a tilde, or keep a colon are refused.
    // Plain http passes for the loopback address but not for another host.
    const Case cases[] = {
        { base + "updates/Rondivo.pkg", "Rondivo.pkg" },
        { base + "updates/Rondivo.pkg?build=7", "Rondivo.pkg" },
        { "http://127.0.0.1:8080/updates/Rondivo.pkg", "Rondivo.pkg" },
        { base + "updates/C:\\Installers\\Rondivo.pkg", "Rondivo.pkg" },
        { base + "updates/C:%5CInstallers%5CRondivo.pkg", "Rondivo.pkg" },
        { base + "updates/a%2fb.pkg", "b.pkg" },
        { base + "updates/Rondivo%20Setup.pkg", "Rondivo Setup.pkg" },
        { base + "updates/C:Rondivo.pkg", nullptr },
        { base + "updates/", nullptr },
        { base + "updates/.", nullptr },
        { base + "updates/..", nullptr },
        { base + "updates/~", nullptr },
        { base + "updates/~user", nullptr },
        { base + "updates/%7euser", nullptr },
        { base + "updates/%2e%2e", nullptr },
        { base + "updates/..%2f..%2f", nullptr },
        { base + "updates/.hidden", nullptr },
        { base + "updates/%2e%2e%2fSettings%2fuser", "user" },
        { "http://www.example.com/updates/Rondivo.pkg", nullptr },
        { "ftp://www.example.com/Rondivo.pkg", nullptr },
        { "file:///tmp/Rondivo.pkg", nullptr },
        { "javascript:alert('Rondivo.pkg')", nullptr },
        { "data:application/octet-stream;base64,AAAA", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases)
    {
        // The whole path is compared, not just the name, so a file of the right name in another
        // folder would fail.
        const auto file = AutoUpdaterUI::getUpdateFileForURL (juce::URL (c.address));
        if (c.name == nullptr)
            EXPECT_EQ (file, juce::File()) << c.address;
        else
            EXPECT_EQ (file, updateDir.getChildFile (c.name)) << c.address;
    }
}

TEST_F (UpdatePanel, VersionsCompareAtTheTwoDecimalsShown)
{
    // The value is a juce::var because a version may come as text or as a number; the last case is
    // a var with nothing in it.
    struct Case { juce::var text; double value; };
    // The whole text has to be one finite number that is not negative, with spaces around it
    // allowed. "8.28.1" is not cut down to 8.28, and "1e309" is beyond the range of a double, so
    // both read as 0.
    const Case cases[] = { { "8.28", 8.28 }, { " 2.5 ", 2.5 }, { "abc", 0.0 }, { "1e309", 0.0 }, { "-1", 0.0 },
                           { "", 0.0 }, { "8.28.1", 0.0 }, { "nan", 0.0 }, { 3.5, 3.5 }, { juce::var(), 0.0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (AutoUpdaterUI::readVersion (c.text), c.value) << c.text.toString();

    // The float nearest to 8.28 lies less than 0.0000005 below it. A plain comparison would find
    // the offered 8.28 newer than the installed 8.28 and offer the same update again and again;
    // rounded to two decimals the two are equal, while 8.27 and 8.29 still differ.
    const double widened = (double) 8.28f;   // as the user tree keeps it
    EXPECT_LT (widened, 8.28);
    EXPECT_EQ (AutoUpdaterUI::compareVersions (AutoUpdaterUI::readVersion ("8.28"), widened), 0);
    EXPECT_EQ (AutoUpdaterUI::compareVersions (8.29, widened), 1);
    EXPECT_EQ (AutoUpdaterUI::compareVersions (8.27, widened), -1);
}

TEST_F (UpdatePanel, RowsShowTheVersionsAndEachButtonFollowsItsPackage)
{
    // A package of the installed version left from an earlier update.
    updateDir.createDirectory();
    // Written before the panel opens, because it is the panel that has to find the file and remove
    // it.
    const auto leftover = updateDir.getChildFile ("Rondivo.pkg");
    leftover.replaceWithText ("old");

    auto panel = openWithRows();
    EXPECT_EQ (panel->getWidth(), 500);
    EXPECT_EQ (panel->getHeight(), 550);
    // The request names the system it runs on, and this expectation holds for a Linux run only.
    EXPECT_TRUE (logged ("updates/get_all_current_versions/")[0].endsWith ("OS=Linux"));

    const auto& rows = panel->getRows();
    // The row references are read before any more messages run, since a new list from the service
    // replaces the rows.
    const auto& rondivo = rows[rowOf (*panel, "Rondivo")];
    EXPECT_EQ (juce::String (rondivo.installed, 2), "8.28");
    // The label follows from the two versions and the file on disk: 8.28 against 8.28 has nothing
    // to fetch, no installed version gives "Download", and 1.5 against 3.0 gives "Get Update".
    // Once the package is there, both of the latter turn into "Install".
    EXPECT_EQ (buttonText (*panel, "Rondivo"), "Up To Date");
    EXPECT_FALSE (panel->downloadButtons[rowOf (*panel, "Rondivo")]->isEnabled());
    EXPECT_FALSE (leftover.exists()) << "a package of the installed version goes";

    const auto& other = rows[rowOf (*panel, "Other Tool")];
    EXPECT_FALSE (other.isInstalled);
    EXPECT_EQ (juce::String (other.installed, 2), "0.00");
    EXPECT_EQ (buttonText (*panel, "Other Tool"), "Download");
    EXPECT_EQ (buttonText (*panel, "Older Tool"), "Get Update");
    EXPECT_EQ (panel->downloadButtons[rowOf (*panel, "Older Tool")]->findColour (juce::TextButton::buttonColourId), juce::Colours::green);
    EXPECT_EQ (buttonText (*panel, "Tampered"), "Get Update");
    // The space is dropped from the product name to make the address of its page.
    EXPECT_EQ (panel->productLinks[rowOf (*panel, "Older Tool")]->getURL().toString (false),
               juce::String (MySharedData::defaultProductsPage) + "OlderTool");

    // Downloads land in the updates folder; the list stays through the download's own reply.
    click (*panel, "Other Tool");
    // Clicked without waiting for the first download, so neither of the two requests may push out
    // the other.
    click (*panel, "Older Tool");
    const auto otherFile = updateDir.getChildFile ("Other.pkg"), olderFile = updateDir.getChildFile ("Older.pkg");
    ASSERT_TRUE (waitFor ([&] { return otherFile.existsAsFile() && olderFile.existsAsFile(); }));
    // Gives the messages about the finished downloads time to reach the panel. They come through
    // the same client as the version list and must not be taken for a new list, which would cost
    // the rows.
    rondivo::test::pumpMessages (100);
    EXPECT_EQ (panel->getRows().size(), 4);
    panel->refreshRows();
    EXPECT_EQ (buttonText (*panel, "Other Tool"), "Install");
    EXPECT_EQ (buttonText (*panel, "Older Tool"), "Install");
    EXPECT_EQ (panel->downloadButtons[rowOf (*panel, "Older Tool")]->findColour (juce::TextButton::buttonColourId), juce::Colours::blue);
    EXPECT_EQ (otherFile.loadFileAsString(), otherPackage);

    // Install: here the system has no installer for a package, so it is shown in the file manager.
    click (*panel, "Other Tool");
    // The fixture's reveal hook notes the file instead of starting a file manager. Exactly one
    // entry means that the package was handed over once.
    EXPECT_EQ (revealed, juce::Array<juce::File> ({ otherFile }));
    EXPECT_TRUE (opened.isEmpty());
    // The panel is only hidden, not deleted, so the checks below may still use it.
    EXPECT_FALSE (panel->isVisible()) << "the panel closes once the package is handed over";
    EXPECT_TRUE (otherFile.existsAsFile());
    EXPECT_TRUE (logged ("send_error_email/").isEmpty());
    auto* notice = noticeTitled ("Package ready to install");
    ASSERT_NE (notice, nullptr) << "the user is told where the package is";
    EXPECT_TRUE (notice->getText().contains (otherFile.getFullPathName())) << notice->getText();
}

TEST_F (UpdatePanel, APackageThatCannotBeHandedOverIsReportedAndDeleted)
{
    // Two packages fail in different ways. One has the wrong content and must go, the other is
    // good but cannot be shown and must stay, and only the first is worth a report to the service.
    auto panel = openWithRows();
    const auto older = updateDir.getChildFile ("Older.pkg"), tampered = updateDir.getChildFile ("Tampered.pkg");
    click (*panel, "Older Tool");
    click (*panel, "Tampered");
    // The package with the wrong digest is expected on disk as well: the download keeps it, and
    // the digest is compared when Install is clicked.
    ASSERT_TRUE (waitFor ([&] { return older.existsAsFile() && tampered.existsAsFile(); }));
    panel->refreshRows();

    // A digest that does not match: never handed over.
    click (*panel, "Tampered");
    EXPECT_TRUE (revealed.isEmpty() && opened.isEmpty());
    EXPECT_FALSE (tampered.exists());
    EXPECT_TRUE (panel->isVisible());

    // No file manager takes the folder: the package stays, the user is told where it is.
    handOverWorks = false;
    click (*panel, "Older Tool");
    EXPECT_EQ (revealed.size(), 1);
    EXPECT_TRUE (older.existsAsFile());
    auto* notice = noticeTitled ("Could not open the package's folder");
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (notice->getText().contains (older.getFullPathName())) << notice->getText();
    EXPECT_EQ (noticeTitled ("Package ready to install"), nullptr);

    // Only the package that was never handed over is reported.
    rondivo::test::pumpMessages (300);
    ASSERT_TRUE (waitFor ([&] { return logged ("send_error_email/").size() == 1; }));
    for (const auto& line : logged ("send_error_email/"))
    {
        EXPECT_TRUE (line.contains ("subject=ERROR")) << line;
        // A space in a query may be written as %20 or as a plus sign, and both forms are accepted.
        EXPECT_TRUE (line.contains ("message=Could%20not%20run%20installer") || line.contains ("message=Could+not+run+installer")) << line;
    }
    panel->refreshRows();
    // Deleting the bad file puts the button back to fetching. Had it stayed, the button would say
    // "Install" and fail the same way each time.
    EXPECT_EQ (buttonText (*panel, "Tampered"), "Get Update") << "the next click downloads it again";
    EXPECT_EQ (buttonText (*panel, "Older Tool"), "Install") << "the kept package can be installed";
}

TEST_F (UpdatePanel, InstallOpensThePackagesFolderWithTheDesktopsOpenerOrSaysWhereItIs)
{
    auto panel = openWithRows();
    const auto other = updateDir.getChildFile ("Other.pkg");
    click (*panel, "Other Tool");
    ASSERT_TRUE (waitFor ([&] { return other.existsAsFile(); }));
    rondivo::test::pumpMessages (100);
    panel->refreshRows();
    ASSERT_EQ (buttonText (*panel, "Other Tool"), "Install");
    // Takes away the fixture's hook, so that from here on the real search for an opener on the
    // PATH runs. The download above is already done and does not need it.
    SystemHandOver::setRevealHook ({});

    // The desktop's opener as the PATH gives it: none, one that shows the folder, one that fails.
    // Each writes its record whole under another name and then moves it into place: the redirect
    // makes the file before it writes into it (the PATH holds the opener alone: mv by its path).
    rondivo::test::TempFolder bin;
    const auto record = bin.get().getChildFile ("opened.txt");
    // Kept so that the PATH can be put back after each click.
    const juce::String savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    // shownTitle is the notice expected as soon as the click returns. laterTitle is the one that
    // replaces it once the opener has ended with a failure, or null when the first one stays.
    struct Case { const char* what; const char* script; const char* shownTitle; const char* laterTitle; };
    const Case cases[] = {
        { "no opener", nullptr, "Could not open the package's folder", nullptr },
        { "an opener that shows the folder", "echo \"$1\" > \"%R.part\" && /bin/mv \"%R.part\" \"%R\"\nexit 0\n", "Package ready to install", nullptr },
        { "an opener with nothing to show it", "echo \"$1\" > \"%R.part\" && /bin/mv \"%R.part\" \"%R\"\nexit 3\n", "Package ready to install", "Could not open the package's folder" },
    };
    for (const auto& c : cases)
    {
        // Notices, record and opener of the case before are cleared first: an old notice or an old
        // record would satisfy the waits below at once.
        closeMessageWindows();
        record.deleteFile();
        const auto opener = bin.get().getChildFile ("xdg-open");
        opener.deleteFile();
        if (c.script != nullptr)
        {
            // The line ending is given as a plain line feed because JUCE writes a carriage return
            // too by default, and the system would then look for an interpreter whose name ends in
            // that character.
            opener.replaceWithText ("#!/bin/sh\n" + juce::String (c.script).replace ("%R", record.getFullPathName()), false, false, "\n");
            opener.setExecutePermission (true);
        }
        // Only the temporary folder is on the PATH during the click, so an opener installed on the
        // machine is not found. Nothing between here and the restore can leave the test, as the
        // ASSERT in click returns from click alone.
        setenv ("PATH", bin.get().getFullPathName().toRawUTF8(), 1);
        EXPECT_EQ (SystemHandOver::findDesktopOpener(), c.script != nullptr ? opener : juce::File()) << c.what;
        // A successful hand-over in the case before has hidden the panel.
        panel->setVisible (true);
        click (*panel, "Other Tool");
        setenv ("PATH", savedPath.toRawUTF8(), 1);

        // Looked up without waiting: the notice is there when the click returns. An opener that
        // fails later therefore first gets the notice of success, as its exit code is not known
        // yet.
        auto* shown = noticeTitled (c.shownTitle);
        ASSERT_NE (shown, nullptr) << c.what;
        EXPECT_TRUE (shown->getText().contains (other.getFullPathName())) << c.what << ": " << shown->getText();
        EXPECT_TRUE (other.existsAsFile()) << c.what << ": the package is kept";
        if (c.script != nullptr)
        {
            // The opener runs as a process of its own, so its record may appear well after the
            // click.
            ASSERT_TRUE (waitFor ([&] { return record.existsAsFile(); })) << c.what;
            EXPECT_EQ (record.loadFileAsString().trim(), updateDir.getFullPathName()) << c.what << ": the opener gets the package's folder";
        }
        if (c.laterTitle != nullptr)
        {
            ASSERT_TRUE (waitFor ([&] { return noticeTitled (c.laterTitle) != nullptr; })) << c.what;
            EXPECT_TRUE (noticeTitled (c.laterTitle)->getText().contains (other.getFullPathName())) << c.what;
            EXPECT_EQ (noticeTitled (c.shownTitle), nullptr) << c.what << ": the first notice gives way";
        }
        // Also holds after the failure has replaced the first notice: the user never has two
        // notices about one package.
        EXPECT_EQ (StandingNotice::getLiveNotices().size(), 1) << c.what;
    }
    EXPECT_TRUE (logged ("send_error_email/").isEmpty());
}

TEST_F (UpdatePanel, NothingOutsideItsPackagesChanges)
{
    // A folder with a package's name is no package and stays; so does an updates "folder" that is a file.
    updateDir.getChildFile ("Rondivo.pkg").getChildFile ("keep.txt").create();
    updateDir.getChildFile ("Other.pkg").getChildFile ("keep.txt").create();
    // The second argument is the folder that the listing leaves out. The updates folder is changed
    // by the test itself, so it cannot be part of the comparison at the end.
    const auto makerBefore = listing (appDir, updateDir);
    const auto homeBefore = listing (rondivo::test::testHome(), appDir);

    {
        auto panel = openWithRows();
        for (auto product : { "Rondivo", "Other Tool" })
        {
            EXPECT_FALSE (panel->downloadButtons[rowOf (*panel, product)]->isEnabled()) << product;
            // The button is disabled, but the handler is called all the same and has to refuse
            // without touching the folder.
            click (*panel, product);
        }
        // Time enough for a wrongly started download or deletion to show before the checks.
        rondivo::test::pumpMessages (300);
        EXPECT_TRUE (updateDir.getChildFile ("Rondivo.pkg").getChildFile ("keep.txt").existsAsFile());
        EXPECT_TRUE (updateDir.getChildFile ("Other.pkg").getChildFile ("keep.txt").existsAsFile());
        EXPECT_FALSE (panel->client.isDownloading());
    }

    updateDir.deleteRecursively();
    updateDir.replaceWithText ("not a folder");
    {
        auto panel = openWithRows();
        for (auto* button : panel->downloadButtons)
            EXPECT_FALSE (button->isEnabled());
        click (*panel, "Older Tool");
        rondivo::test::pumpMessages (300);
        EXPECT_EQ (updateDir.loadFileAsString(), "not a folder");
    }
    updateDir.deleteFile();

    EXPECT_EQ (listing (appDir, updateDir), makerBefore);
    EXPECT_EQ (listing (rondivo::test::testHome(), appDir), homeBefore);
}

TEST_F (UpdatePanel, ChecksOnlineWithCyclingDotsUntilTheServiceAnswers)
{
    // Stopped before the panel is made, so that its first request already fails.
    service.stop();
    juce::uint32 clock = 100000;
    AutoUpdaterUI panel;
    // Without this, real ticks would come between the simulated ones and make the number of
    // requests depend on the speed of the machine.
    panel.stopTimer();   // the test runs the timer's ticks itself
    panel.setClock ([&clock] { return clock; });
    // The constructor may have asked already, so the requests are counted from here.
    const int first = panel.versionRequests;

    struct Case { juce::uint32 ms; const char* text; };
    // One more dot on each side every 250 ms, starting again after four. At 999 ms, 999 / 250
    // gives step 3 and so four dots; at 1000 ms the step is 4, which wraps round to one dot.
    const Case dots[] = { { 0, ". Checking Online ." }, { 249, ". Checking Online ." }, { 250, ".. Checking Online .." },
                          { 500, "... Checking Online ..." }, { 999, ".... Checking Online ...." },
                          { 1000, ". Checking Online ." } };
    for (const auto& c : dots)
    {
        clock = 100000 + c.ms;
        EXPECT_EQ (panel.getCheckingText(), c.text) << c.ms;
    }

    // Asked again at most every 2 s while nothing has come, however often the timer runs.
    clock = 100000;
    panel.setClock ([&clock] { return clock; });
    for (int step = 0; step < 60; ++step)
    {
        // The clock is simulated but the failing connection takes real time. Without the wait,
        // many ticks could pass while one request is still running, and a due request would be
        // missed.
        ASSERT_TRUE (waitFor ([&] { return ! panel.client.isThreadRunning(); }));
        clock += AutoUpdaterUI::timerIntervalMs;
        panel.timerCallback();
    }
    // 60 ticks of 66 ms: 3960 ms, so one request at 2000 ms and none yet at 4000.
    EXPECT_EQ (panel.versionRequests - first, 1);
    EXPECT_TRUE (panel.getRows().isEmpty());

    service.restart();
    ASSERT_TRUE (service.isRunning()) << service.problem();
    // The address is set again after the restart, so that the panel's next request goes to where
    // the service now listens.
    setApiBaseAddress (service.baseAddress());
    // One whole retry interval passes at once, so the single tick below is enough to ask again.
    clock += AutoUpdaterUI::retryIntervalMs;
    ASSERT_TRUE (waitFor ([&] { return ! panel.client.isThreadRunning(); }));
    panel.timerCallback();
    EXPECT_TRUE (waitFor ([&] { return panel.getRows().size() == 4; }));
}

TEST_F (UpdatePanel, BadAnswersKeepCheckingAndOddProductNamesStayInTheirPlace)
{
    AutoUpdaterUI panel;
    ASSERT_TRUE (waitFor ([&] { return panel.getRows().size() == 4; }));
    // The replies below are filed under the address of the version list, which is how the panel
    // knows them as one.
    const auto versions = juce::URL (service.baseAddress() + "updates/get_all_current_versions/");

    // Answers without rows leave the rows already shown.
    for (auto json : { "", "{}", "{\"products\": [{\"product\": \"X\"}]}", "not json", "[]" })
    {
        // Plays a reply without the network: the text is stored, then the panel is told
        // synchronously, so the rows can be checked on the next line without a wait.
        panel.client.saveResponse (versions, json);
        panel.client.sendSynchronousChangeMessage();
        EXPECT_EQ (panel.getRows().size(), 4) << json;
    }

    juce::StringArray entries;
    // Far more entries than the panel may show. The surplus is dropped, and the height follows the
    // capped count and not the 10000 received.
    for (int i = 0; i < 10000; ++i)
        entries.add (R"({"product": "P)" + juce::String (i) + R"(", "version": "1.0"})");
    const auto many = "[" + entries.joinIntoString (",") + "]";
    panel.client.saveResponse (versions, many);
    panel.client.sendSynchronousChangeMessage();
    EXPECT_EQ (panel.getRows().size(), AutoUpdaterUI::maxRows);
    // The last row starts rowStep * (maxRows - 1) below the first, and 45 pixels more make room
    // for that row and the edge.
    EXPECT_EQ (panel.getHeight(), AutoUpdaterUI::firstRowY + AutoUpdaterUI::rowStep * (AutoUpdaterUI::maxRows - 1) + 45);

    panel.client.saveResponse (versions, R"([{"product": "../../Settings", "version": "1", "download": "https://x.example/a.pkg"},
                                             {"product": "Kl\u00e4nge/\u00fcber", "version": "1", "download": "https://x.example/b.pkg"}])");
    panel.client.sendSynchronousChangeMessage();
    ASSERT_EQ (panel.getRows().size(), 2);
    EXPECT_EQ (panel.productLinks[0]->getURL().toString (false), juce::String (MySharedData::defaultProductsPage) + "Settings");
    EXPECT_EQ (panel.productLinks[1]->getURL().toString (false), juce::String (MySharedData::defaultProductsPage) + "Klngeber");
    EXPECT_EQ (panel.productLinks[0]->getButtonText(), "../../Settings");
    // A name made like a path must not match anything in the settings tree and so count as
    // installed.
    EXPECT_FALSE (panel.getRows()[0].isInstalled);
}

TEST_F (UpdatePanel, ALowerOrUnreadableVersionLeavesTheButtonAsItWas)
{
    auto panel = openWithRows();
    const int index = rowOf (*panel, "Rondivo");
    ASSERT_GE (index, 0);
    ASSERT_EQ (buttonText (*panel, "Rondivo"), "Up To Date");
    ASSERT_FALSE (panel->downloadButtons[index]->isEnabled());
    // A copy of the file's path, because the rows are replaced by each list sent below.
    const auto package = panel->getRows()[index].package;
    const auto versionsAddress = juce::URL (service.baseAddress() + "updates/get_all_current_versions/");

    // The same list again, but with Rondivo's version replaced.
    auto listWith = [&] (const juce::String& rondivoVersion)
    {
        juce::StringArray entries;
        for (const auto& row : panel->versions)
        {
            const auto version = row["product"].toString() == "Rondivo" ? rondivoVersion : juce::JSON::toString (row["version"]);
            entries.add ("{\"product\": " + juce::JSON::toString (row["product"]) + ", \"version\": " + version
                         + ", \"download\": " + juce::JSON::toString (row["download"]) + "}");
        }
        return "[" + entries.joinIntoString (",") + "]";
    };

    // 8.27 is just below the installed 8.28, and the other three hold no number and read as 0.
    // Neither kind may bring back the download button.
    for (auto version : { "\"8.27\"", "\"x8\"", "\"\"", "null" })
    {
        panel->client.saveResponse (versionsAddress, listWith (version));
        panel->client.sendSynchronousChangeMessage();
        panel->refreshRows();
        EXPECT_EQ (buttonText (*panel, "Rondivo"), "Up To Date") << version;
        EXPECT_FALSE (panel->downloadButtons[index]->isEnabled()) << version;

        // Even a click that reaches the button fetches nothing older or unknown.
        click (*panel, "Rondivo");
        rondivo::test::pumpMessages (200);
        EXPECT_FALSE (package.exists()) << version;
        EXPECT_TRUE (panel->isVisible());
    }
}

TEST_F (UpdatePanel, AServiceSilentForTenSecondsIsToldWhileThePanelKeepsAsking)
{
    service.stop();
    juce::uint32 clock = 500000;
    AutoUpdaterUI panel;
    panel.stopTimer();
    panel.setClock ([&clock] { return clock; });
    const int first = panel.versionRequests;

    // Runs ticks until the clock is at least toMs past its start. It overshoots by less than one
    // tick: a call with 9900 ends exactly there after 150 ticks of 66 ms, and the next one with
    // 10000 ends at 10032.
    auto tick = [&] (juce::uint32 toMs)
    {
        while (clock < 500000 + toMs)
        {
            ASSERT_TRUE (waitFor ([&] { return ! panel.client.isThreadRunning(); }));
            clock += AutoUpdaterUI::timerIntervalMs;
            panel.timerCallback();
        }
    };
    tick (9900);
    EXPECT_EQ (panel.getUnreachableText(), "") << "no word before ten seconds";
    tick (10000);
    EXPECT_TRUE (panel.getUnreachableText().contains ("cannot be reached")) << panel.getUnreachableText();
    const int asked = panel.versionRequests;
    // With 2000 ms between requests, rounded up to whole ticks, they fall at 2046, 4092, 6138 and
    // 8184 ms: four before the ten seconds are over.
    EXPECT_GE (asked - first, 4);
    tick (14100);
    EXPECT_GT (panel.versionRequests, asked) << "it keeps asking while it says so";

    // The line is drawn under the checking text.
    panel.setSize (500, 550);
    // A strip 20 pixels high that starts at 289, 14 below the middle of the panel, where the
    // second line of text belongs.
    const auto lineArea = juce::Rectangle<int> (0, 550 / 2 + 14, 500, 20);
    // Counts the pixels in the strip that differ from the top left corner, which is taken as the
    // background colour.
    auto inked = [&] (const juce::Image& image)
    {
        int n = 0;
        for (int y = lineArea.getY(); y < lineArea.getBottom(); ++y)
            for (int x = lineArea.getX(); x < lineArea.getRight(); ++x)
                n += image.getPixelAt (x, y) != image.getPixelAt (0, 0) ? 1 : 0;
        return n;
    };
    // More than 50 pixels means real text and not a stray dot or the edge of another line.
    EXPECT_GT (inked (panel.createComponentSnapshot (panel.getLocalBounds())), 50);

    service.restart();
    ASSERT_TRUE (service.isRunning()) << service.problem();
    setApiBaseAddress (service.baseAddress());
    clock += AutoUpdaterUI::retryIntervalMs;
    ASSERT_TRUE (waitFor ([&] { return ! panel.client.isThreadRunning(); }));
    panel.timerCallback();
    ASSERT_TRUE (waitFor ([&] { return panel.getRows().size() == 4; }));
    // The arrival of the rows has to clear the message too, not just hide it behind them.
    EXPECT_EQ (panel.getUnreachableText(), "");
}

} // namespace
