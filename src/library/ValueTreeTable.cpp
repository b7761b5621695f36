/*
 * Shows the children of a value tree as a sortable table and keeps the list in step with that
 * tree. Changes to the rows arrive through the tree callbacks, which meet in treeChanged; it may
 * add columns and then asks for a coalesced refresh that ends in refreshList. Header clicks
 * reorder the tree itself through sortRows, so the row order is shared with whoever else holds the
 * tree. Clicks fill focusedItem with a copy of the selected row, and wheel and drag events either
 * ask for another page or start a file drag.
 */
#include "library/ValueTreeTable.h"

#include "framework/MessageThreadLock.h"
#include "library/CellComponent.h"
#include "library/LibraryManager.h"
#include "ui/style/SkinColours.h"

#include <numeric>
#include <vector>

namespace
{
constexpr int allColumnFlags = juce::TableHeaderComponent::defaultFlags;

// Columns made from the rows themselves.
constexpr int rowColumnWidth = 150, rowColumnMaxWidth = 300;
// Columns made from a row arriving in an empty table, or named by the owner.
constexpr int fittedColumnMaxWidth = 250, fittedBaseCap = 200, textPadding = 8;
constexpr int namedColumnExtra = 10;
// Asked for by setColumnNames for column ids 1, 2 and 3, whatever those columns are called.
constexpr int requestedWidths[] = { 120, 65, 70 };
constexpr int nameLikeBase = 100;
constexpr int minAutoWidth = 20;
constexpr int autoSizeArtist = 100, autoSizeTitle = 130;

juce::Font defaultFont() { return juce::Font (14.0f); }

// Rounded up, so a fractional width never loses its last pixel.
int textWidth (const juce::String& text)
{
    return (int) std::ceil (defaultFont().getStringWidthFloat (text));
}

int headerMinimum (const juce::String& name)
{
    return (int) ((float) textWidth (name) * 1.5f);
}

// A base below the header minimum a gives a; otherwise the base is used, but no more than 200.
// With a = 60, a base of 40 gives 60, 120 gives 120 and 250 gives 200.
int fitWidth (int a, int base)
{
    return base < a ? a : juce::jmin (base, fittedBaseCap);
}
/** Puts the rows in the sorter's order with one order-changed message per row that moves.
    JUCE's own tree sort finds each row's place by a linear search, which made a header click on
    ten thousand rows take a tenth of a second; here each place is counted in a Fenwick tree.
    A stable sort is used because the sorter is not a strict order (a row without properties
    equals everything), which an unstable sort may not survive. */
void sortRows (juce::ValueTree& rows, const ValueTreeSorter& sorter)
{
    const int n = rows.getNumChildren();
    if (n < 2)
        return;
    // Handles to the rows by original index. They stay valid for the comparisons and the index
    // arithmetic below, whatever moves are made in the tree later.
    std::vector<juce::ValueTree> kids;
    kids.reserve ((size_t) n);
    for (const auto& child : rows)
        kids.push_back (child);
    std::vector<int> order ((size_t) n);
    std::iota (order.begin(), order.end(), 0);
    if (sorter.property.isEmpty())
    {
        std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
        {
            return sorter.compareElements (kids[(size_t) a], kids[(size_t) b]) < 0;
        });
    }
    else
    {
        // The sorter's comparison with each row's text read once instead of at every comparison.
        const juce::Identifier key (sorter.property);
        std::vector<juce::String> texts ((size_t) n);
        std::vector<bool> bare ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            texts[(size_t) i] = kids[(size_t) i][key].toString();
            bare[(size_t) i] = kids[(size_t) i].getNumProperties() == 0;
        }
        std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
        {
            // Only the left-hand row is tested for having no properties, which matches
            // compareElements; both paths must order rows alike.
            if (bare[(size_t) a])
                return false;
            const int c = texts[(size_t) a].compareNatural (texts[(size_t) b], false);
            return (sorter.forwards ? c : -c) < 0;
        });
    }

    // unplaced[k]: Fenwick counts of rows, by original index, not yet moved to their place.
    std::vector<int> unplaced ((size_t) n + 1, 0);
    // The Fenwick array is 1-based, hence index + 1, and k & -k is the lowest set bit of k. With n
    // = 8, adding at index 2 touches entries 3, 4 and 8.
    auto add = [&] (int index, int delta) { for (int k = index + 1; k <= n; k += k & -k) unplaced[(size_t) k] += delta; };
    // Counts the unplaced rows whose original index is below the given one. For index 6 it sums
    // entries 6 and 4, which together cover original rows 0 to 5.
    auto before = [&] (int index) { int sum = 0; for (int k = index; k > 0; k -= k & -k) sum += unplaced[(size_t) k]; return sum; };
    for (int i = 0; i < n; ++i)
        add (i, 1);

    for (int i = 0; i < n; ++i)
    {
        const int original = order[(size_t) i];
        // The first i places are already filled, and the unplaced rows follow in their original
        // relative order, so this is where the row stands now. For the order {2, 0, 1}, row 2 is
        // found at 2 and moves to 0; row 0 is then found at 1 and row 1 at 2, so neither moves.
        const int current = i + before (original);
        if (current != i)
            rows.moveChild (current, i, nullptr);
        // A placed row must leave the counts, or it would be counted both here and in i for the
        // rows after it.
        add (original, -1);
    }
}
} // namespace

