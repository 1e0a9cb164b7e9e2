/*
 * Translates between a circuit document and an AmpModel, in both directions. Reading walks the
 * chain once from input to output. A block's effect depends on what came before it, so the walk
 * carries a waiting divider, the phase inverter's values and the number of stages so far. Writing
 * lays one channel out in signal order through ColumnWriter, which cables each block to the one
 * before. The two sides share conventions, such as -1 for a tone stack behind the last stage, and
 * must be changed together.
 */
#include "ampsim/amps/AmpCircuitConversion.h"

#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "ampsim/amps/AmpCircuitValidation.h"
#include "ampsim/amps/PowerTubePair.h"
#include "ampsim/amps/ToneStack.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace quarn::ampsim
{

using plugins::graph::GraphDocument;

namespace
{
// Binds one node to its document so that parameters read like function calls. It holds a
// reference, so it must not outlive the document.
struct NodeReader
{
    const GraphDocument& document;
    juce::String nodeId;

    double operator() (const char* parameterId) const { return ampParameter (document, nodeId, parameterId); }
    int choice (const char* parameterId) const { return ampChoice (document, nodeId, parameterId); }
};

// A divider stands before its stage in the chain, but the model keeps it as that stage's input
// network. The stage therefore takes the waiting divider and empties it, or the next stage would
// get the same network again.
AmpModel::Stage readStage (const NodeReader& node, std::optional<InputNetwork>& pendingDivider)
{
    AmpModel::Stage s;
    s.tube = preampTubeConstants (preampTubeNames[node.choice ("tube")]);
    s.supplyVolts = node ("supplyVolts");
    s.plateResistorOhms = node ("plateResistorOhms");
    s.cathodeResistorOhms = node ("cathodeResistorOhms");
    s.couplingHz = node ("couplingHz");
    s.gridStopperOhms = node ("gridStopperOhms");
    s.sourceOhms = node ("sourceOhms");
    s.plateBypassFarads = node ("plateBypassFarads");
    s.biasShiftAmount = node ("biasShiftAmount");
    s.gridConductionVolts = node ("gridConductionVolts");

    // Choice 0 leaves the cathode unbypassed, 1 bypasses it with a corner of 0 Hz and 2 uses the
    // node's own corner. writeAmpCircuit turns the same three cases back into choices.
    const int bypass = node.choice ("cathodeBypass");
    s.cathodeBypassed = bypass != 0;
    s.cathodeBypassHz = bypass == 2 ? node ("cathodeBypassHz") : 0.0;
    s.screenResistorOhms = s.tube.pentode ? node ("screenResistorOhms") : 0.0;

    if (pendingDivider)
    {
        s.network = *pendingDivider;
        pendingDivider.reset();
    }

    return s;
}

// The inverter's kind and gain come from the walk, so the phase inverter has to be read before the
// power stage. The chain order that validateAmpCircuit checks ensures this.
void readPowerStage (const NodeReader& node, AmpModel& m, bool cathodyne, double inverterGain)
{
    auto& pa = m.powerAmp;
    auto& t = pa.tubes;
    const int topology = node.choice ("topology");
    const int count = powerTubeCountOf (node.choice ("count"));
    const int operatingClass = node.choice ("operatingClass");
    const auto& spec = powerTubeSpec (powerTubeNames[node.choice ("tube")]);

    m.powerTube = spec.name;
    pa.hasPowerTube = true;
    t.mu = spec.mu;
    t.ex = spec.ex;
    t.kg1 = spec.kg1;
    t.kg2 = spec.kg2;
    t.kp = spec.kp;
    t.kvb = spec.kvb;

    const double supply = node ("supplyVolts");
    pa.supplyVolts = supply;
    t.plateVolts = supply;
    t.screenVolts = supply;

    const bool singleEnded = topology == 1;
    t.topology = singleEnded ? 1 : 0;
    // Four tubes in push-pull make two per side. The lower bound of 1 keeps the division for the
    // plate load below from dividing by zero when the count is 1.
    t.tubesPerSide = singleEnded ? count : juce::jmax (1, count / 2);
    t.biasMode = node.choice ("bias") == 1 ? 1 : 0;
    t.biasVolts = node ("biasVolts");

    static constexpr double classFactor[] = { 2.0, 1.0, 0.15 };
    // The class scales the tube's idle current: 2.0 for class A, 1.0 for the middle choice and
    // 0.15 for class B. A positive bias voltage takes precedence and leaves idleAmps at 0.
    t.idleAmps = t.biasVolts > 0.0 ? 0.0 : classFactor[operatingClass] * spec.idleAmps;

    const double plateLoad = node ("plateLoadOhms");
    // A load of 0 or less means that it is derived from the tube. If the tube's spec gives 4000
    // ohms, push-pull with two per side gets 4000 / 2 = 2000, and one single-ended tube gets 0.6 *
    // 4000 = 2400.
    t.plateLoadOhms = plateLoad > 0.0 ? plateLoad : (singleEnded ? 0.6 : 1.0) * spec.plateLoadOhms / t.tubesPerSide;

    if (const int matching = node.choice ("matching"); matching > 0)
    {
        const auto seed = (std::uint64_t) node ("toleranceSeed");
        // Choice 0 is no spread at all, so the grades passed on start at 0 for choice 1. The
        // spread covers both sides in push-pull: two per side gives 4.
        t.spread = makeTubeSpread (seed, singleEnded ? count : 2 * t.tubesPerSide, matching - 1);
    }
    else
    {
        t.spread.clear();
    }

    pa.feedbackDb = node ("feedbackDb");
    pa.presenceMaxDb = node ("presenceMaxDb");
    pa.resonanceMaxDb = node ("resonanceMaxDb");
    // Rectifier choice 1 keeps 30 percent of the sag, so 0.5 becomes 0.15.
    pa.sagAmount = node ("sagAmount") * (node.choice ("rectifier") == 1 ? 0.3 : 1.0);
    // A cathodyne has a fixed gain of 0.95 whatever the inverter block's gain says, and a
    // single-ended stage has no inverter to add any.
    pa.driverGain = singleEnded ? 1.0 : (cathodyne ? 0.95 : inverterGain);

    m.controls.presence = pa.presenceMaxDb > 0.0;
    m.controls.resonance = pa.resonanceMaxDb > 0.0;
}

// Presets 1 to 4 ignore the node's own part values. Choice 0 reads them, which is why addToneStack
// writes preset 0.
ToneStackValues toneStackOf (const NodeReader& node)
{
    switch (node.choice ("preset"))
    {
        case 1: return toneStackTweed();
        case 2: return toneStackBritish();
        case 3: return toneStackClassA();
        case 4: return toneStackBoutique();
        default: break;
    }

    ToneStackValues v;
    v.r1 = node ("r1");
    v.r2 = node ("r2");
    v.r3 = node ("r3");
    v.r4 = node ("r4");
    v.c1 = node ("c1");
    v.c2 = node ("c2");
    v.c3 = node ("c3");
    return v;
}
} // namespace

AmpModel buildAmpModel (const GraphDocument& document)
{
    AmpModel m;
    m.id = "custom";
    m.name = document.getName();
    m.description = juce::translate ("Built with the Amp Builder.");
    m.masterFixed = 0.5;
    m.controls.resonance = false;
    m.controls.master = false;

    AmpModel::Channel ch;
    ch.name = document.getName();
    // Starting values for blocks that may be absent. A tone stack index of -1 means behind the
    // last stage, and a negative presence or feedback leaves the power amp's own value in force.
    ch.gainAfterStage = 0;
    ch.secondGainAfterStage = -1;
    ch.toneStackAfterStage = -1;
    ch.hasToneStack = false;
    ch.toneStack = ToneStackValues {};
    ch.presenceMaxDb = -1.0;
    ch.outputTrimDb = 0.0;
    ch.feedbackDb = -1.0;

    std::optional<InputNetwork> pendingDivider;
    bool cathodyne = false;
    double inverterGain = m.powerAmp.driverGain;

    for (auto& n : plugins::graph::followChain (document, "input", "output").nodes)
    {
        const NodeReader node { document, n.id };
        // Taken before the current block is handled, so stagesSoFar - 1 is the index of the stage
        // just before it. In input, triode, gain-pot, triode the gain pot sees 1 and gets
        // gainAfterStage 0.
        const int stagesSoFar = (int) ch.stages.size();

        if (n.type == "input")
        {
            m.inputVolts = node ("inputVolts");
        }
        else if (isTubeStageType (n.type))
        {
            ch.stages.push_back (readStage (node, pendingDivider));
        }
        else if (n.type == "cathode-follower")
        {
            // Calling back() on an empty list is undefined, so a follower with no stage before it
            // is passed over.
            if (! ch.stages.empty())
                ch.stages.back().followerHeadroomVolts = node ("headroomVolts");
        }
        else if (n.type == "divider")
        {
            pendingDivider = InputNetwork { node ("seriesOhms"), node ("seriesBypassFarads"), node ("shuntOhms"), node ("shuntBypassFarads") };
        }
        else if (n.type == "gain-pot")
        {
            ch.gainAfterStage = stagesSoFar - 1;
            m.gainTaper = node.choice ("taper") == 1 ? Taper::linear : Taper::audio;
            ch.brightShelfDb = node ("brightDb");
            ch.brightSwitchable = node.choice ("brightSwitch") == 1;
        }
        else if (n.type == "tone-stack")
        {
            ch.hasToneStack = true;
            ch.toneStackAfterStage = stagesSoFar - 1;
            ch.toneStack = toneStackOf (node);
        }
        else if (n.type == "master")
        {
            m.controls.master = true;
            m.masterTaper = node.choice ("taper") == 1 ? Taper::linear : Taper::audio;
        }
        else if (n.type == "phase-inverter")
        {
            cathodyne = node.choice ("kind") == 1;
            inverterGain = node ("gain");
        }
        else if (n.type == "power-amp")
        {
            readPowerStage (node, m, cathodyne, inverterGain);
        }
        else if (n.type == "output-transformer")
        {
            m.powerAmp.transformerLowHz = node ("lowHz");
            m.powerAmp.transformerHighHz = node ("highHz");
        }
    }

    // Whether a tone stack is the last preamp block to follow a stage is known only after the
    // walk. With three stages and the stack behind the third, index 2 equals 3 - 1 and becomes -1.
    if (ch.hasToneStack && ch.toneStackAfterStage == (int) ch.stages.size() - 1)
        ch.toneStackAfterStage = -1;

    m.channels.push_back (std::move (ch));
    return m;
}

Result<AmpModel> compileAmpCircuit (const GraphDocument& document)
{
    const auto problems = validateAmpCircuit (document);

    // Only the first problem is reported. The validation lists wrong counts of input, output and
    // power stage first, so these come ahead of problems with a single block.
    if (! problems.empty())
        return makeError (ErrorCode::invalidInput, problems.front().message.toStdString());

    return buildAmpModel (document);
}

namespace
{
/** Appends blocks as one cabled column. */
class ColumnWriter
{
public:
    explicit ColumnWriter (GraphDocument& d) : document (d) {}

    // If the document refuses a block, previous and count stay as they are. The next block is then
    // cabled to the last accepted one and the column has no gap.
    juce::String add (const char* type)
    {
        const juce::Point<float> position { 60.0f, 30.0f + 120.0f * (float) count };
        const auto id = document.addNode (type, position);

        if (id.isNotEmpty())
        {
            if (previous.isNotEmpty())
                document.connect ({ previous, "out", id, "in" });

            previous = id;
            ++count;
        }

        return id;
    }

    void set (const juce::String& id, const char* parameterId, double value) { document.setParameter (id, parameterId, value); }

    void addDivider (const InputNetwork& network)
    {
        const auto id = add ("divider");
        set (id, "seriesOhms", network.seriesOhms);
        set (id, "seriesBypassFarads", network.seriesBypassFarads);
        set (id, "shuntOhms", network.shuntOhms);
        set (id, "shuntBypassFarads", network.shuntBypassFarads);
    }

    void addToneStack (const ToneStackValues& v)
    {
        const auto id = add ("tone-stack");
        set (id, "preset", 0);
        set (id, "r1", v.r1);
        set (id, "r2", v.r2);
        set (id, "r3", v.r3);
        set (id, "r4", v.r4);
        set (id, "c1", v.c1);
        set (id, "c2", v.c2);
        set (id, "c3", v.c3);
    }

private:
    GraphDocument& document;
    juce::String previous;
    int count = 0;
};

// The model holds tube constants but no name, so the type is inferred: a pentode is an EF86
// whatever its mu, and the others go by mu. A mu of 60 is not below 50 but below 80, which gives
// the 12AT7, and 80 or more gives the 12AX7.
int preampTubeIndex (const TubeConstants& tube)
{
    const char* name = tube.pentode ? "EF86" : tube.mu < 30.0 ? "12AU7" : tube.mu < 50.0 ? "12AY7" : tube.mu < 80.0 ? "12AT7" : "12AX7";
    return preampTubeNames.indexOf (name);
}

// Exact comparison works here because readPowerStage copies these constants from the table
// unchanged. Altered constants match no entry and give -1, and the caller then doesn't set the
// tube.
int powerTubeIndex (const PowerTubeSettings& tubes)
{
    for (auto& entry : powerTubeTable())
        if (entry.mu == tubes.mu && entry.kg1 == tubes.kg1)
            return powerTubeNames.indexOf (entry.name);

    return -1;
}

// Sorts a number of tubes into the four choices: up to 1, 2 to 3, 4 to 5, and 6 or more. Push-pull
// with two per side makes 4 tubes and so choice 2.
int countIndexOf (int tubes)
{
    return tubes <= 1 ? 0 : tubes <= 3 ? 1 : tubes <= 5 ? 2 : 3;
}
} // namespace

void writeAmpCircuit (GraphDocument& document, const AmpModel& model, int channelIndex)
{
    document.clear();

    if (model.channels.empty())
    {
        // No channel to write: leave the emptied document named after the model.
        document.setName (model.name);

        if (auto* undo = document.undoManager())
            undo->clearUndoHistory();

        return;
    }

    // Needs the check for empty channels above, or the upper limit would be -1. With three
    // channels, index 7 picks the last one.
    const auto& ch = model.channels[(size_t) juce::jlimit (0, (int) model.channels.size() - 1, channelIndex)];
    document.setName (model.name + " " + ch.name);

    ColumnWriter w (document);
    w.set (w.add ("input"), "inputVolts", model.inputVolts);

    // The first stage's divider belongs between the input and that stage. Each later one is
    // written at the end of the round before its stage. A series resistance of 0 means that there
    // is no network.
    if (! ch.stages.empty() && ch.stages.front().network.seriesOhms > 0.0)
        w.addDivider (ch.stages.front().network);

    for (size_t i = 0; i < ch.stages.size(); ++i)
    {
        const auto& s = ch.stages[i];
        // An unbypassed cathode resistor of 10000 ohms or more makes the block a cold clipper.
        // Reading treats both types alike, so this choice doesn't change the model that comes
        // back.
        const bool cold = ! s.cathodeBypassed && s.cathodeResistorOhms >= 10000.0;
        const auto id = w.add (cold ? "cold-clipper" : "triode");

        w.set (id, "tube", preampTubeIndex (s.tube));
        w.set (id, "supplyVolts", s.supplyVolts);
        w.set (id, "plateResistorOhms", s.plateResistorOhms);
        w.set (id, "cathodeResistorOhms", s.cathodeResistorOhms);
        w.set (id, "couplingHz", s.couplingHz);
        w.set (id, "gridStopperOhms", s.gridStopperOhms);
        w.set (id, "sourceOhms", s.sourceOhms);
        w.set (id, "plateBypassFarads", s.plateBypassFarads);
        w.set (id, "biasShiftAmount", s.biasShiftAmount);
        w.set (id, "gridConductionVolts", s.gridConductionVolts);
        w.set (id, "cathodeBypass", ! s.cathodeBypassed ? 0 : s.cathodeBypassHz > 0.0 ? 2 : 1);
        // When there is no corner, 100 Hz is stored, which readStage ignores unless the bypass
        // choice is 2. Likewise it reads the screen resistor below only for a pentode, so a
        // triode's 1000000 never reaches the model.
        w.set (id, "cathodeBypassHz", s.cathodeBypassHz > 0.0 ? s.cathodeBypassHz : 100.0);
        w.set (id, "screenResistorOhms", s.screenResistorOhms > 0.0 ? s.screenResistorOhms : 1000000.0);

        // The follower must come straight after its stage, before any tone stack or divider,
        // because the chain rules accept it nowhere else.
        if (s.followerHeadroomVolts > 0.0)
            w.set (w.add ("cathode-follower"), "headroomVolts", s.followerHeadroomVolts);

        if (ch.hasToneStack && ch.toneStackAfterStage == (int) i)
            w.addToneStack (ch.toneStack);

        if (i + 1 < ch.stages.size() && ch.stages[i + 1].network.seriesOhms > 0.0)
            w.addDivider (ch.stages[i + 1].network);

        if (ch.gainAfterStage == (int) i)
        {
            const auto gain = w.add ("gain-pot");
            w.set (gain, "taper", model.gainTaper == Taper::linear ? 1 : 0);
            w.set (gain, "brightDb", ch.brightShelfDb);
            w.set (gain, "brightSwitch", ch.brightSwitchable ? 1 : 0);
        }
    }

    if (ch.hasToneStack && ch.toneStackAfterStage < 0)
        w.addToneStack (ch.toneStack);

    if (model.controls.master)
        w.set (w.add ("master"), "taper", model.masterTaper == Taper::linear ? 1 : 0);

    const auto& pa = model.powerAmp;
    const bool singleEnded = pa.tubes.topology == 1;

    // The validation rejects a phase inverter before a single-ended stage and demands one for
    // push-pull.
    if (! singleEnded)
        w.set (w.add ("phase-inverter"), "gain", pa.driverGain);

    const auto power = w.add ("power-amp");
    w.set (power, "supplyVolts", pa.hasPowerTube ? pa.tubes.plateVolts : pa.supplyVolts);
    w.set (power, "operatingClass", singleEnded ? 0 : 1);

    if (pa.hasPowerTube)
    {
        if (const int tube = powerTubeIndex (pa.tubes); tube >= 0)
            w.set (power, "tube", tube);

        w.set (power, "topology", singleEnded ? 1 : 0);
        w.set (power, "count", countIndexOf (pa.tubes.tubesPerSide * (singleEnded ? 1 : 2)));
        w.set (power, "bias", pa.tubes.biasMode == 1 ? 1 : 0);
        w.set (power, "biasVolts", pa.tubes.biasVolts);
        w.set (power, "plateLoadOhms", pa.tubes.plateLoadOhms);
        // A spread is stored as matching choice 2 and not tube by tube. Reading back makes a new
        // one from the node's seed.
        w.set (power, "matching", pa.tubes.spread.empty() ? 0 : 2);
    }

    // A channel value of 0 or more overrides the power amp, so a channel feedback of 0 wins over a
    // power amp value of 6. A negative one falls back to the power amp.
    w.set (power, "feedbackDb", ch.feedbackDb >= 0.0 ? ch.feedbackDb : pa.feedbackDb);
    w.set (power, "presenceMaxDb", ch.presenceMaxDb >= 0.0 ? ch.presenceMaxDb : pa.presenceMaxDb);
    // Reading derives the resonance control from a value above 0, so writing 0 keeps a control
    // that is off from coming back on.
    w.set (power, "resonanceMaxDb", model.controls.resonance ? pa.resonanceMaxDb : 0.0);
    w.set (power, "sagAmount", pa.sagAmount);

    const auto transformer = w.add ("output-transformer");
    w.set (transformer, "lowHz", pa.transformerLowHz);
    w.set (transformer, "highHz", pa.transformerHighHz);
    w.add ("output");

    if (auto* undo = document.undoManager())
        undo->clearUndoHistory();
}

} // namespace quarn::ampsim
