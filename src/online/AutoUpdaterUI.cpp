#include "online/AutoUpdaterUI.h"

#include "framework/globals.h"
#include "online/AutoUpdater.h"
#include "online/DownloadLocations.h"
#include "online/SystemHandOver.h"
#include "online/WebRequest.h"
#include "online/WebSettings.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/editor/StandingNotice.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <filesystem>
#include <tuple>

namespace
{
const char* const versionsPath = "updates/get_all_current_versions/";
/** Longest package name most file systems take, in bytes. */
constexpr int maxNameBytes = 255;
/** Versions beyond this are not versions: such a text reads as 0. */
constexpr double largestVersion = 1.0e6;

/** One file name that stays where it is put: no separators, no drive, no "." or ".." and no
    hidden or home-folder names. */
bool isPlainFileName (const juce::String& name)
{
    if (name.isEmpty() || name.getNumBytesAsUTF8() > maxNameBytes || name.containsAnyOf ("/\\:")
        || name.startsWithChar ('.') || name.startsWithChar ('~'))
        return false;
    for (auto c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

/** Hands a package to the system: its installer where the system has one for the kind of
    package, the file manager otherwise. Returns whether the hand-over happened and whether an
    installer was opened. */
struct HandOver
{
    bool done = false, installerOpened = false;
};

bool systemInstalls (const juce::File& package)
{
   #if JUCE_MAC
    return package.hasFileExtension ("pkg;mpkg;dmg");
   #elif JUCE_WINDOWS
    return package.hasFileExtension ("exe;msi");
   #else
    juce::ignoreUnused (package);
    return false;
   #endif
}

/** Tells where a package shown in (or kept from) the file manager is, in a notice that stays:
    the user installs it from there, so its path must stay readable. */
void tellNothingOpened (const juce::File& package)
{
    StandingNotice::show ("Could not open the package's folder",
                          "The package is at:\n" + package.getFullPathName()
                              + "\n\nNo file manager could be opened on this desktop. Open that folder yourself to install it.");
}

HandOver handOver (const juce::File& package)
{
    if (systemInstalls (package))
        return { SystemHandOver::openDocument (package), true };
    // The opener may give up after a while: the notice then says so instead.
    auto ready = std::make_shared<juce::Component::SafePointer<StandingNotice>>();
    const bool opened = SystemHandOver::revealToUser (package, [ready, package]
    {
        delete ready->getComponent();
        tellNothingOpened (package);
    });
    if (opened)
        *ready = new StandingNotice ("Package ready to install",
                                     "The package is at:\n" + package.getFullPathName()
                                         + "\n\nIts folder is being opened in your file manager; install it from there.");
    else
        tellNothingOpened (package);
    // The package is the user's to install by hand even when no folder could be shown.
    return { true, false };
}

juce::String productLinkTarget (MySharedData& shared, const juce::String& product)
{
    juce::String page (MySharedData::defaultProductsPage);
    if (shared.settingsFile != nullptr)
        page = shared.settingsFile->getValue (MySharedData::productsPageKey, page);
    if (! page.endsWithChar ('/'))
        page << '/';
    return page + MySharedData::filterName (product);
}

/** A product link that opens its page through the browser hook. */
/** The cells behind a row's texts let a little of the panel through. */
constexpr juce::uint8 cellAlpha = 0xE6;

class ProductLink : public juce::HyperlinkButton
{
public:
    ProductLink (const juce::String& text, const juce::URL& page) : juce::HyperlinkButton (text, page) {}

    // The link lies on its row's cell: its colour is made to read there in every skin.
    void lookAndFeelChanged() override { takeReadableColour(); }
    void parentHierarchyChanged() override { takeReadableColour(); }

    void takeReadableColour()
    {
        const auto cell = groundUnder (*this).overlaidWith (findColour (skinColour34).withAlpha (cellAlpha));
        setColour (textColourId, readableOn (getLookAndFeel().findColour (textColourId), cell, *this));
    }

    void clicked() override
    {
        if (WebRequest::isAllowedAddress (getURL()))
            SystemHandOver::launchInDefaultBrowser (getURL());
    }
};

void colourButton (juce::TextButton& b, juce::Colour c)
{
    b.setColour (juce::TextButton::buttonColourId, c);
    b.setColour (juce::TextButton::buttonOnColourId, c);
}
} // namespace

//==============================================================================
AutoUpdaterUI::AutoUpdaterUI()
    : ColorShiftingComponent ("AutoUpdaterUI")
{
    if (sharedData->autoUpdater == nullptr)
        sharedData->autoUpdater = std::make_unique<AutoUpdater>();
    userTree = sharedData->userTree;

    client.addChangeListener (this);
    openedAt = now();
    askForVersions();

    setSize (panelWidth, panelHeight);
    startTimer (timerIntervalMs);
}

AutoUpdaterUI::~AutoUpdaterUI()
{
    stopTimer();
    client.removeChangeListener (this);
    for (auto* b : downloadButtons)
        b->removeListener (this);
}

void AutoUpdaterUI::setClock (std::function<juce::uint32()> newClock)
{
    clock = std::move (newClock);
    lastRequest = openedAt = now();
}

juce::uint32 AutoUpdaterUI::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

void AutoUpdaterUI::askForVersions()
{
    lastRequest = now();
    ++versionRequests;
    client.getAllCurrentVersions();
}

//==============================================================================
juce::File AutoUpdaterUI::getUpdateFileForURL (const juce::URL& address)
{
    if (! WebRequest::isAllowedAddress (address))
        return {};

    // Cleaned before and after unescaping, so encoded separators and drive prefixes go too.
    const auto path = cleanFilePath (juce::URL::removeEscapeChars (cleanFilePath (address.getSubPath (false))));
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    if (! isPlainFileName (name))
        return {};

    const auto file = updateDir.getChildFile (name);
    return file.getParentDirectory() == updateDir ? file : juce::File();
}

double AutoUpdaterUI::readVersion (const juce::var& value)
{
    double v = 0.0;
    if (value.isDouble() || value.isInt() || value.isInt64())
    {
        v = (double) value;
    }
    else
    {
        const auto text = value.toString().trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789.+-eE"))
            return 0.0;
        char* end = nullptr;
        const auto utf8 = text.toStdString();
        v = std::strtod (utf8.c_str(), &end);
        if (end == nullptr || *end != '\0')
            return 0.0;
    }
    return std::isfinite (v) && v >= 0.0 && v <= largestVersion ? v : 0.0;
}

int AutoUpdaterUI::compareVersions (double a, double b)
{
    // The user tree keeps 8.28 as a widened float (8.2799...): compare what is shown.
    const auto hundredthsA = std::llround (a * 100.0), hundredthsB = std::llround (b * 100.0);
    return hundredthsA < hundredthsB ? -1 : (hundredthsA > hundredthsB ? 1 : 0);
}

double AutoUpdaterUI::getInstalledVersion (const juce::String& product) const
{
    const auto node = userTree.getChildWithName (MySharedData::filterName (product));
    return node.isValid() ? readVersion (node.getProperty ("version")) : 0.0;
}

//==============================================================================
void AutoUpdaterUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &client)
        return;
    // The newest versions reply, not simply the newest reply: a finished package download is
    // stored too and must not wipe the list.
    const auto reply = client.getMostRecentResponseOfType (juce::URL (apiBaseAddress() + versionsPath));
    if (reply.url.toString (false).isNotEmpty())
        takeVersions (reply.tree);
    refreshRows();
    repaint();
}

