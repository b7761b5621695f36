/*
 * Runs the preset and audio search of a view and gathers local and market rows into one results
 * tree, grouped by pack. A new search swaps in a fresh tree, hands a snapshot of the local rows to
 * a worker thread and asks the web client for the online half. The worker's matches come back to
 * the message thread and are merged in short timer turns, while market replies arrive through the
 * client's change messages and are grouped through the same pack index. A search number ties each
 * local pass to the search that asked for it, so late results are dropped. Trees and indexes of
 * earlier searches are let go in the same timer turns.
 */
#include "library/SearchLayout.h"

#include "framework/InternalPlugin.h"
#include "framework/ThreadStopping.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "library/MarketRecords.h"
#include "library/SearchCols.h"
#include "library/ValueTreeTable.h"
#include "online/ReplySnapshot.h"
#include "online/WebSettings.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

#include <condition_variable>
#include <unordered_map>
#include <unordered_set>

// Held for the whole of a local pass, so the passes of several search views run one after another
// instead of side by side.
juce::CriticalSection searchLock;

namespace
{
constexpr int magnifierIcon = 61, libraryIconOff = 64, libraryIconOn = 48;

// Made once here because building an Identifier from text looks it up in a shared pool, which
// would otherwise be paid for each property of each row.
const juce::Identifier idKey ("id"), nameKey ("name"), packKey ("pack"), titleKey ("title"), producerKey ("producer"),
    pathKey ("path");

struct StringHash
{
    size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
};

/** The rows of one pack node, with the ids (and, where a merge asks, the names) it holds, so a
    merge appends each row after one look-up instead of a walk of the list. Rows are only ever
    appended; they are looked at when the list is first asked about them, so a list nobody asks
    (the "All" pack's, during a merge) costs nothing to fill. Whole-number ids (and texts that
    spell one exactly) are kept as numbers: a merge then makes no text for each. */
struct PackList
{
    PackList (juce::ValueTree listTree, bool keepNames) : list (std::move (listTree)), tracksNames (keepNames) {}

    // Tells whether a listed row has the same id, in whichever form it is stored: the number 12
    // and the text "12" both match. Rows lacking the property add nothing to either set, so a row
    // without an id matches only when some listed row has an empty one.
    bool holdsId (const juce::ValueTree& r)
    {
        catchUp();
        const auto* id = r.getPropertyPointer (idKey);
        if (id == nullptr)
            return textIds.count ({}) > 0;   // a missing id reads as an empty text
        juce::int64 number = 0;
        return asNumber (*id, number) ? numberIds.count (number) > 0 : textIds.count (id->toString()) > 0;
    }

    // Valid only for a list made with names tracked; otherwise the set stays empty and the answer
    // would be false for every row.
    bool holdsName (const juce::ValueTree& r)
    {
        jassert (tracksNames);
        catchUp();
        return names.count (r[nameKey].toString()) > 0;
    }

    // The row must not have a parent, as a ValueTree node can sit in one tree at a time; callers
    // pass copies. The look-up sets are not touched here: catchUp() adds the row at the next
    // question.
    void append (const juce::ValueTree& r) { list.appendChild (r, nullptr); }

    // Reads just the rows added since the last call. This depends on rows being appended at the
    // end and not removed while the list is in use, since a removal would shift rows past the
    // `looked` mark.
    void catchUp()
    {
        const int count = list.getNumChildren();
        for (; looked < count; ++looked)
        {
            const auto r = list.getChild (looked);
            if (const auto* id = r.getPropertyPointer (idKey))
            {
                juce::int64 number = 0;
                if (asNumber (*id, number))
                    numberIds.insert (number);
                else
                    textIds.insert (id->toString());
            }
            if (tracksNames)
                names.insert (r[nameKey].toString());
        }
    }

    /** True when the id reads as a whole number whose text is exactly what the id shows. */
    static bool asNumber (const juce::var& id, juce::int64& number)
    {
        if (id.isInt() || id.isInt64())
        {
            number = (juce::int64) id;
            return true;
        }
        if (! id.isString())
            return false;
        const auto text = id.toString();
        // getLargeIntValue() reads leading digits and ignores the rest, so the number is turned
        // back into text and compared. "12" passes; "012" and "12a" both read as 12, give "12"
        // back and stay texts.
        number = text.getLargeIntValue();
        return text.isNotEmpty() && juce::String (number) == text;
    }

    juce::ValueTree list;
    bool tracksNames;
    // Rows below this position are already in the sets.
    int looked = 0;
    std::unordered_set<juce::int64> numberIds;
    std::unordered_set<juce::String, StringHash> textIds, names;
};

} // namespace

/** The pack nodes of a results tree by name, made (and filled from the library) on first use.
    Kept for one results tree: every row reaches it through the merges, which use this index. */
class SearchLayout::PackIndex
{
public:
    // Takes in the packs already in the tree. emplace() keeps the first entry, so when two nodes
    // share a name the earlier one collects the rows.
    PackIndex (SearchLayout& v, juce::ValueTree packsTree) : view (v), packs (std::move (packsTree))
    {
        for (const auto& p : packs)
            nodes.emplace (p["name"].toString(), p);
    }