//==============================================================================
int ValueTreeSorter::compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const
{
    // An invalid tree ties with everything, so it gives the sort no reason to move either row.
    if (! first.isValid() || ! second.isValid())
        return 0;

    int c = 0;
    if (property.isEmpty())
    {
        c = first.getType().toString().compareNatural (second.getType().toString(), false);
    }
    else
    {
        if (first.getNumProperties() == 0)
            return 0;
        const juce::Identifier key (property);
        c = first[key].toString().compareNatural (second[key].toString(), false);
    }
    return forwards ? c : -c;
}

//==============================================================================
ValueTreeTable::ValueTreeTable (juce::ValueTree rowsTree)
    : rows (std::move (rowsTree))
{
    setRepaintsOnMouseActivity (true);
    list.setRowSelectedOnMouseDown (true);
    list.setModel (this);

    auto& header = list.getHeader();
    if (rows.getNumChildren() > 0)
    {
        // Only the first row decides the columns; properties that appear only in later rows get
        // none. Ids start at 1 because a table header reserves 0 for "no column".
        const auto first = rows.getChild (0);
        for (int i = 0; i < first.getNumProperties(); ++i)
            header.addColumn (first.getPropertyName (i).toString(), i + 1, rowColumnWidth, rowColumnWidth,
                              rowColumnMaxWidth, allColumnFlags);
    }

    list.setHeaderHeight (headerHeight);
    list.setOutlineThickness (outlineThickness);
    list.setColour (juce::ListBox::outlineColourId,
                    findColour (skinColour01).interpolatedWith (findColour (skinColour20), 0.5f));
    list.setOpaque (false);
    addAndMakeVisible (list);

    sorter = ValueTreeSorter ("title", true);
    header.setSortColumnId (1, true);

    list.setMultipleSelectionEnabled (false);
    list.updateContent();
    // Listening to itself with nested children included is what brings drags and wheel moves over
    // the list and its cells to mouseDrag and mouseWheelMove. Their positions are relative to the
    // child under the mouse.
    addMouseListener (this, true);
    // Both trees report to the same callbacks, so publishing a focused item also passes through
    // treeChanged.
    focusedItem.addListener (this);
    rows.addListener (this);

    startExternalFileDrag = [this] (const juce::File& file)
    {
        // The false means the receiving application may copy the file but not move it away.
        performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this);
    };
}

ValueTreeTable::~ValueTreeTable()
{
    // The listeners go first: a tree change after the cancel could otherwise queue another update.
    focusedItem.removeListener (this);
    rows.removeListener (this);
    cancelPendingUpdate();
}

