#include "processor/MouseScratcher.h"

#include "framework/ThreadStopping.h"
#include "params/MidiParam.h"
#include "processor/Turntable.h"

#include <cmath>

MouseScratcher::MouseScratcher (Turntable* deckToScratch)
    : MouseScratcher (deckToScratch != nullptr ? &deckToScratch->deckLink : nullptr)
{
    turntable = deckToScratch;
}

MouseScratcher::MouseScratcher (const DeckLink* deckToDrive)
    : juce::Thread ("Mouse Scratcher"), deck (deckToDrive)
{
    startThread();
}

MouseScratcher::~MouseScratcher()
{
    // The thread may not have started the timer yet: let it finish first, so no timer
    // is left running on a destroyed scratcher.
    stopThreadPatiently (*this, 1000);
    stopTimer();
}

void MouseScratcher::run()
{
    // The thread only starts the timer; its ticks arrive on the message thread.
    startTimer (tickMilliseconds);
}

void MouseScratcher::timerCallback()
{
    // Nothing holds the record: the timer sleeps until the next press.
    if (deck == nullptr || ! active)
    {
        stopTimer();
        return;
    }

    if (auto* scratch = deck->scratch)
    {
        const auto target = (float) scratchSpeed;
        if (scratch->getPlainValue() != target)
            scratch->updateValue (scratch->convertTo0to1 (target), true, 0.0);
    }

    if (ticksSinceMove++ >= holdTicks)
        scratchSpeed = 0.0;
}

void MouseScratcher::press (double w)
{
    if (deck == nullptr)
        return;

    mousePosition = w;
    previousMousePosition = 0.0;
    if (deck->mouseHold != nullptr)
        deck->mouseHold->store (true);
    if (auto* touch = deck->touch; touch != nullptr && touch->getPlainValue() != 1.0f)
        touch->updateValue (touch->convertTo0to1 (1.0f), true, 0.0);
    if (deck->scratch != nullptr)
        deck->scratch->startGesture(); // the speed engine ends it once the record is back at play speed
    scratchSpeed = (mousePosition - previousMousePosition) / unitsPerSpeed;
    active = true;
    ticksSinceMove = 0;
    if (! isTimerRunning())
        startTimer (tickMilliseconds);
    if (deck->focusEffects)
        deck->focusEffects();
}

void MouseScratcher::drag (double w)
{
    if (deck == nullptr || w == mousePosition)
        return;

    previousMousePosition = mousePosition;
    mousePosition = w;
    scratchSpeed = (w - previousMousePosition) / unitsPerSpeed;
    ticksSinceMove = 0;
}

void MouseScratcher::release()
{
    if (deck == nullptr)
        return;

    if (deck->mouseHold != nullptr)
        deck->mouseHold->store (false);
    if (auto* touch = deck->touch; touch != nullptr && touch->getPlainValue() != 0.0f)
        touch->updateValue (touch->convertTo0to1 (0.0f), true, 0.0);
    active = false;
}

double MouseScratcher::waveformScratchValue (juce::Point<float> offset) noexcept
{
    return std::round (offset.x) - std::round (offset.y);
}

double MouseScratcher::platterScratchValue (juce::Point<float> offset, float sensitivityNormalised) noexcept
{
    return 2.0 * waveformScratchValue (offset) * (double) sensitivityNormalised;
}