    // Finds or makes the list of a pack. The returned reference stays valid while other packs are
    // added, because an unordered_map does not move its elements when it grows; the merges rely on
    // this when they hold the "All" list across further calls.
    PackList& listFor (const juce::String& name)
    {
        if (auto found = lists.find (name); found != lists.end())
            return found->second;
        auto node = nodes.count (name) > 0 ? nodes[name] : juce::ValueTree();
        if (! node.isValid())
        {
            // The name goes in before the node joins the tree, so a listener told of the new child
            // can read it. refreshPack() comes last and may replace the node's properties with the
            // library's record.
            node = juce::ValueTree ("pack");
            node.setProperty ("name", name, nullptr);
            packs.appendChild (node, nullptr);
            nodes.emplace (name, node);
            view.refreshPack (node);
        }
        // Nothing asks "All" for names: it holds a copy of every row anyway.
        return lists.emplace (name, PackList (node.getOrCreateChildWithName ("presets", nullptr), name != "All"))
            .first->second;
    }

    /** The "All" pack's list, or null when the tree has no "All" pack. */
    PackList* allList()
    {
        if (nodes.count ("All") == 0)
            return nullptr;
        return &listFor ("All");
    }

private:
    SearchLayout& view;
    juce::ValueTree packs;
    std::unordered_map<juce::String, juce::ValueTree, StringHash> nodes;
    std::unordered_map<juce::String, PackList, StringHash> lists;
};

namespace
{
bool containsIgnoringCase (const juce::var& value, const juce::String& words)
{
    // A missing property reads as an empty text, which contains no non-empty words, so a row
    // without a title or producer simply does not match on it.
    return value.toString().containsIgnoreCase (words);
}
} // namespace

//==============================================================================

/*  One pass per snapshot handed over. A newer snapshot makes the running pass give up at its next
    row; nobody waits for it, and its result, if posted, is dropped by the search number. */
class SearchLayout::SearchThread : public juce::Thread
{
public:
    // The weak reference is made here, on the message thread; the thread only copies it.
    explicit SearchThread (SearchLayout& v) : juce::Thread ("Preset Search"), view (&v) { startThread(); }

    ~SearchThread() override
    {
        signalThreadShouldExit();
        {
            // The lock closes the gap between the thread testing its wait condition and falling
            // asleep: it has either seen the exit signal or is already waiting and gets this
            // wake-up. Without the wake-up it would sleep on, as the condition variable knows
            // nothing of the exit signal.
            const std::lock_guard<std::mutex> lock (jobLock);
            wake.notify_all();
        }
        stopThreadPatiently (*this, 10000);
    }

    // Replaces a job that has not been started, so just the newest search is run. Storing `latest`
    // is what makes a running pass stop; the flags change under the lock, so run() cannot clear
    // `searching` over a job handed in at that moment.
    void hand (int number, juce::ValueTree snapshot, juce::String words, bool fromDownloads)
    {
        const std::lock_guard<std::mutex> lock (jobLock);
        latest.store (number);
        job = Job { number, std::move (snapshot), std::move (words), fromDownloads };
        hasJob = true;
        searching = true;
        wake.notify_all();
    }

    /** True from a hand-over until the thread has no pass left to run. */
    bool isSearching() const noexcept { return searching.load(); }

    // Takes the job under the lock but runs the pass outside it, so hand() on the message thread
    // does not wait for a pass to finish.
    void run() override
    {
        while (! threadShouldExit())
        {
            Job current;
            {
                std::unique_lock<std::mutex> lock (jobLock);
                wake.wait (lock, [this] { return hasJob || threadShouldExit(); });
                if (threadShouldExit())
                    return;
                current = std::move (job);
                job = {};
                hasJob = false;
            }
            auto result = pass (current);
            {
                const std::lock_guard<std::mutex> lock (jobLock);
                // A job handed over during the pass keeps the flag up, as another pass follows at
                // once.
                if (! hasJob)
                    searching = false;
            }
            // A pass given up halfway posts nothing.
            if (result == nullptr)
                continue;
            auto safe = view;
            // The posted function must be copyable and a unique_ptr is not, so the result travels
            // inside a shared_ptr and is moved out on arrival.
            auto shared = std::make_shared<std::unique_ptr<PassResult>> (std::move (result));
            juce::MessageManager::callAsync ([safe, shared]
            {
                // Looked at on the message thread, so a view deleted after the post is noticed and
                // the result is freed with the message.
                if (auto* v = safe.get())
                    v->mergeLocalPass (std::move (*shared));
            });
        }
    }

private:
    struct Job
    {
        int number = 0;
        juce::ValueTree rows;
        juce::String words;
        bool fromDownloads = false;
    };

    std::unique_ptr<PassResult> pass (const Job& j)
    {
        const juce::ScopedLock sl (searchLock);
        // A pass that waited here for the lock while a newer job came in gives up at its first
        // row.
        return localPass (j.rows, j.words, j.number, [this, &j] { return latest.load() != j.number || threadShouldExit(); });
    }

    juce::WeakReference<SearchLayout> view;
    std::mutex jobLock;
    std::condition_variable wake;
    Job job;
    bool hasJob = false;
    // Atomic because the running pass compares it for each row without taking jobLock.
    std::atomic<int> latest { 0 };
    std::atomic<bool> searching { false };
};