void AutoUpdaterUI::takeVersions (const juce::ValueTree& reply)
{
    juce::ValueTree taken ("versions");
    for (const auto& row : reply)
    {
        if (! row.hasType ("object"))
            continue;   // an answer that is an object, not a list of products
        if (taken.getNumChildren() >= maxRows)
            break;
        taken.appendChild (row.createCopy(), nullptr);
    }
    // A failed or empty answer leaves the rows already shown.
    if (taken.getNumChildren() == 0)
        return;

    versions = taken;
    rows.clearQuick();
    for (const auto& v : versions)
    {
        Row row;
        row.product = v["product"].toString();
        row.available = readVersion (v["version"]);
        row.download = juce::URL (v["download"].toString());
        row.package = getUpdateFileForURL (row.download);
        row.sha256 = v["sha256"].toString().trim();
        rows.add (row);
    }
}

void AutoUpdaterUI::timerCallback()
{
    if (rows.isEmpty() && ! client.isThreadRunning() && (juce::uint32) (now() - lastRequest) >= retryIntervalMs)
        askForVersions();
    // The dots move while checking; once rows are shown only a change is drawn again.
    if (refreshRows() || rows.isEmpty())
        repaint();
}

bool AutoUpdaterUI::refreshRows()
{
    bool changed = false;
    const bool folderUsable = ! updateDir.exists() || updateDir.isDirectory();

    for (int i = 0; i < rows.size(); ++i)
    {
        auto& row = rows.getReference (i);

        // A row whose product changed gets a new link: the button's setURL assigns a URL, and the
        // framework's URL assignment hands a null pointer to memcpy for its empty post data.
        if (i >= productLinks.size() || productLinks[i]->getButtonText() != row.product)
        {
            changed = changed || i >= productLinks.size();
            auto* link = new ProductLink (row.product, juce::URL (productLinkTarget (*sharedData, row.product)));
            link->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            link->setFont (juce::Font (15.0f), false);
            if (i < productLinks.size())
                link->setBounds (productLinks[i]->getBounds());
            productLinks.set (i, link, true);
            addAndMakeVisible (link);
        }
        if (i >= downloadButtons.size())
        {
            auto* button = downloadButtons.add (new juce::TextButton ("Download"));
            button->setName ("Download");
            colourButton (*button, juce::Colours::orange);
            button->addListener (this);
            addAndMakeVisible (button);
        }

        const auto installedNode = userTree.getChildWithName (MySharedData::filterName (row.product));
        row.isInstalled = installedNode.isValid();
        row.installed = row.isInstalled ? readVersion (installedNode.getProperty ("version")) : 0.0;

        // One look at the disk per row: a plain file is a package; a folder of that name is not,
        // and is left alone.
        bool isFile = false, blocked = ! folderUsable || row.package == juce::File();
        if (! blocked)
        {
            ++fileChecks;
            std::error_code error;
            const auto status = std::filesystem::symlink_status (row.package.getFullPathName().toStdString(), error);
            isFile = status.type() == std::filesystem::file_type::regular;
            blocked = ! isFile && status.type() != std::filesystem::file_type::not_found;
        }
        const auto before = std::make_tuple (row.isInstalled, row.installed, row.packagePresent, row.action);
        row.packagePresent = isFile;

        auto& button = *downloadButtons[i];
        const int order = compareVersions (row.available, row.installed);
        if (! row.isInstalled)
            row.action = isFile ? Action::install : Action::download;
        else if (order > 0)
            row.action = isFile ? Action::installUpdate : Action::getUpdate;
        else if (order == 0)
            row.action = Action::upToDate;
        else
            row.action = Action::unchanged;

        switch (row.action)
        {
            case Action::download:      button.setButtonText ("Download"); break;
            case Action::install:       button.setButtonText ("Install"); break;
            case Action::getUpdate:     button.setButtonText ("Get Update"); colourButton (button, juce::Colours::green); break;
            case Action::installUpdate: button.setButtonText ("Install"); colourButton (button, juce::Colours::blue); break;
            case Action::upToDate:
                button.setButtonText ("Up To Date");
                if (isFile)
                {
                    row.package.deleteFile();
                    row.packagePresent = false;
                }
                break;
            case Action::unchanged: break;
        }
        // A lower or unreadable version leaves the button as it was, caption and state alike.
        if (row.action != Action::unchanged)
            button.setEnabled (row.action != Action::upToDate && ! blocked);
        changed = changed || before != std::make_tuple (row.isInstalled, row.installed, row.packagePresent, row.action);
    }

    const int wanted = rows.isEmpty() ? 0 : firstRowY + rowStep * (rows.size() - 1) + 45;
    if (wanted > getHeight())
        setSize (getWidth(), wanted);
    layOutRows();
    return changed;
}

