#pragma once

#include "plugins/graph/NodeType.h"

#include <JuceHeader.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace quarn::ampsim
{

/** One block of a built pedal: its type id and its parameter values by id. */
struct PedalBlockSpec
{
    juce::String type;
    std::map<juce::String, double> values;
};

/** A knob on the face of a built pedal, bound to one parameter of one block. */
struct PedalKnob
{
    juce::String label;
    int blockIndex = -1;
    juce::String parameterId;
    double minValue = 0.0;
    double maxValue = 1.0;
    bool logarithmic = false;
    double defaultPosition = 0.0;

    /** Parameter value at a position (clamped to 0..1; NaN counts as 0): geometric
        between the ends when logarithmic with a positive minimum, else linear. */
    double valueAt (double position) const noexcept;
};

/** A built pedal: its blocks in chain order, up to six knobs, enclosure and face. */
struct PedalProgram
{
    static constexpr std::uint32_t defaultColour = 0xff4f8cffu;

    juce::String name;
    std::vector<PedalBlockSpec> blocks;
    std::vector<PedalKnob> knobs;
    std::uint32_t colour = defaultColour;
    juce::String templateId { "pedal-template/standard" };
};

/** Runs a pedal program's blocks in series on a mono buffer. Loaded on the message
    thread before it is published; afterwards only the audio thread calls `setKnob`,
    `process` and `reset`, which neither allocate nor lock. */
class PedalEngine
{
public:
    static constexpr int maxKnobs = 6;

    /** One stage of the chain. */
    class Block
    {
    public:
        virtual ~Block() = default;
        /** Sizes buffers for this rate and largest block, derives coefficients and
            clears the state (message thread, may allocate). */
        virtual void prepare (double sampleRate, int blockSize) = 0;
        /** Clears the signal state, keeps the parameters. */
        virtual void reset() noexcept = 0;
        virtual void setParameter (int index, double value) noexcept = 0;
        /** In place; `dry` holds the engine's input for the same samples. */
        virtual void process (std::span<float> buffer, std::span<const float> dry) noexcept = 0;
    };

    struct Binding
    {
        int block = -1; // index into the live blocks
        int parameter = -1;
    };

    PedalEngine();

    void load (double sampleRate, int blockSize, const PedalProgram& newProgram);
    void reset() noexcept;
    void setKnob (int knob, float position) noexcept;

    /** Mono, in place. A buffer longer than the prepared block runs in pieces. */
    void process (std::span<float> buffer) noexcept;

    const PedalProgram& program() const noexcept { return loaded; }
    int blockCount() const noexcept { return static_cast<int> (blocks.size()); }
    Block* block (int index) const noexcept { return blocks[(std::size_t) index].get(); }
    Binding knobBinding (int knob) const noexcept { return bindings[(std::size_t) knob]; }
    int preparedBlockSize() const noexcept { return static_cast<int> (dryBuffer.size()); }

    /** Set by the owner after loading; the engine itself never reads it. */
    int generation = 0;

private:
    PedalProgram loaded;
    std::vector<std::unique_ptr<Block>> blocks;
    std::vector<int> liveIndexOfSpec; // program block -> live block, -1 when none was made
    std::array<Binding, maxKnobs> bindings {};
    std::array<float, maxKnobs> lastKnobPositions {};
    std::vector<float> dryBuffer;
};

/** Base of every block: eight value slots set by parameter index. Values of the
    slots that the block's catalogue entry lists are kept within the entry's range
    (NaN takes the entry's default), so no stored value can drive a block outside
    what it was designed for. */
class ValueBlock : public PedalEngine::Block
{
public:
    static constexpr int slotCount = 8;

    /** Ranges of the catalogue entry; the slots take 0 moved into each range. */
    void setLimits (const plugins::graph::NodeType* entry) noexcept;

    void setParameter (int index, double value) noexcept override;

    std::array<double, slotCount> values {};
    bool dirty = true;
    double sampleRate = 48000.0;

protected:
    /** Nearest integer of a slot, halves away from zero; NaN gives 0. */
    int rounded (int slot) const noexcept;

private:
    double limited (int index, double value) const noexcept;

    const plugins::graph::NodeType* limits = nullptr;
};

/** A new block for a type id of the pedal catalogue, or null for any other text. */
std::unique_ptr<PedalEngine::Block> createBlock (const juce::String& type);

/** Position of the parameter id in the catalogue entry of the block's type; -1 when
    the type or the id is not there. */
int parameterIndex (const PedalBlockSpec& spec, const juce::String& parameterId);

} // namespace quarn::ampsim