// Picks the matching rows and decides the pack each is shown under. It works on a snapshot and
// returns copies, so neither the live list nor the results tree is touched from the worker thread.
// Null means it was told to stop; an empty or invalid list gives an empty result.
std::unique_ptr<SearchLayout::PassResult> SearchLayout::localPass (const juce::ValueTree& rows, const juce::String& words,
                                                                   int number, const std::function<bool()>& shouldStop)
{
    auto result = std::make_unique<PassResult>();
    result->number = number;
    const bool byFolder = downloadDirectory != juce::File();
    // The position matters beyond the loop: `gone` records it, and the merge uses it to find the
    // same row in the live list.
    for (int i = 0; i < rows.getNumChildren(); ++i)
    {
        if (shouldStop && shouldStop())
            return nullptr;
        const auto r = rows.getChild (i);
        const auto* pack = r.getPropertyPointer (packKey);
        if (pack == nullptr)
            continue;
        // The whole text is looked for in each field by itself. "bass" finds a row of pack "Deep
        // Bass", but "deep bass" does not find a row named "Deep" in pack "Bass".
        if (words.isNotEmpty() && ! containsIgnoringCase (r[nameKey], words) && ! containsIgnoringCase (*pack, words)
            && ! containsIgnoringCase (r[titleKey], words) && ! containsIgnoringCase (r[producerKey], words))
            continue;

        auto packName = pack->toString();
        if (packName.isEmpty())
            packName = "User";
        const auto* pathValue = r.getPropertyPointer (pathKey);
        const auto path = pathValue != nullptr ? pathValue->toString() : juce::String();
        // Tested first because juce::File expects an absolute path and asserts on a relative one.
        const bool absolute = path.isNotEmpty() && juce::File::isAbsolutePath (path);
        if (absolute && byFolder)
        {
            const juce::File file (path);
            // The folder on disk wins over the pack the row names: a file Drums/kick.wav in the
            // download folder is listed under "Drums". isAChildOf() accepts any depth, so
            // A/B/kick.wav goes under "B".
            if (file.isAChildOf (downloadDirectory))
                packName = file.getParentDirectory().getFileName();
        }
        // A preset directly in its unit's folder (where a fetched one lands) is in no pack: the
        // folder's name is the unit's, no pack of the market's.
        if (absolute && juce::File (path).getParentDirectory().getParentDirectory() == presetDir)
            packName = "User";
        // Only a row that names a file can lose it; a row without "path" stays in the list.
        if (pathValue != nullptr && ! r.hasProperty (idKey) && ! (absolute && juce::File (path).existsAsFile()))
            result->gone.push_back (i);

        // Two copies because one goes into the row's own pack and the other into "All", and a node
        // can have one parent only. Making them here keeps that work off the message thread.
        result->rows.push_back ({ packName, r.createCopy(), r.createCopy() });
    }
    return result;
}

//==============================================================================
SearchBox::SearchBox()
{
    setText (placeholder, juce::dontSendNotification);
}

void SearchBox::mouseDown (const juce::MouseEvent& e)
{
    // The placeholder gives way to a blank, not to an empty text, because textWasChanged() would
    // put the placeholder straight back. No notification is sent, so no search starts.
    if (getText() == placeholder)
        setText (" ", juce::dontSendNotification);
    // The square at the right end, where paint() draws the "X", clears the search. In a box 200
    // wide and 20 high that is x above 180.
    if (e.x > getWidth() - getHeight())
        setText ({}, juce::sendNotificationSync);
    juce::Label::mouseDown (e);
}

void SearchBox::textWasChanged()
{
    // Clearing the box brings the placeholder back and tells the listeners, and labelTextChanged()
    // takes the placeholder to mean no search text.
    if (getText().isEmpty())
        setText (placeholder, juce::sendNotificationSync);
}

void SearchBox::editorShown (juce::TextEditor* editor)
{
    editor->setColour (juce::TextEditor::backgroundColourId, findColour (skinColour00));
    editor->setColour (juce::TextEditor::textColourId, findColour (juce::Label::textWhenEditingColourId));
}

void SearchBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Kept up to date at each paint because editorShown() gives this colour to the text editor
    // when it opens.
    setColour (juce::Label::textWhenEditingColourId, findColour (skinColour06));
    g.setColour (findColour (skinColour34));
    g.fillRect (1, 1, w - 2, h - 2);
    g.setColour (readableOn (findColour (skinColour00).withBrightness (0.8f), findColour (skinColour34), *this));
    const auto text = getText();
    const auto area = juce::Rectangle<int> (4, 2, w - 8, h - 4);
    g.setFont (getFont());
    if (text.containsIgnoreCase ("Search") || text.trim().isEmpty())
    {
        // The icon is 10 px smaller than the box: at a height of 20 it is 10 px wide and starts 15
        // px from the right edge. A box of 10 px or less has no room for it and gets none.
        const float s = (float) (h - 10);
        if (auto* skin = StyleSheet::get(); skin != nullptr && s > 0.0f)
            if (auto* icon = skin->getIcon (magnifierIcon))
            {
                auto shape = icon->getPath();
                if (! shape.getBounds().isEmpty())
                {
                    shape.applyTransform (shape.getTransformToScaleToFit ((float) w - 5.0f - s, 5.0f, s, s, true));
                    g.strokePath (shape, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved));
                }
            }
        g.drawText ("Search", area, juce::Justification::centredLeft, false);
    }
    else
    {
        g.drawText (text, area, juce::Justification::centredLeft, false);
        g.setColour (juce::Colours::darkred.interpolatedWith (juce::Colours::darkgrey, 0.66f));
        // The limit keeps the font height above zero in a box 4 px high or less.
        g.setFont (juce::Font (juce::jlimit (0.1f, 10000.0f, (float) (h - 4))));
        g.drawText ("X", juce::Rectangle<int> (w - h, 0, h, h), juce::Justification::centred, false);
    }
    paintBorder (g, this);
}

