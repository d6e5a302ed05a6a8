#pragma once

// Menus as a test reads them: the items of a popup menu, in order, without showing it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace qorv::test
{

struct MenuItem
{
    int id;
    juce::String text;
    bool enabled, ticked, separator, header;
    const juce::PopupMenu* submenu;
};

inline std::vector<MenuItem> menuItems (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        items.push_back ({ i.itemID, i.text, i.isEnabled, i.isTicked, i.isSeparator, i.isSectionHeader,
                           i.subMenu.get() });
    }
    return items;
}

/** The item with this text; null when none. */
inline const MenuItem* findItem (const std::vector<MenuItem>& items, const juce::String& text)
{
    for (const auto& item : items)
        if (item.text == text)
            return &item;
    return nullptr;
}

} // namespace qorv::test