void AutoUpdaterUI::resized()
{
    layOutRows();
}

void AutoUpdaterUI::layOutRows()
{
    const int column = (getWidth() - 40) / 4;
    for (int i = 0; i < productLinks.size(); ++i)
        productLinks[i]->setBounds (20, firstRowY + rowStep * i, column - 2, 20);
    for (int i = 0; i < downloadButtons.size(); ++i)
        downloadButtons[i]->setBounds (3 * column + 20, firstRowY + rowStep * i, column - 2, 20);
}

//==============================================================================
juce::String AutoUpdaterUI::getUnreachableText() const
{
    const bool waitedLong = (juce::uint32) (now() - openedAt) >= unreachableAfterMs;
    return rows.isEmpty() && waitedLong ? juce::String (unreachableText) : juce::String();
}

juce::String AutoUpdaterUI::getCheckingText() const
{
    const auto dots = juce::String::repeatedString (".", (int) (now() % 1000) / 250 + 1);
    return dots + " Checking Online " + dots;
}

void AutoUpdaterUI::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const int column = (w - 40) / 4;
    const auto text = findColour (skinColour06);

    if (rows.isEmpty())
    {
        g.setColour (text);
        g.setFont (juce::Font (15.0f));
        g.drawText (getCheckingText(), 0, 0, w, h, juce::Justification::centred, false);
        if (const auto problem = getUnreachableText(); problem.isNotEmpty())
            g.drawText (problem, 0, h / 2 + unreachableLineOffset, w, 20, juce::Justification::centred, true);
    }

    g.setColour (text);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Software", 20, 10, column, 20, juce::Justification::centred, false);
    g.drawText ("Installed", column + 20, 10, column, 20, juce::Justification::centred, false);
    g.drawText ("Available", 2 * column + 20, 10, column, 20, juce::Justification::centred, false);

    g.setFont (juce::Font (15.0f));
    const auto cell = findColour (skinColour34).withAlpha (cellAlpha);
    for (int i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows.getReference (i);
        const int y = firstRowY + rowStep * i;
        g.setColour (cell.withRotatedHue (0.02f * (float) i));
        for (int x : { 20, column + 20, 2 * column + 20 })
            g.fillRect (x, y, column - 2, 20);

        g.setColour (text);
        g.drawText (juce::String (row.installed, 2), column + 20, y, column - 2, 20, juce::Justification::centred, false);
        g.drawText (juce::String (row.available, 2), 2 * column + 20, y, column - 2, 20, juce::Justification::centred, false);
    }
}

