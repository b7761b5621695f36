#include "effects/filters/SmoothedFilter.h"

#include <algorithm>
#include <cmath>

SmoothedFilter::SmoothedFilter (const FilterDesignSpec& spec, int numChannels, int glide)
    : design (spec), glideSamples (std::max (0, glide)), states ((size_t) std::max (1, numChannels))
{
    start = target = design.getParams();
}

void SmoothedFilter::setParams (const FilterParamValues& values) noexcept
{
    // Glides run between valid values only. Clamping needs no design: a control moved every
    // block would otherwise pay for a whole redesign on top of the glide's own.
    const FilterParamValues next = design.legalParams (values);

    // A filter that has run no audio yet has nothing to glide from: gliding there only plays the
    // way from the start values to the first set into the first block.
    bool jump = ! hasParams || ! hasRun || glideSamples == 0;
    for (int i = 0; i < design.getNumParams(); ++i)
    {
        const auto kind = design.getParamKind (i);
        if ((kind == FilterParamKind::order || kind == FilterParamKind::sampleRate) && next[(size_t) i] != design.getParam (i))
            jump = true;
    }
    hasParams = true;
    target = next;
    if (jump)
    {
        remaining = 0;
        start = target;
        design.setLegalParams (target);
        return;
    }
    start = design.getParams();
    remaining = start == target ? 0 : glideSamples;
    double steepest = 1.0; // the most largest moves any position makes over the glide
    for (int i = 0; i < maxFilterParams; ++i)
    {
        const double a = start[(size_t) i], b = target[(size_t) i];
        auto& shape = shapes[(size_t) i];
        if (i >= design.getNumParams() || a == b)
        {
            shape = Glide::rest;
            span[(size_t) i] = 0.0;
        }
        else if (design.getParamInfo (i).spread == FilterParamInfo::Spread::geometric && a > 0.0 && b > 0.0)
        {
            shape = Glide::geometric;
            span[(size_t) i] = std::log (b / a);
            steepest = std::max (steepest, std::abs (span[(size_t) i]) / largestGeometricStep);
        }
        else
        {
            shape = Glide::linear;
            span[(size_t) i] = b - a;
            steepest = std::max (steepest, std::abs (span[(size_t) i]) / largestLinearStep);
        }
    }
    const int samplesPerMove = (int) std::min ((double) glideSamples, (double) glideSamples / steepest);
    stride = std::max (finestStride, samplesPerMove / finestStride * finestStride);
}

void SmoothedFilter::setParam (int index, double value) noexcept
{
    if (index < 0 || index >= design.getNumParams())
        return;
    auto next = target;
    next[(size_t) index] = value;
    setParams (next);
}

void SmoothedFilter::copyParamsFrom (const FilterDesign& other) noexcept
{
    FilterDesign scratch = design;
    scratch.copyParamsFrom (other);
    setParams (scratch.getParams());
}

void SmoothedFilter::reset() noexcept
{
    clearState();
    hasRun = false;
    if (remaining > 0)
    {
        remaining = 0;
        design.setLegalParams (target);
    }
}

void SmoothedFilter::stepGlide (int samples) noexcept
{
    remaining = std::max (0, remaining - samples);
    if (remaining == 0)
    {
        design.setLegalParams (target);
        return;
    }
    const double t = 1.0 - (double) remaining / (double) glideSamples;
    FilterParamValues now = start;
    const auto numParams = (size_t) design.getNumParams(); // later positions always rest
    for (size_t i = 0; i < numParams; ++i)
    {
        const double a = start[i], b = target[i];
        double v;
        switch (shapes[i])
        {
            case Glide::rest: continue;
            case Glide::geometric: v = a * std::exp (span[i] * t); break;
            case Glide::linear: default: v = a + span[i] * t; break;
        }
        // Both ends are legal and every range is one interval, so a step kept between them by
        // rounding's last bit is legal too: no clamping against the kind's table.
        now[i] = std::clamp (v, std::min (a, b), std::max (a, b));
    }
    design.setLegalParams (now);
}

void SmoothedFilter::process (int numSamples, float* const* channels) noexcept
{
    if (numSamples <= 0 || channels == nullptr)
        return;
    hasRun = true;

    for (int done = 0; done < numSamples;)
    {
        int count = numSamples - done;
        if (remaining > 0)
        {
            if (stride == finestStride && remaining > 2 * stride && count >= 2 * stride)
            {
                // A coarse glide steps at the finest stride: every other stretch runs with the
                // mean of the sections either side of it instead of a design of its own. The
                // mean of two stable sections is stable, and a step this small keeps it close to
                // the design halfway.
                blendedStretches (channels, done);
                done += 2 * stride;
                continue;
            }
            // Each stretch runs with the design at its end; past the glide's end the target
            // holds for the rest of the call.
            if (remaining > stride)
                count = std::min (count, stride);
            stepGlide (count);
        }
        processChunk (design.getSections(), channels, done, count);
        done += count;
    }

    if (! stateIsFinite())
    {
        for (size_t ch = 0; ch < states.size(); ++ch)
            if (channels[ch] != nullptr)
                std::fill (channels[ch], channels[ch] + numSamples, 0.0f);
        clearState();
        return;
    }
    for (auto& channel : states)
        for (int s = 0; s < design.getSections().numSections; ++s)
            channel[(size_t) s].flushTiny();
}

