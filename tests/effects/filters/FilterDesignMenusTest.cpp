/*
 * Checks the two menus that pick a filter design, family first and then type, and the step that
 * installs the pick in a dynamic filter unit. A family change returns the type now selected, which
 * later changes start from. createFilter turns the selection into a design in the unit, and
 * showInstalled goes the other way, from the unit back to the menus.
 */
#include "effects/filters/FilterDesignMenus.h"

#include "effects/dynamics/DynFilterProcessor.h"

#include <gtest/gtest.h>

namespace
{
std::vector<int> idsOf (const std::vector<FilterDesignMenus::Item>& items)
{
    std::vector<int> ids;
    for (const auto& item : items)
        ids.push_back (item.id);
    return ids;
}
} // namespace

TEST (FilterDesignMenusTest, ItemsByFamily)
{
    ASSERT_EQ (FilterDesignMenus::familyItems().size(), 8u);
    EXPECT_STREQ (FilterDesignMenus::familyItems()[0].text, "RBJ Biquad");
    EXPECT_STREQ (FilterDesignMenus::familyItems()[7].text, "Custom");

    struct Case { int family; std::vector<int> ids; };
    // Ids stay the same across families, so a list may have gaps: 3 is missing outside family 1.
    // Families 0 and 9 lie just beyond the valid 1 to 8 and give empty lists.
    const Case cases[] {
        { 1, { 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { 2, { 1, 2, 4, 5, 6, 7, 8 } },
        { 4, { 1, 2, 4, 5, 6, 7, 8 } },
        { 5, { 1, 2, 4, 5 } },
        { 7, { 1, 2, 4, 5 } },
        { 8, { 1, 2 } },
        { 0, {} },
        { 9, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (idsOf (FilterDesignMenus::typeItems (c.family)), c.ids) << c.family;
    // Position and id differ here: with id 3 left out, index 2 holds id 4.
    EXPECT_STREQ (FilterDesignMenus::typeItems (2)[2].text, "Band Pass");
    EXPECT_STREQ (FilterDesignMenus::typeItems (8)[0].text, "Two-Pole");

    // Every item of every menu names a design of the table.
    for (const auto& family : FilterDesignMenus::familyItems())
        for (const auto& type : FilterDesignMenus::typeItems (family.id))
            EXPECT_NE (findFilterDesign (family.id, type.id), nullptr) << family.id << "/" << type.id;
}

TEST (FilterDesignMenusTest, RememberedTypeCarriesOverWhereTheFamilyOffersIt)
{
    FilterDesignMenus menus;
    EXPECT_EQ (menus.selectFamily (2), 1);
    menus.selectType (6); // Butterworth "Low Shelf"
    EXPECT_EQ (menus.selectFamily (1), 6) << "RBJ has a low shelf";
    EXPECT_EQ (menus.selectFamily (5), 1) << "Elliptic has none: its first type";
    EXPECT_EQ (menus.selectFamily (1), 1) << "the fallback is what is remembered now";

    menus.selectType (3); // RBJ "Band Pass 1"
    EXPECT_EQ (menus.selectFamily (2), 1) << "no id 3 outside RBJ";
    // A family without types leaves no type selected, reported as 0.
    EXPECT_EQ (menus.selectFamily (0), 0);
}

TEST (FilterDesignMenusTest, CreateFilterCarriesSharedValuesAndSkipsPairsWithoutADesign)
{
    DynFilterProcessor unit;
    unit.prepareToPlay (48000.0, 128);

    FilterDesignMenus menus;
    menus.selectFamily (1);
    menus.selectType (1);
    ASSERT_TRUE (menus.createFilter (unit));
    // This is a copy, so the edited Q reaches the unit through setFilter. The value 4 gives the
    // later switch to Butterworth something to drop.
    auto rbj = unit.getDesign();
    rbj.setParamOfKind (FilterParamKind::q, 4.0);
    unit.setFilter (rbj);

    menus.selectFamily (2); // Butterworth low-pass: Fc carried, Q dropped, order 2
    ASSERT_TRUE (menus.createFilter (unit));
    const auto butter = unit.getDesign();
    EXPECT_EQ (unit.getFamily(), 2);
    EXPECT_NEAR (butter.getParam (butter.findParamId (FilterParamKind::frequency)), rbj.getParam (rbj.findParamId (FilterParamKind::frequency)), 1.0e-9);
    EXPECT_EQ (butter.findParamId (FilterParamKind::q), -1);
    EXPECT_DOUBLE_EQ (butter.getParam (butter.findParamId (FilterParamKind::order)), 2.0);
    EXPECT_DOUBLE_EQ (butter.getSampleRate(), 48000.0);

    // Butterworth has no type 3: nothing is installed.
    EXPECT_FALSE (unit.selectDesign (2, 3));
    EXPECT_EQ (unit.getFamily(), 2);
    EXPECT_EQ (unit.getType(), FilterType::lowPass);

    // An editor opening shows what is installed.
    FilterDesignMenus shown;
    // The unit is changed without the menus taking part, so the ids they report can only come from
    // showInstalled.
    unit.selectDesign (3, FilterType::highShelf);
    shown.showInstalled (unit);
    EXPECT_EQ (shown.getFamily(), 3);
    EXPECT_EQ (shown.getType(), FilterType::highShelf);
}
