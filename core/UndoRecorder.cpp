#include "core/UndoRecorder.h"

namespace qorv::kyt
{

namespace
{
    bool onMessageThread() noexcept
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }
} // namespace

/** One parameter from one normalised value to another. Undo and redo set it without a gesture,
    so the recorder leaves them alone. */
class UndoRecorder::Change : public juce::UndoableAction
{
public:
    Change (juce::RangedAudioParameter& p, float fromValue, float toValue, bool alreadyDone)
        : parameter (p), from (fromValue), to (toValue), done (alreadyDone)
    {
    }

    bool perform() override
    {
        // The first perform is the recording of a change that has already happened.
        if (done)
        {
            done = false;
            return true;
        }
        parameter.setValueNotifyingHost (to);
        return true;
    }

    bool undo() override
    {
        parameter.setValueNotifyingHost (from);
        return true;
    }

    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override
    {
        // A drag is one action per parameter: from where it started to where it ended.
        if (auto* change = dynamic_cast<Change*> (next); change != nullptr && &change->parameter == &parameter)
            return new Change (parameter, from, change->to, false);
        return nullptr;
    }

private:
    juce::RangedAudioParameter& parameter;
    const float from, to;
    bool done;
};

UndoRecorder::UndoRecorder (std::vector<juce::RangedAudioParameter*> parameters, juce::UndoManager& undoManager)
    : params (std::move (parameters)), undo (undoManager), gestureDepth (params.size(), 0), before (params.size(), 0.0f)
{
    for (auto* p : params)
        if (p != nullptr)
            p->addListener (this);
}

UndoRecorder::~UndoRecorder()
{
    for (auto* p : params)
        if (p != nullptr)
            p->removeListener (this);
}

juce::RangedAudioParameter* UndoRecorder::parameterAt (int parameterIndex) const noexcept
{
    return (size_t) (unsigned) parameterIndex < params.size() ? params[(size_t) parameterIndex] : nullptr;
}

void UndoRecorder::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    auto* p = parameterAt (parameterIndex);
    if (p == nullptr || ! onMessageThread())
        return;

    auto& depth = gestureDepth[(size_t) parameterIndex];
    if (gestureIsStarting)
    {
        if (depth++ == 0)
            before[(size_t) parameterIndex] = p->getValue();
    }
    else if (depth > 0)
    {
        --depth;
    }
}

void UndoRecorder::parameterValueChanged (int parameterIndex, float newValue)
{
    // The audio thread (learned controllers, host automation) returns here.
    if (! onMessageThread())
        return;

    auto* p = parameterAt (parameterIndex);
    if (p == nullptr || gestureDepth[(size_t) parameterIndex] == 0 || undo.isPerformingUndoRedo())
        return;

    auto& from = before[(size_t) parameterIndex];
    if (from == newValue)
        return;

    undo.perform (new Change (*p, from, newValue, true));
    from = newValue;
}

} // namespace qorv::kyt