void SmoothedFilter::blendedStretches (float* const* channels, int start) noexcept
{
    const auto& before = design.getSections();
    held.numSections = before.numSections;
    std::copy (before.sections.begin(), before.sections.begin() + before.numSections, held.sections.begin());
    stepGlide (2 * stride);
    const auto& after = design.getSections();
    if (after.numSections == held.numSections)
    {
        for (int s = 0; s < held.numSections; ++s)
        {
            auto& h = held.sections[(size_t) s];
            const auto& a = after.sections[(size_t) s];
            h = { 0.5 * (h.b0 + a.b0), 0.5 * (h.b1 + a.b1), 0.5 * (h.b2 + a.b2), 0.5 * (h.a1 + a.a1), 0.5 * (h.a2 + a.a2) };
        }
        processChunk (held, channels, start, stride);
    }
    else
    {
        processChunk (after, channels, start, stride);
    }
    processChunk (after, channels, start + stride, stride);
}

void SmoothedFilter::processChunk (const SectionCascade& cascade, float* const* channels, int start, int count) noexcept
{
    // Once per stretch, not per sample: a stretch is finestStride samples or more.
    const int numSections = cascade.numSections;
    for (int s = 0; s < numSections; ++s)
    {
        const auto next = TrapezoidalSection::from (cascade.sections[(size_t) s]);
        // A resonance holds its ringing in its state at Q times the input, and weighs it into the
        // output by its damping. When the damping grows (a narrow band in Hz swept down, a
        // resonance let go), ringing held at the old Q would come out louder by as much; the
        // state shrinks by the same share instead, so the ring carries on at the level it had.
        const double shrink = running[(size_t) s].k / next.k;
        if (shrink < 1.0)
            for (auto& channel : states)
            {
                channel[(size_t) s].ic1 *= shrink;
                channel[(size_t) s].ic2 *= shrink;
            }
        running[(size_t) s] = next;
    }

    // Channels run in pairs, so that two independent recursions keep the processor busy where
    // one alone would wait for each sample's result.
    const size_t numChannels = states.size();
    for (size_t ch = 0; ch < numChannels; ch += 2)
    {
        float* left = channels[ch] != nullptr ? channels[ch] + start : nullptr;
        float* right = ch + 1 < numChannels && channels[ch + 1] != nullptr ? channels[ch + 1] + start : nullptr;
        if (left == nullptr && right == nullptr)
            continue;
        if (left != nullptr && right != nullptr)
            processPair (numSections, states[ch], states[ch + 1], left, right, count);
        else if (left != nullptr)
            processSingle (numSections, states[ch], left, count);
        else
            processSingle (numSections, states[ch + 1], right, count);
    }
}

namespace
{
/** Samples carried between sections at full precision at a time. */
constexpr int pieceSamples = 64;
} // namespace

void SmoothedFilter::processPair (int numSections, ChannelState& stateL, ChannelState& stateR,
                                  float* left, float* right, int count) noexcept
{
    if (numSections == 1)
    {
        // The common case (every RBJ and custom design) straight on the samples.
        const auto c = running[0];
        auto a = stateL[0], b = stateR[0];
        for (int i = 0; i < count; ++i)
        {
            const double l = a.process (c, (double) left[i]);
            const double r = b.process (c, (double) right[i]);
            left[i] = (float) l;
            right[i] = (float) r;
        }
        stateL[0] = a;
        stateR[0] = b;
        return;
    }

    // A cascade runs one section at a time over a short piece held in double, so each section's
    // state and coefficients stay in registers through its loop.
    double l[pieceSamples], r[pieceSamples];
    for (int done = 0; done < count; done += pieceSamples)
    {
        const int n = std::min (pieceSamples, count - done);
        for (int i = 0; i < n; ++i)
        {
            l[i] = left[done + i];
            r[i] = right[done + i];
        }
        for (int s = 0; s < numSections; ++s)
        {
            const auto c = running[(size_t) s];
            auto a = stateL[(size_t) s], b = stateR[(size_t) s];
            for (int i = 0; i < n; ++i)
            {
                l[i] = a.process (c, l[i]);
                r[i] = b.process (c, r[i]);
            }
            stateL[(size_t) s] = a;
            stateR[(size_t) s] = b;
        }
        for (int i = 0; i < n; ++i)
        {
            left[done + i] = (float) l[i];
            right[done + i] = (float) r[i];
        }
    }
}

void SmoothedFilter::processSingle (int numSections, ChannelState& state, float* x, int count) noexcept
{
    double v[pieceSamples];
    for (int done = 0; done < count; done += pieceSamples)
    {
        const int n = std::min (pieceSamples, count - done);
        for (int i = 0; i < n; ++i)
            v[i] = x[done + i];
        for (int s = 0; s < numSections; ++s)
        {
            const auto c = running[(size_t) s];
            auto st = state[(size_t) s];
            for (int i = 0; i < n; ++i)
                v[i] = st.process (c, v[i]);
            state[(size_t) s] = st;
        }
        for (int i = 0; i < n; ++i)
            x[done + i] = (float) v[i];
    }
}

bool SmoothedFilter::stateIsFinite() const noexcept
{
    for (const auto& channel : states)
        for (const auto& s : channel)
            if (! s.isFinite())
                return false;
    return true;
}

void SmoothedFilter::clearState() noexcept
{
    for (auto& channel : states)
        for (auto& s : channel)
            s.clear();
}