//==============================================================================
SearchLayout::SearchLayout (InternalPlugin* unitToSearch)
    : unit (unitToSearch)
{
    client = &sharedData->getLibrary()->webClient;

    searchBox.setName ("search");
    searchBox.setJustificationType (juce::Justification::centred);
    searchBox.setEditable (true, false, false);
    searchBox.setColour (juce::Label::textColourId, findColour (skinColour06));

    table = std::make_unique<ValueTreeTable> (results);
    // A ValueTree is a reference to a shared node, so this watches the table's own focused item
    // and not a copy of it.
    focused = table->focusedItem;
    table->setColumnNames ({ "name", "user_name" });

    if (auto* skin = StyleSheet::get())
        if (auto* off = skin->getIcon (libraryIconOff))
            libraryToggle.setImages (off, nullptr, nullptr, nullptr, skin->getIcon (libraryIconOn));
    libraryToggle.setTooltip ("Search online or local presets");
    libraryToggle.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    libraryToggle.setClickingTogglesState (true);
    libraryToggle.setToggleState (false, juce::dontSendNotification);
    libraryToggle.setColour (skinColour20, juce::Colours::transparentBlack);
    libraryToggle.setVisible (false);

    kindButton.setTooltip ("Search Audio or Presets");
    kindButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    kindButton.setToggleState (false, juce::dontSendNotification);
    kindButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkblue);
    kindButton.setColour (skinColour20, juce::Colours::blue.withAlpha ((juce::uint8) 0x33));

    columns = std::make_unique<SearchCols> (unit);
    // The columns keep a pointer to this member, so the assignment to ownSearch below reaches them
    // as well.
    columns->search = &ownSearch;
    columns->setResults (results);
    addAndMakeVisible (*columns);

    setName ("search layout");
    // A copy: what this view searches for can then differ from the client's settings. The product
    // name and kind set below apply to this view alone.
    ownSearch = client->searchParameters;
    ownSearch.productName = unit != nullptr ? unit->getName() : juce::String();

    addAndMakeVisible (searchBox);
    addChildComponent (*table);
    addAndMakeVisible (kindButton);
    addChildComponent (libraryToggle);
    searchBox.addListener (this);
    kindButton.addListener (this);
    libraryToggle.addListener (this);
    client->addChangeListener (this);
    focused.addListener (this);
    setAlwaysOnTop (true);

    audio = unit != nullptr && unit->handlesAudio;
    ownSearch.kind = SearchParameters::presets;
    // This unit starts with audio clips and shows the kind button even when its handlesAudio flag
    // is off.
    if (unit != nullptr && unit->getName() == "Sample Player")
    {
        audio = true;
        ownSearch.kind = SearchParameters::audioClips;
        kindButton.setButtonText ("Audio");
        kindButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::orangered);
    }
    // Must exist before the first refreshSearch(), which hands it a job.
    searchThread = std::make_unique<SearchThread> (*this);
    refreshSearch();
    refreshUI();
}

// The timer stops first so that no further turn uses the index, which refers back to this view.
// The client is not owned here, so the listener has to be taken off it. Resetting the thread ends
// a running pass; a result already posted finds the weak reference empty.
SearchLayout::~SearchLayout()
{
    stopTimer();
    snapshotSource.removeListener (this);
    index.reset();
    client->removeChangeListener (this);
    focused.removeListener (this);
    searchThread.reset();
}

//==============================================================================
void SearchLayout::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;   // not placed yet: neither layout
    // More than twice as wide as high puts the controls and the table side by side; any other
    // shape stacks the search row above the columns and hides the table.
    if (w > 2 * h)
    {
        libraryToggle.setBounds (4, 4, 30, 20);
        kindButton.setVisible (audio);
        kindButton.setBounds (libraryToggle.getRight(), 4, 45, 20);
        // A quarter of the width is for the controls. With w = 808, q is 200: the search box runs
        // from 79 to 196 and the table from 208 to 804, which leaves 4 px at the right edge.
        const int q = (int) ((float) (w - 8) * 0.25f);
        searchBox.setBounds (kindButton.getRight(), 4, q - kindButton.getRight() - 4, 20);
        table->setBounds (q + 8, 4, (int) (0.75f * (float) (w - 8)) - 4, h - 8);
        if (! laidOutNarrow)
            table->setVisible (true);
        return;
    }
    laidOutNarrow = true;
    libraryToggle.setBounds (0, 0, 25, 20);
    searchBox.setBounds (w / 4, 0, w / 2, 20);
    kindButton.setBounds (searchBox.getRight() + 4, 0, 40, 20);
    const int t = searchBox.getBottom() + 4;
    table->setBounds (0, t, w, h - t);
    columns->setBounds (0, t, w, h - t);
    table->setVisible (false);
}

