#pragma once

// The user's own DIP templates, kept in "DIP Templates.xml" in the user data folder. The file is
// outside input: reading it checks every value, and nothing the user saved is ever lost to a
// write (a file that cannot be read is kept aside before a new one is written, and every write
// goes to a temporary file that replaces the old one only once it is complete).
// Message thread. Each function comes in two forms: on the user data folder's file, and on a
// given file.

#include "content/DipTemplates.h"

namespace qorv::kyt
{

/** The user data folder's "DIP Templates.xml". */
juce::File userTemplatesFile();

/** What reading the file found. */
struct UserTemplatesRead
{
    std::vector<DipTemplate> templates; // in file order
    bool unreadable = false;            // the file exists but is not a templates file that can be read
};

/** Reads the whole file. A missing or empty file is an empty list; a file that is too large, too
    deeply nested, not XML or has another root is an empty list marked unreadable. Templates
    without a name are skipped. Values are checked: numbers that are not finite read as 0, every
    value is clamped to the range of its parameter, and only wake parameters a saved template can
    hold are taken. */
UserTemplatesRead readUserTemplates (const juce::File& file);
UserTemplatesRead readUserTemplates();

/** The templates of the file, or an empty list. */
std::vector<DipTemplate> loadUserTemplates (const juce::File& file);
std::vector<DipTemplate> loadUserTemplates();

/** What a change to the file did. */
struct UserTemplatesWrite
{
    bool saved = false;                 // the file now holds `templates`
    std::vector<DipTemplate> templates; // what the file holds now (after a failure, what it still holds)
    juce::File keptUnreadable;          // an unreadable file moved aside before writing; none otherwise
    juce::String note;                  // for the status line: what went wrong or was kept aside; empty otherwise
};

/** Writes the whole list, replacing the file. An unreadable file already there is first renamed
    to a dated backup beside it ("DIP Templates (unreadable 2025-03-01 142501).xml"); when that
    fails, nothing is written. */
UserTemplatesWrite saveUserTemplates (const std::vector<DipTemplate>& templates, const juce::File& file);
UserTemplatesWrite saveUserTemplates (const std::vector<DipTemplate>& templates);

/** Reads the file now (another instance may have changed it), drops every template of t's name,
    appends t and writes the list. */
UserTemplatesWrite saveUserTemplate (const DipTemplate& t, const juce::File& file);
UserTemplatesWrite saveUserTemplate (const DipTemplate& t);

/** Reads the file now and removes every template of that name; writes only when one was there. */
UserTemplatesWrite deleteUserTemplate (const juce::String& name, const juce::File& file);
UserTemplatesWrite deleteUserTemplate (const juce::String& name);

} // namespace qorv::kyt