//==============================================================================
juce::String ValueTreeTable::headerTextFor (const juce::String& propertyName)
{
    return propertyName.upToFirstOccurrenceOf ("_", false, false);
}

juce::String ValueTreeTable::getColumnText (int columnId) const
{
    return headerTextFor (list.getHeader().getColumnName (columnId));
}

juce::String ValueTreeTable::sortKeyFor (const juce::String& columnText)
{
    // Property names are case-sensitive, so "Title" has to become "title". "user" needs its own
    // case because headerTextFor cuts "user_name" down to it.
    const auto key = columnText.toLowerCase();
    return key == "user" ? juce::String ("user_name") : key;
}

void ValueTreeTable::setColumnNames (const juce::StringArray& names)
{
    auto& header = list.getHeader();
    header.removeAllColumns();

    for (int i = 0; i < names.size(); ++i)
    {
        const auto& n = names[i];
        const int a = headerMinimum (n);
        const auto lower = n.toLowerCase();
        int base = 0;
        if (lower == "name")          base = 85;
        else if (lower == "title")    base = 100;
        else if (lower == "group")    base = 40;
        else if (lower == "price")    base = 50;
        else if (lower == "artist" || lower == "producer") base = 200;
        else if (lower == "user")     base = nameLikeBase;
        else                          base = textWidth (n) + textPadding;
        // An "artist" column has base 200, so with a header minimum of up to 200 it becomes 210
        // wide. This width is also the column's minimum.
        const int w = fitWidth (a, base) + namedColumnExtra;
        header.addColumn (n, i + 1, w, w, fittedColumnMaxWidth, allColumnFlags);
    }

    // Ids without a column are skipped when there are fewer than three names. The header keeps
    // each width within the column's limits: a second column fitted to 60 widens to 65, while a
    // first one fitted to 210 stays there when asked for 120.
    for (int i = 0; i < (int) std::size (requestedWidths); ++i)
        if (header.getIndexOfColumnId (i + 1, false) >= 0)
            header.setColumnWidth (i + 1, requestedWidths[i]);

    if (header.isStretchToFitActive())
        header.resizeAllColumnsToFit (getWidth());
}

void ValueTreeTable::addColumnsFromRow (const juce::ValueTree& row)
{
    auto& header = list.getHeader();
    // Walks backwards while each column is appended, so the last property ends up leftmost. Ids
    // still follow the property order: a row with title and price shows price (id 2) before title
    // (id 1).
    for (int i = row.getNumProperties(); --i >= 0;)
    {
        const auto name = row.getPropertyName (i).toString();
        const int a = headerMinimum (name);
        const auto lower = name.toLowerCase();
        int base = (lower == "name" || lower == "title" || lower == "artist" || lower == "producer" || lower == "user")
                       ? nameLikeBase
                       : textWidth (row[row.getPropertyName (i)].toString());
        base += textPadding;
        const int w = fitWidth (a, base);
        header.addColumn (name, i + 1, w, w, fittedColumnMaxWidth, allColumnFlags);
    }
}

//==============================================================================
void ValueTreeTable::setFocusedItem (juce::ValueTree item, bool notify)
{
    for (int i = focusedItem.getNumChildren(); --i >= 0;)
        focusedItem.removeChild (i, nullptr);
    // A tree has only one parent, so the copy leaves the row itself in `rows`. An invalid item
    // just leaves focusedItem empty.
    if (item.isValid())
        focusedItem.appendChild (item.createCopy(), nullptr);

    // indexOf looks for the same node, not equal content, so an item that is itself a copy gives
    // -1 and the selection stays as it was.
    const int index = item.isValid() ? rows.indexOf (item) : -1;
    if (index >= 0)
        list.selectRow (index);

    if (notify)
        sendChangeMessage();

    // The edits to focusedItem went through treeChanged; refreshing here at once also cancels any
    // update they queued.
    refreshList();
}

