#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace qorv::kyt
{

/** Turns the edits of the instance's own controls into undo steps, and nothing else.

    An edit is a parameter change made on the message thread while that parameter is inside a
    change gesture: every control, named multi-value edit and menu choice brackets its writes
    with beginChangeGesture / endChangeGesture. Host automation and learned MIDI controllers
    never open a gesture (and the controllers write on the audio thread), so they never become
    undo steps and never join the step the user is making.

    Each edit is recorded at once into the undo manager's current transaction (one action per
    parameter and transaction, from the value before the gesture touched it to the latest), so
    an edit is in its step the moment it is made; nothing waits for a flush.

    Listener callbacks may arrive on any thread; only those on the message thread are used, and
    a callback on the audio thread returns after one thread test (no lock, no allocation). */
class UndoRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    UndoRecorder (std::vector<juce::RangedAudioParameter*> parameters, juce::UndoManager& undoManager);
    ~UndoRecorder() override;

private:
    class Change;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::RangedAudioParameter* parameterAt (int parameterIndex) const noexcept;

    std::vector<juce::RangedAudioParameter*> params;
    juce::UndoManager& undo;

    // Message thread only. gestureDepth[i] counts the open gestures of parameter i; before[i] is
    // its normalised value when the outermost one began, or after its last recorded change.
    std::vector<int> gestureDepth;
    std::vector<float> before;

    JUCE_DECLARE_NON_COPYABLE (UndoRecorder)
};

} // namespace qorv::kyt