void SearchLayout::refreshUI()
{
    const bool presets = ownSearch.kind == SearchParameters::presets;
    const juce::String text (presets ? "Presets" : "Audio");
    kindButton.setColour (juce::TextButton::buttonOnColourId, presets ? juce::Colours::orangered : juce::Colours::teal);
    if (kindButton.getButtonText() != text)
    {
        kindButton.setButtonText (text);
        kindButton.repaint();
    }
    kindButton.setVisible (! libraryToggle.getToggleState() && audio);
    resized();
}

void SearchLayout::labelTextChanged (juce::Label*)
{
    const auto text = searchBox.getText();
    // The placeholder stands for an empty search. Clearing the box can report it more than once,
    // and the test below lets just the first report start a search.
    if (text.equalsIgnoreCase (searchBox.placeholder))
    {
        if (ownSearch.search.isEmpty())
            return;
        ownSearch.search = {};
        refreshSearch();
        return;
    }
    ownSearch.search = text;
    // Page and pack belonged to the previous text, so a new text starts at the first page of all
    // packs.
    ownSearch.page = 1;
    ownSearch.packId = -1;
    refreshSearch();
}

void SearchLayout::buttonClicked (juce::Button* b)
{
    if (b == &kindButton)
        refreshSearch();
}

//==============================================================================
juce::ValueTree SearchLayout::sourceList() const
{
    // Returns the live list, not a copy. Without a unit the preset list is an invalid tree, which
    // the pass treats as having no rows.
    if (ownSearch.kind == SearchParameters::audioClips)
        return sharedData->getLibrary()->samples;
    return unit != nullptr ? unit->presets : juce::ValueTree();
}

// The order matters: the new tree has to be in place before the local pass and the online request
// start, so that both fill the same one. The argument has no effect.
void SearchLayout::refreshSearch (bool)
{
    resetResults();
    searchLocal();
    client->refreshSearch (ownSearch);
    refreshUI();
}

void SearchLayout::resetResults()
{
    // The old tree and its index are let go in later turns (see timerCallback).
    if (results.getNumChildren() > 0)
        retiredResults.push_back (results);
    // The index refers to nodes of the old tree, so it goes along with it; packIndex() builds a
    // new one at the next merge.
    if (index != nullptr)
        retiredIndexes.push_back (std::move (index));
    if ((! retiredIndexes.empty() || ! retiredResults.empty()) && ! isTimerRunning())
        startTimer (1);
    results = juce::ValueTree ("Results");
    // Rows of an unfinished merge belong to the earlier search and must not reach the new tree.
    pendingMerge.reset();
    // "All" exists from the start, so market rows arriving before the local pass find it.
    auto all = juce::ValueTree ("pack");
    all.setProperty ("name", "All", nullptr);
    all.setProperty ("id", -1, nullptr);
    all.getOrCreateChildWithName ("presets", nullptr);
    results.getOrCreateChildWithName ("packs", nullptr).appendChild (all, nullptr);
    // Done once "All" is in the tree, so the columns have a pack to show from the start.
    columns->setResults (results);
}

void SearchLayout::searchLocal()
{
    // From here on, results of earlier passes carry an old number and mergeLocalPass() turns them
    // away.
    ++searchNumber;
    const auto source = sourceList();
    // An unchanged source is handed over again as it was copied last time: a keystroke then
    // copies nothing. The copy is never changed after it is made, so the thread may read it.
    if (source != snapshotSource || snapshotStale || ! snapshot.isValid())
    {
        watchSource (source);
        snapshot = source.createCopy();
        // Keeps the live rows in the order of the snapshot's children, so position i means the
        // same row in both. The merge needs this to remove lost files from the live list, as the
        // snapshot holds copies.
        passSourceRows.clearQuick();
        for (const auto& r : source)
            passSourceRows.add (r);
        snapshotStale = false;
    }
    searchThread->hand (searchNumber, snapshot, ownSearch.search, ownSearch.kind == SearchParameters::audioClips);
}

void SearchLayout::noteSourceChange (const juce::ValueTree& tree)
{
    // Counts a change at any depth below the source. The copy is not renewed here but at the next
    // search, so many changes in a row cost one copy.
    if (tree == snapshotSource || tree.isAChildOf (snapshotSource))
        snapshotStale = true;
}

void SearchLayout::watchSource (const juce::ValueTree& source)
{
    if (source == snapshotSource)
        return;
    // The listener comes off before the assignment: giving a new node to a ValueTree that has
    // listeners would report a redirection to them.
    snapshotSource.removeListener (this);
    snapshotSource = source;
    snapshotSource.addListener (this);
}

// Made on first use after each reset, by whichever comes first, the local pass or a market reply.
// Both then share it, which is how a row found by one is recognised by the other.
SearchLayout::PackIndex& SearchLayout::packIndex()
{
    if (index == nullptr)
        index = std::make_unique<PackIndex> (*this, results.getOrCreateChildWithName ("packs", nullptr));
    return *index;
}