//==============================================================================
int ValueTreeTable::getNumRows()
{
    return rows.isValid() ? rows.getNumChildren() : 0;
}

void ValueTreeTable::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    g.fillAll (rowGround (*this, rowNumber, rowIsSelected));
}

juce::Colour ValueTreeTable::rowGround (const juce::Component& c, int rowNumber, bool selected)
{
    const auto base = c.findColour (skinColour01);
    if (selected)
        return base.interpolatedWith (c.findColour (skinColour05), 0.5f);
    return rowNumber % 2 == 0 ? base.contrasting (0.1f) : base;
}

void ValueTreeTable::sortOrderChanged (int newSortColumnId, bool)
{
    // Id 0 means no column is sorted, and it must not overwrite lastSortColumn.
    if (newSortColumnId == 0)
        return;
    // The direction is kept here and the header's own is ignored. A repeated column flips it and a
    // different column inherits it: from the initial state, column 1 gives backwards, column 3
    // stays backwards, and column 3 again gives forwards.
    if (newSortColumnId == lastSortColumn)
        sortForwards = ! sortForwards;
    lastSortColumn = newSortColumnId;

    sorter.property = sortKeyFor (getColumnText (newSortColumnId));
    sorter.forwards = sortForwards;
    sortRows (rows, sorter);

    if (rows.getNumChildren() > 1)
        refreshList();
}

int ValueTreeTable::getColumnAutoSizeWidth (int columnId)
{
    const auto text = getColumnText (columnId);
    if (text.containsIgnoreCase ("artist"))
        return autoSizeArtist;
    if (text.containsIgnoreCase ("title"))
        return autoSizeTitle;

    // The widest text the column's cells show.
    const auto key = juce::Identifier (sortKeyFor (text).isNotEmpty() ? sortKeyFor (text) : juce::String ("_"));
    // With no rows or only empty texts the result is 20 + 8 = 28.
    int widest = minAutoWidth;
    for (const auto& row : rows)
        widest = juce::jmax (widest, textWidth (row[key].toString()));
    return widest + textPadding;
}

juce::Component* ValueTreeTable::refreshComponentForCell (int rowNumber, int columnId, bool,
                                                          juce::Component* existing)
{
    const auto text = getColumnText (columnId);
    const auto row = rows.getChild (rowNumber);
    // A cell is reused only for its own column: after the columns are renamed an id may name
    // another column, and the old cell would go on showing the old one.
    if (auto* cell = dynamic_cast<CellComponent*> (existing); cell != nullptr && cell->columnName == text)
    {
        cell->setRow (row);
        return cell;
    }
    // The list hands the old component over: one that is not returned must be deleted here.
    delete existing;
    return new CellComponent (row, text, this);
}

void ValueTreeTable::cellClicked (int, int, const juce::MouseEvent&)
{
    // The list selects on mouse down, so the selection is already current here. With nothing
    // selected the index is -1, the row is invalid and focusedItem is emptied.
    setFocusedItem (rows.getChild (list.getSelectedRow()), false);
}

void ValueTreeTable::cellDoubleClicked (int, int, const juce::MouseEvent&)
{
    setFocusedItem (rows.getChild (list.getSelectedRow()), true);
}

juce::String ValueTreeTable::selectedRowLink() const
{
    const auto row = rows.getChild (list.getSelectedRow());
    auto text = row["path"].toString();
    if (text.isEmpty())
        text = row["download_link"].toString();
    if (text.isEmpty())
        text = row["preview_link"].toString();
    return text;
}

juce::var ValueTreeTable::getDragSourceDescription (const juce::SparseSet<int>& selected)
{
    if (selected.isEmpty())
        return {};
    const auto link = selectedRowLink();
    // Only web links are dragged inside the application; a void description makes the list start
    // no drag. Local files leave through mouseDrag instead.
    return juce::URL::isProbablyAWebsiteURL (link) ? juce::var (link) : juce::var();
}

//==============================================================================
void ValueTreeTable::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (juce::Colours::green);
}

