/*
 * Implements part editing on top of the factory records. The edit map is the source of truth: each
 * change goes into the map, and the edited copy of the record is then derived afresh from the
 * factory record. Deriving a copy raises editCount, and messageThreadUpdate() compares that count
 * with the playing runtime to decide on a rebuild, so nothing here publishes a runtime directly.
 * Calls nest under the same lock, which is why it is recursive.
 */
#include "ampsim/pedals/CircuitDescription.h"
#include "ampsim/pedals/CircuitPedalModule.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

namespace
{
    // The record that editing addresses: the playing one, or the first.
    int addressedRecord (int playing) noexcept { return std::max (0, playing); }
} // namespace

schematic::Description CircuitPedalModule::describeCircuit()
{
    const std::lock_guard lock (buildLock);
    // A family without records gives index 0 here, which the size check catches; the other editing
    // calls rely on the same pair of lines.
    const int r = addressedRecord (playingRecordIndex());
    if (r >= (int) records.size())
        return {};
    auto d = describeCircuitRecord (editedRecords[(size_t) r], records[(size_t) r]);
    if (ranAway())
        d.note = TRANS ("This circuit ran away and is muted. Change or reset the modified parts.");
    const auto& id = records[(size_t) r].id;
    for (auto& part : d.parts)
        part.changed = partEdits.contains (id, part.id);
    return d;
}

Result<void> CircuitPedalModule::setPart (const juce::String& partId, double value)
{
    const std::lock_guard lock (buildLock);
    const int r = addressedRecord (playingRecordIndex());
    if (r >= (int) records.size())
        return makeError (notFound, TRANS ("This circuit has no such part").toStdString());
    const auto& factory = records[(size_t) r];

    // The trial starts from the edited copy, so the new value is judged together with the edits
    // already made.
    auto trial = editedRecords[(size_t) r];
    auto applied = applyPartEdit (trial, factory, partId, value);
    if (! applied)
        return applied;

    {
        // A cheap test on the single circuit comes first, before anything is stored. It includes
        // the guitar's parts, since they load the input.
        CircuitSolver solver;
        solver.prepare (2.0 * sampleRate, netlistWithGuitar (trial));
        if (! solver.isSolvable())
            return makeError (invalidInput, TRANS ("With this value the circuit can no longer be solved.").toStdString());
    }

    const double f = factoryPartValue (factory, factory, partId);
    const auto saved = partEdits;
    // Setting a part back to its factory value removes the edit, so the part no longer shows as
    // changed and hasEdits() can become false again.
    if (equalsFactoryValue (value, f))
        partEdits.remove (factory.id, partId);
    else
        partEdits.set (factory.id, partId, value);
    applyEdits (r);

    // In factory compare the runtimes play the unedited records, so a trial run would not exercise
    // this edit.
    if (factoryCompare)
        return Result<void>::success();

    // This runtime serves the trial only and is dropped afterwards; the playing one is replaced by
    // the next messageThreadUpdate().
    auto runtime = compileRuntime (oversamplingFactor());
    if (isStable (*runtime))
        return Result<void>::success();

    // Restoring the map alone is not enough: the edited copy must be derived again, or it would
    // keep the refused value.
    partEdits = saved;
    applyEdits (r);
    return makeError (invalidInput,
                      TRANS ("With this value the circuit becomes unstable (it oscillates or cannot be computed in real time).").toStdString());
}

bool CircuitPedalModule::isStable (CircuitRuntime& runtime)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto total = (long) (sampleRate * 0.35);
    // Blocks hold 16 to 256 samples, which keeps the time check frequent. At 48000 Hz and a block
    // size of 512 the run is about 16800 samples in 66 blocks of 256.
    const int n = std::max (16, std::min (blockSize, 256));
    std::vector<float> buffer ((size_t) n);
    const double t0 = juce::Time::getMillisecondCounterHiRes();

    for (long pos = 0; pos < total; pos += n)
    {
        for (int k = 0; k < n; ++k)
        {
            const double t = (double) (pos + k) / sampleRate;
            // The factors are angular frequencies: 517.73 / 2π is about 82.4 Hz, 8284.38 / 2π
            // about 1318.5 Hz. The silence after 0.25 s shows whether the circuit keeps growing
            // without input.
            buffer[(size_t) k] = t < 0.25 ? (float) (0.3 * std::sin (517.734469311598 * t) + 0.2 * std::sin (8284.379827516284 * t)) : 0.0f;
        }
        processRuntime (runtime, buffer.data(), n);
        for (float x : buffer)
            if (! std::isfinite (x) || std::abs (x) > runawayLimit)
                return false;
        if (juce::Time::getMillisecondCounterHiRes() - t0 > stabilityLimitMs)
            return false;
    }
    return true;
}

void CircuitPedalModule::applyEdits (int i)
{
    const std::lock_guard lock (buildLock);
    if (i < 0 || i >= (int) records.size())
        return;
    const auto& factory = records[(size_t) i];
    // Starting from the factory record makes removed edits disappear. One edit that does not apply
    // leaves the others in force, as its result is ignored.
    auto copy = factory;
    for (const auto& edit : partEdits.editsOf (factory.id))
        (void) applyPartEdit (copy, factory, edit.id, edit.value);
    editedRecords[(size_t) i] = std::move (copy);
    ++editCount;
}

void CircuitPedalModule::resetPart (const juce::String& partId)
{
    const std::lock_guard lock (buildLock);
    const int r = addressedRecord (playingRecordIndex());
    if (r >= (int) records.size())
        return;
    partEdits.remove (records[(size_t) r].id, partId);
    applyEdits (r);
}

void CircuitPedalModule::resetAllParts()
{
    const std::lock_guard lock (buildLock);
    const int r = addressedRecord (playingRecordIndex());
    if (r >= (int) records.size())
        return;
    partEdits.clearModel (records[(size_t) r].id);
    applyEdits (r);
}

bool CircuitPedalModule::hasEdits() const
{
    const std::lock_guard lock (buildLock);
    const int r = addressedRecord (playingRecordIndex());
    return r < (int) records.size() && ! partEdits.editsOf (records[(size_t) r].id).empty();
}

void CircuitPedalModule::setFactoryCompare (bool on)
{
    const std::lock_guard lock (buildLock);
    if (on == factoryCompare)
        return;
    // The records stay as they are, but the count still has to rise so that the runtime is
    // rebuilt.
    ++editCount;
    factoryCompare = on;
}

void CircuitPedalModule::setEdits (const CircuitEdits& newEdits)
{
    const std::lock_guard lock (buildLock);
    if (newEdits == partEdits)
        return;
    partEdits = newEdits;
    // Every record is derived again, including those whose edits have just vanished from the map.
    for (int i = 0; i < (int) records.size(); ++i)
        applyEdits (i);
}

void CircuitPedalModule::rebuildNow()
{
    // Bound by the same conditions as the regular update: nothing happens before prepare() or
    // while a retired runtime waits to be freed.
    messageThreadUpdate();
}

} // namespace quarn::ampsim