void SearchLayout::mergeLocalPass (std::unique_ptr<PassResult> result)
{
    if (result == nullptr || result->number != searchNumber)
        return;
    pendingMerge = std::move (result);
    mergeCursor = 0;
    // Starts the first slice at once instead of waiting for the timer. If the last turn has only
    // just ended, the call merely makes sure the timer runs and the merge starts in a later turn.
    timerCallback();
}

void SearchLayout::timerCallback()
{
    // One budget per turn: the current search's rows first, then whatever earlier searches left,
    // so neither typing nor a turn pays for letting a large tree go. Old rows wait while a pass
    // runs: they were made on the pass's thread, and freeing them then queues every free behind
    // the pass's own allocations in the same heap.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // A timer already due again runs straight after its last call, in the same turn of the
    // message loop; such a call does nothing, so the loop gets to painting and input first.
    if (started - lastTurnEnded < restBetweenTurnsMs)
    {
        if (! isTimerRunning())
            startTimer (1);
        return;
    }
    if (pendingMerge != nullptr)
        mergeSome (started);
    // Letting go of old searches uses what the merge has left of the budget, so a merge that spent
    // it all puts this off.
    while (juce::Time::getMillisecondCounterHiRes() - started < turnBudgetMs)
    {
        // Indexes go before trees, because their lists hold references to nodes of those trees and
        // count on their rows staying in place.
        if (! retiredIndexes.empty())
            retiredIndexes.pop_back();
        else if (! retiredResults.empty() && ! searchThread->isSearching())
            releaseSomeRetiredRows (started);
        else
            break;
    }
    if (pendingMerge == nullptr && retiredIndexes.empty() && retiredResults.empty())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (1);
    // Taken after the work, so the rest period is measured from the end of a turn and a long turn
    // is followed by a full rest.
    lastTurnEnded = juce::Time::getMillisecondCounterHiRes();
    longestMergeMs = juce::jmax (longestMergeMs, lastTurnEnded - started);
}

void SearchLayout::releaseSomeRetiredRows (double started)
{
    // Rows go from the ends of the lists (no shifting), a slice at a time until the budget is spent.
    auto tree = retiredResults.back();
    // Returning halfway needs no bookkeeping: the lists are shorter by then, and the next turn
    // starts again at the first one that still has rows. The tree leaves the queue once all its
    // lists are empty.
    for (auto pack : tree.getChildWithName ("packs"))
        for (auto list : pack)
            while (list.getNumChildren() > 0)
            {
                for (int n = 0; n < rowsPerClockCheck && list.getNumChildren() > 0; ++n)
                    list.removeChild (list.getNumChildren() - 1, nullptr);
                if (juce::Time::getMillisecondCounterHiRes() - started >= turnBudgetMs)
                    return;
            }
    retiredResults.pop_back();
}

// Continues at mergeCursor, so a large result is spread over several turns. The clock is read once
// per slice, so a turn can overrun its budget by up to one slice of rows.
void SearchLayout::mergeSome (double started)
{
    if (pendingMerge == nullptr || pendingMerge->number != searchNumber)
        return;
    auto& packs = packIndex();
    auto* all = packs.allList();
    const auto total = pendingMerge->rows.size();
    while (mergeCursor < total)
    {
        // A slice of rows, then a look at the clock: a turn ends once its budget is spent.
        const auto end = juce::jmin (total, mergeCursor + (size_t) rowsPerClockCheck);
        for (; mergeCursor < end; ++mergeCursor)
        {
            auto& found = pendingMerge->rows[mergeCursor];
            auto& list = packs.listFor (found.pack);
            const auto& r = found.row;
            // A row is a duplicate when its id or its name is already in the pack; one without an
            // id is judged by name alone. So a local "Pad" without an id is left out when the pack
            // already lists a "Pad", while one of that name in another pack is kept.
            if (! ((r.hasProperty (idKey) && list.holdsId (r)) || list.holdsName (r)))
                list.append (r);
            // Local rows go into "All" unchecked, while groupReply() checks by id before it adds a
            // market row there.
            if (all != nullptr)
                all->append (found.allCopy);
        }
        if (juce::Time::getMillisecondCounterHiRes() - started >= turnBudgetMs)
            break;
    }

    // The rest in later turns: a timer's turn lets painting and input in between, where a
    // posted message would run in the same turn as this one.
    if (mergeCursor < total)
        return;

    // Reached after the last slice, so a merge replaced by a newer search removes nothing. The
    // parent test skips rows that left the list since the snapshot, and an index out of range
    // gives an invalid tree. passSourceRows itself is not shortened, so the later positions still
    // fit.
    auto source = sourceList();
    for (auto i : pendingMerge->gone)
        if (auto r = passSourceRows[i]; r.isValid() && r.getParent() == source)
            source.removeChild (r, nullptr);
    mergedSearch = pendingMerge->number;
    pendingMerge.reset();
}

