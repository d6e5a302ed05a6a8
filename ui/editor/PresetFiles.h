#pragma once

// The user's preset files: XML of the parameter state (root "QORV_KYT", one "PARAM" child per
// parameter with "id" and the plain "value", the root's "presetName" and "version"), named after
// the preset with the extension ".zembrova" (".qorvkyt" files of the older edition load too), in
// the folder "Presets" of the user data folder. Message thread.

#include "model/ParamSpec.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace qorv::kyt::ui
{

inline constexpr const char* presetExtension = ".zembrova";
inline constexpr const char* olderPresetExtension = ".qorvkyt";

/** The user data folder's "Presets"; not created here. */
juce::File presetFolder();

/** The preset files directly in folder (not in its subfolders), sorted by name as a person
    sorts them (case aside, numbers by value). The extensions match whatever their case. */
juce::Array<juce::File> listPresetFiles (const juce::File& folder);

/** The 195 plain values of a preset file: the defaults, with every child that has an "id" of a
    parameter and a "value" laid over them. The file is outside input: it passes the size and
    depth guard of every XML file read; values that are not finite numbers are left out, the
    others clamped to their parameter's range. Nothing when the file is missing, not XML, too
    large or deep, or of another root. */
std::optional<ParamVector> readPresetFile (const juce::File& file);

/** The longest preset name kept, in characters (without the extension). */
inline constexpr int maxPresetNameLength = 128;

/** Text as it may stand in a preset name, as it is typed: a character that separates paths
    becomes "-" (a name is never a path), and those that file systems refuse (control
    characters, and the few that some systems reserve) go. */
juce::String presetNameCharacters (const juce::String& text);

/** A preset name fit to be a file name in the preset folder: its characters as
    presetNameCharacters leaves them, without leading and trailing dots and blanks (no name may
    climb out of the folder or hide), at most maxPresetNameLength long; empty when nothing is
    left. */
juce::String legalPresetName (const juce::String& name);

/** Where a preset chosen or typed as chosen is written: directly in the preset folder, whatever
    folder it was chosen in, under its legal name, with the extension appended unless the name
    already ends in it ("PAD 1.5" stays "PAD 1.5"). The name is what stands below the nearest
    folder that exists: a name typed with separators arrives as a path into folders that do not
    exist, and those are part of the name. A null File when no name is left, or when the choice
    is a folder (".." or "."). */
juce::File presetFileFor (const juce::File& chosen);

/** Writes state (the processor's copy, with the file's preset name set) to file in the default
    text form, replacing it whole; a failed write leaves the old file as it was. Creates the
    folder when missing. Returns whether the file now holds the preset. */
bool writePresetFile (const juce::File& file, const juce::ValueTree& state);

} // namespace qorv::kyt::ui