//==============================================================================
void AutoUpdaterUI::buttonClicked (juce::Button* b)
{
    const int i = downloadButtons.indexOf (dynamic_cast<juce::TextButton*> (b));
    if (i < 0 || i >= rows.size())
        return;
    const auto row = rows[i];
    // A version lower than the one installed, or one that cannot be read, is never fetched.
    if (row.action == Action::unchanged || row.package == juce::File() || row.package.isDirectory())
        return;

    if (! row.package.existsAsFile())
    {
        if (! client.isDownloading (row.package))
            client.addDownload (row.download, row.package);
        return;
    }
    install (row);
}

bool AutoUpdaterUI::packageIsSound (const Row& row) const
{
    if (! WebRequest::isAllowedAddress (row.download) || ! row.package.existsAsFile())
        return false;
    if (row.sha256.isEmpty())
        return true;
    juce::FileInputStream in (row.package);
    if (! in.openedOk())
        return false;
    return juce::SHA256 (in).toHexString().equalsIgnoreCase (row.sha256);
}

void AutoUpdaterUI::install (const Row& row)
{
    const auto outcome = packageIsSound (row) ? handOver (row.package) : HandOver {};
    if (! outcome.done)
    {
        client.addJob ([] { API_Adaptor::sendEmail ("ERROR", "Could not run installer"); });
        // Only a plain file directly in the updates folder, as every package is.
        if (row.package.existsAsFile() && row.package.getParentDirectory() == updateDir)
            row.package.deleteFile();
        refreshRows();
        repaint();
        return;
    }

    // The running bundle stays where it is: a host holds it open.
    if (outcome.installerOpened)
        displayMessageWindow ("You may need to quit the DAW to Install");
    setVisible (false);
}