// Fills a pack node from the library's record. copyPropertiesFrom() replaces all properties, so
// those the record lacks are lost; the rows are children and stay.
void SearchLayout::refreshPack (juce::ValueTree pack)
{
    const int id = MarketRecords::intOf (pack, "id", -1);
    const auto name = pack.hasProperty ("name") ? pack["name"].toString() : juce::String ("User");
    if (id == -1 && MarketRecords::isLocalOnlyPack (name))
        return;
    const auto product = ownSearch.kind == SearchParameters::presets && unit != nullptr ? unit->getName()
                                                                                         : juce::String ("Sample Player");
    auto* library = sharedData->getLibrary();
    // With an id the record must agree in both name and id before it is used. One that is found
    // but disagrees ends the search here; the name is tried when the id is unknown or has no
    // record.
    if (id != -1)
    {
        const auto record = library->getPackMeta (product, id);
        if (record.isValid())
        {
            if (record.getNumProperties() > 0 && record["name"].toString() == name
                && MarketRecords::intOf (record, "id", -1) == id && record != pack)
                pack.copyPropertiesFrom (record, nullptr);
            return;
        }
    }
    const auto record = library->getPackMeta (product, name);
    if (record.getNumProperties() > 0 && record != pack)
        pack.copyPropertiesFrom (record, nullptr);
}

// Walks the whole tree because a row can sit in its own pack and again as a copy in "All". Each
// match is marked and its details are asked for again: as a clip when it has a "title", otherwise
// as a preset.
void SearchLayout::setOwned (juce::ValueTree tree, int id)
{
    for (auto child : tree)
    {
        if (MarketRecords::intOf (child, "id", -1) == id)
        {
            child.setProperty ("owned", true, nullptr);
            if (child.hasProperty ("title"))
            {
                client->getClipInfo (id, false, false);
            }
            else
            {
                auto url = juce::URL (apiBaseAddress() + "presets/get_preset/").withParameter ("preset_id", juce::String (id));
                const auto email = sharedData->userTree["email"].toString();
                // The address is sent along only when there is one and a user id is known.
                if (email.isNotEmpty() && sharedData->getUserId() != -1)
                    url = url.withParameter ("user_email", email);
                client->makeAPICall (url, false);
            }
        }
        setOwned (child, id);
    }
}

// Adds the rows of a market reply, from "presets" or else "clips", to their packs. Unlike the
// local merge it compares ids alone, so two market rows of the same name but different ids both
// stay.
void SearchLayout::groupReply (const juce::ValueTree& reply)
{
    if (reply.getNumChildren() == 0)
        return;
    auto rows = reply.getChildWithName ("presets");
    if (! rows.isValid())
        rows = reply.getChildWithName ("clips");
    if (! rows.isValid())
        return;

    auto& packs = packIndex();
    auto* all = packs.allList();
    for (const auto& source : rows)
    {
        // A market row names no local file: local files come from its links or the preset folder.
        auto r = source.createCopy();
        for (auto* key : { "path", "source", "originalFile" })
            r.removeProperty (key, nullptr);

        auto packName = r["pack"].toString();
        if (packName.isEmpty())
            packName = "User";
        auto& list = packs.listFor (packName);
        // "All" gets a copy of its own, because `r` may go into the pack's list below and cannot
        // have two parents.
        if (all != nullptr && ! all->holdsId (r))
            all->append (r.createCopy());
        if (! list.holdsId (r))
            list.append (r);
    }
}

//==============================================================================
bool SearchLayout::answersOwnSearch (const API_Adaptor::Response& reply) const
{
    const auto& url = reply.url;
    auto parameter = [&url] (const juce::String& name, const juce::String& missing)
    {
        const int i = url.getParameterNames().indexOf (name);
        // A parameter absent from the request takes the given default, so a request without a pack
        // id counts as pack -1, meaning no pack chosen.
        return i < 0 ? missing : url.getParameterValues()[i];
    };
    const auto address = url.toString (false);
    // With a pack chosen the pack id is enough; the product name is compared only when the search
    // covers all packs.
    if (address == apiBaseAddress() + "presets/get_presets/")
        return ownSearch.kind == SearchParameters::presets
               && parameter ("search", {}) == ownSearch.search
               && parameter ("pack_id", "-1").getIntValue() == ownSearch.packId
               && (ownSearch.packId != -1 || parameter ("product_name", {}) == ownSearch.productName);
    if (address == apiBaseAddress() + "audioclip/search_audio/")
        return ownSearch.kind == SearchParameters::audioClips
               && parameter ("search", {}) == ownSearch.search
               && parameter ("pack", "-1").getIntValue() == ownSearch.packId;
    return false;
}

void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == client)
    {
        // A change message does not say which reply is new, so the stored replies are read each
        // time and those already handled are skipped.
        const auto replies = takeReplySnapshot (*client, LibraryManager::pruneThreshold);
        juce::StringArray stillStored;
        for (const auto& reply : replies)
        {
            // Time and text hash are part of the key, so a later answer to the same request counts
            // as a new reply.
            const auto key = reply.url.toString (true) + "@" + juce::String (reply.time) + "#"
                             + juce::String (reply.text.hashCode64());
            stillStored.add (key);
            if (handledReplies.contains (key))
                continue;
            // Noted before it is handled, so a call nested inside the handling would not take the
            // same reply again.
            handledReplies.add (key);
            handleReply (reply);
        }
        // Forget replies that left the store, so the list stays as short as the store.
        for (int i = handledReplies.size(); --i >= 0;)
            if (! stillStored.contains (handledReplies[i]))
                handledReplies.remove (i);
    }
    if (ownSearch.search.isEmpty())
        refreshUI();
}