void ValueTreeTable::resized()
{
    list.setBounds (getLocalBounds());
    repaint();
}

bool ValueTreeTable::pageAtEnd()
{
    auto* viewport = list.getViewport();
    auto* content = viewport != nullptr ? viewport->getViewedComponent() : nullptr;
    if (content == nullptr)
        return false;
    const int range = content->getHeight() - viewport->getViewHeight();
    // A list that fits its view has no range, which also rules out a division by zero. With
    // content 2000 high and a view of 400 the range is 1600, and only position 1600 counts as the
    // end.
    if (range <= 0 || (double) viewport->getViewPositionY() / (double) range < 1.0)
        return false;

    auto& client = sharedData->getLibrary()->webClient;
    // While the client's thread runs no further page is asked for, so repeated wheel events at the
    // end do not skip pages.
    if (client.isThreadRunning())
        return true;

    client.nextPageOfSearchResults();
    // Steps back from the end, to 1520 for a range of 1600, so the next event does not ask for yet
    // another page.
    viewport->setViewPosition (viewport->getViewPositionX(),
                               juce::jmax (0, juce::roundToInt ((double) range * pagedScrollShare)));
    return true;
}

void ValueTreeTable::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    pageAtEnd();
}

void ValueTreeTable::mouseDrag (const juce::MouseEvent& e)
{
    if (pageAtEnd())
        return;
    // A drag inside the application is already running, so no system drag may start on top of it.
    if (isDragAndDropActive())
        return;
    if (juce::roundToInt (e.getDistanceFromDragStart()) < dragThreshold)
        return;

    // The event may come from a cell or a scroll bar; the edge tests below need list coordinates.
    const auto inList = e.getEventRelativeTo (&list);
    auto* viewport = list.getViewport();
    const int bar = viewport != nullptr ? viewport->getScrollBarThickness() : 0;
    if (viewport != nullptr)
    {
        if (viewport->isHorizontalScrollBarShown() && inList.y >= list.getHeight() - bar)
            return;
        if (viewport->isVerticalScrollBarShown() && inList.x >= list.getWidth() - bar)
            return;
    }
    if (inList.y <= list.getHeaderHeight())
        return;

    const auto text = selectedRowLink();
    // Web links, empty texts and relative paths stop here, since a juce::File must be built from
    // an absolute path.
    if (juce::URL::isProbablyAWebsiteURL (text) || ! juce::File::isAbsolutePath (text))
        return;
    if (startExternalFileDrag)
        startExternalFileDrag (juce::File (text));
}

//==============================================================================
void ValueTreeTable::treeChanged (bool childAdded, const juce::ValueTree* child)
{
    // Callbacks run on the thread that changed the tree, so the lock has to cover the header and
    // relayoutPending, which the message thread also uses.
    MessageThreadLock lock (juce::Thread::getCurrentThread());
    if (! lock.lockWasGained())
        return;
    // Uses the properties the row has at the moment it is added; those set on it later bring no
    // columns.
    if (childAdded && child != nullptr && list.getHeader().getNumColumns (false) == 0)
        addColumnsFromRow (*child);
    // Keeps an earlier request alive: an added row followed by a property change in the same burst
    // still gets its layout.
    relayoutPending = relayoutPending || childAdded;
    triggerAsyncUpdate();
}

void ValueTreeTable::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) { treeChanged (false, nullptr); }
void ValueTreeTable::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)     { treeChanged (true, &child); }
void ValueTreeTable::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)    { treeChanged (false, nullptr); }
void ValueTreeTable::valueTreeChildOrderChanged (juce::ValueTree&, int, int)            { treeChanged (false, nullptr); }

void ValueTreeTable::handleAsyncUpdate()
{
    refreshList();
}

void ValueTreeTable::refreshList()
{
    // This refresh covers whatever was pending, so the queued one would only repeat it.
    cancelPendingUpdate();
    ++listUpdates;
    list.updateContent();
    list.repaint();
    if (std::exchange (relayoutPending, false))
        resized();
}