// Sorts a reply by its address, does what that kind needs and leaves in `working` the tree whose
// rows are to be grouped. A reply from an address not listed here changes nothing.
void SearchLayout::handleReply (const API_Adaptor::Response& reply)
{
    const auto base = apiBaseAddress();
    const auto address = reply.url.toString (false);
    juce::ValueTree working;
    const auto& tree = reply.tree;

    // Stores a pack's record in the library and copies it onto the pack's node if the results have
    // one. Without a name there is nothing to find the pack by, but the rows are still grouped.
    auto takePackRecord = [&] (const juce::String& product)
    {
        working = tree;
        if (! tree.hasProperty ("name"))
            return;
        auto node = results.getOrCreateChildWithName ("packs", nullptr).getChildWithProperty ("name", tree["name"]);
        sharedData->getLibrary()->updatePackMeta (product, tree);
        if (node.isValid())
            node.copyPropertiesFrom (tree, nullptr);
    };

    if (address == base + "audioclip/search_audio/" || address == base + "presets/get_presets/")
    {
        if (! answersOwnSearch (reply))
            return;
        // Puts the searched text back into the box, unless the search is empty and the placeholder
        // already says so. It is set without notification, which would otherwise start the same
        // search again.
        if (searchBox.getText() != ownSearch.search && ! (ownSearch.search.isEmpty() && searchBox.getText() == searchBox.placeholder))
            searchBox.setText (ownSearch.search, juce::dontSendNotification);
        working = tree;
    }
    else if (address == base + "presets/get_pack/")
    {
        takePackRecord (unit != nullptr ? unit->getName() : juce::String());
    }
    else if (address == base + "pack/get_pack_info/")
    {
        // The name is added to a copy so that the reply held by the client stays as it came. The
        // node is then looked up by "name", the key under which the results keep their packs.
        auto copy = tree.createCopy();
        if (copy.hasProperty ("pack_name"))
        {
            copy.setProperty ("name", copy["pack_name"], nullptr);
            auto node = results.getOrCreateChildWithName ("packs", nullptr).getChildWithProperty ("name", copy["name"]);
            sharedData->getLibrary()->updatePackMeta ("Sample Player", copy);
            if (node.isValid())
                node.copyPropertiesFrom (copy, nullptr);
        }
        working = copy;
    }
    else if (address == base + "clips/purchase")
    {
        // The test for a positive id matters: setOwned() reads a missing id as -1, so passing -1
        // on would mark every node without an id as owned.
        if (const int id = MarketRecords::intOf (tree, "clip_id", -1); id > 0)
            setOwned (results, id);
        working = tree;
    }
    else if (address == base + "presets/purchase/")
    {
        if (const int id = MarketRecords::intOf (tree, "preset_id", -1); id > 0)
            setOwned (results, id);
        working = tree;
    }
    else if (address.startsWith ("file"))
    {
        if (unit != nullptr)
            unit->API_DownloadFinished (reply);
        working = tree;
    }
    else
    {
        return;
    }

    const auto pagination = working.getChildWithName ("pagination");
    // Pack records are left out, so the page numbers of a pack's content do not replace those of
    // the search. The client's settings get the same numbers.
    if (pagination.isValid() && address != base + "presets/get_pack/" && address != base + "pack/get_pack_info/")
    {
        ownSearch.page = MarketRecords::intOf (pagination, "page", 1);
        ownSearch.pages = MarketRecords::intOf (pagination, "pages", 1);
        client->searchParameters.page = ownSearch.page;
        client->searchParameters.pages = ownSearch.pages;
    }
    refreshUI();

    if (columns->isVisible() && working.isValid())
        groupReply (working);
}

// Serves two trees at once: the focused item and the watched source list. A change outside the
// focused node itself can only make the snapshot stale.
void SearchLayout::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    if (tree != focused)
    {
        noteSourceChange (tree);
        return;
    }
    auto first = focused.getChild (0);
    if (! first.isValid())
        return;
    if (key == juce::Identifier ("balance"))
    {
        // A purchase of the focused item went through: it is owned now, and so is the table's
        // row it was taken from.
        first.setProperty ("owned", 1, nullptr);
        auto row = table->rows.getChild (table->list.getSelectedRow());
        // The different defaults, -1 and -2, keep two items without ids from being taken for the
        // same one. With no row selected, getChild() gives an invalid tree and nothing is copied.
        if (row.isValid() && MarketRecords::intOf (row, "id", -1) == MarketRecords::intOf (first, "id", -2))
            row.copyPropertiesFrom (first, nullptr);
        table->list.updateContent();
        table->list.repaint();
        // The refresh runs in a later message, by which time the view may be gone, hence the weak
        // reference.
        juce::MessageManager::callAsync ([safe = juce::WeakReference<SearchLayout> (this)]
        {
            if (auto* v = safe.get())
                v->refreshUI();
        });
    }
    if (unit == nullptr)
        return;
    // The unit's own data is updated only when the preset it has loaded is the focused one; as
    // above, two missing ids do not match.
    if (key == juce::Identifier ("owned")
        && MarketRecords::intOf (unit->getPresetMetaData(), "id", -1) == MarketRecords::intOf (first, "id", -2))
        unit->updateMetadata (first);
}
