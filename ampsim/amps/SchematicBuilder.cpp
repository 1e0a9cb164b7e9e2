/*
 * Turns an amp model into a description of its circuit: sections in signal order, whose parts
 * carry bounds, texts, a getter and a setter. Builder reads the model to decide which parts exist,
 * but the getters and setters find their field by channel and index in whatever model they are
 * handed. setPartValue and getPartValue build a new description on each call, find the part by id
 * and go through its setter or getter. Existing parts, notes and refusals reflect the model at
 * build time, so a description has to be built again after an edit that affects them.
 */
#include "ampsim/amps/SchematicBuilder.h"

#include "ampsim/amps/TriodeStage.h"
#include "ampsim/schematic/PartValueText.h"
#include "plugins/Format.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim::schematic
{

namespace
{
    constexpr double twoPi = 6.283185307179586;

    // Bounds are written as typed values are read (number times prefix), so that a bound
    // typed in its own text form is inside the range.
    constexpr double kilo = 1e3, mega = 1e6, micro = 1e-6, nano = 1e-9, pico = 1e-12;

    using Getter = std::function<double (const AmpModel&)>;
    using Setter = std::function<void (AmpModel&, double)>;

    const juce::String& middleDot()
    {
        static const juce::String dot = " " + juce::String::charToString ((juce::juce_wchar) 0x00b7) + " ";
        return dot;
    }

    // The position in this list is the value of a tube part: 2 stands for 12AY7.
    // preampTubeDescription and the refusal lists follow the same order, so a new type has to be
    // added to them at the same place.
    const juce::StringArray& preampTubeChoices()
    {
        static const juce::StringArray choices { "12AX7", "12AT7", "12AY7", "12AU7", "EF86" };
        return choices;
    }

    // Built on each call instead of being kept in a static, so the texts are translated anew each
    // time. It needs one text per entry of preampTubeChoices.
    juce::StringArray preampTubeDescription()
    {
        return { TRANS ("ECC83: gain factor 100, the usual preamp tube, most gain and distortion"),
                 TRANS ("ECC81: gain factor 60, more current, firmer and less gain"),
                 TRANS ("6072: gain factor 44, soft and clean, the input tube of the tweed era"),
                 TRANS ("ECC82: gain factor 21, very little gain, stays clean"),
                 TRANS ("Preamp pentode: very high gain, needs a screen grid supply") };
    }

    // Entry 0 is empty and means that the model names no rectifier of its own. The order has to
    // match the choices that addSupply offers, because both the getter and the setter there work
    // with this index.
    const juce::StringArray& rectifierNames()
    {
        static const juce::StringArray names { "", "silicon", "GZ34", "5U4GB", "5Y3GT" };
        return names;
    }

    // The clamp comes before the cast because converting a double outside the range of int is
    // undefined. In the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5
    // gives 4.
    int nearestIndex (double value)
    {
        return (int) std::nearbyint (std::clamp (value, -1.0e9, 1.0e9));
    }

    // A tube whose name is not in the list makes indexOf return -1, which is raised to 0 and
    // therefore appears as 12AX7.
    int preampTubeIndex (const TubeConstants& tube)
    {
        return std::max (0, preampTubeChoices().indexOf (preampTubeName (tube)));
    }

    TubeConstants preampTubeAt (double value)
    {
        const auto& choices = preampTubeChoices();
        return preampTubeConstants (choices[std::clamp (nearestIndex (value), 0, choices.size() - 1)]);
    }

    bool isEl84 (const juce::String& name)
    {
        return name.equalsIgnoreCase ("EL84");
    }

    // The socket depends on the EL84 name alone; the other types are described as octal. The
    // remark on approximated curves brings its own comma, so the sentence closes cleanly when
    // measuredCurves leaves it out.
    juce::String powerTubeDescription (const PowerTubeSpec& tube)
    {
        return formatPlaceholders (TRANS ("{socket} socket, about {volts} V at the plate, {load} per pair{model}"),
                                   { { "socket", isEl84 (tube.name) ? TRANS ("Noval") : TRANS ("Octal") },
                                     { "volts", juce::String (juce::roundToInt (tube.typicalPlateVolts)) },
                                     { "load", formatValue (tube.plateLoadOhms, ohmUnit()) },
                                     { "model", tube.measuredCurves ? juce::String() : ", " + TRANS ("curves approximated") } });
    }

    // Compares with the name of the entry that powerTubeSpec gives, not with the model's own text,
    // so the index agrees with the type that swapPowerTube takes as the old one.
    int powerTubeIndex (const AmpModel& model)
    {
        const auto& table = powerTubeTable();
        const auto& name = powerTubeSpec (model.powerTube).name;

        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].name == name)
                return (int) i;

        return 0;
    }

    // Exchanges the six curve constants, the idle current and the name together; plate voltage,
    // screen voltage and load remain those of the amp. The value is clamped to the table, so a
    // number past the end picks the last type.
    void swapPowerTube (AmpModel& model, double value)
    {
        const auto& table = powerTubeTable();
        const auto& next = table[(size_t) std::clamp (nearestIndex (value), 0, (int) table.size() - 1)];
        const auto& old = powerTubeSpec (model.powerTube);

        // Choosing the fitted type again must change nothing: without this return, a stage that is
        // set by bias voltage would receive the table's idle current, and edited curve constants
        // would be overwritten.
        if (next.name == old.name)
            return;

        auto& t = model.powerAmp.tubes;
        t.mu = next.mu;
        t.ex = next.ex;
        t.kg1 = next.kg1;
        t.kg2 = next.kg2;
        t.kp = next.kp;
        t.kvb = next.kvb;
        // Keeps how hot or cold the amp was biased relative to its old type. An amp at 42 mA with
        // a type whose usual value is 35 mA has a ratio of 1.2, so a new type with 50 mA is set to
        // 60 mA. Without a usable idle current on both sides there is no ratio, and the new type's
        // own figure is taken.
        t.idleAmps = t.idleAmps > 0.0 && old.idleAmps > 0.0 ? next.idleAmps * (t.idleAmps / old.idleAmps) : next.idleAmps;
        model.powerTube = next.name;
    }

    // driverGain is derived from the inverter's parts, so it has to be computed again after each
    // change to them or it describes the old circuit. It is the mean of both halves: gains of 28
    // and 30 give 29.
    void updateDriverGain (AmpModel& model)
    {
        auto& d = model.powerAmp.inverter;
        const auto point = longTailedPairOperatingPoint (d, d.tube);
        model.powerAmp.driverGain = 0.5 * (point.gainA + point.gainB);
    }

    /** Locates one tube stage: channel -1 is the amp's driver stages. */
    struct StageRef
    {
        int channel = 0;
        int index = 0;
    };

    // One template serves reading and writing: a const model gives a pointer to a const list, a
    // mutable one a pointer that can be written through. A negative channel selects the driver
    // stages, and a channel past the end gives null.
    template <typename Model>
    auto* stageListOf (Model& model, int channel)
    {
        using List = std::conditional_t<std::is_const_v<Model>, const std::vector<AmpModel::Stage>, std::vector<AmpModel::Stage>>;
        List* list = nullptr;

        if (channel < 0)
            list = &model.driverStages;
        else if (channel < (int) model.channels.size())
            list = &model.channels[(size_t) channel].stages;

        return list;
    }

    template <typename Model>
    auto* stageAt (Model& model, StageRef ref)
    {
        // The list may be null here. The type on the next line is formed by decltype, which does
        // not evaluate its expression, so nothing is dereferenced before the test. The null result
        // needs that type too, because a bare nullptr would not match the other return.
        auto* list = stageListOf (model, ref.channel);
        using StagePointer = decltype (&(*list)[0]);
        if (list == nullptr || ref.index < 0 || ref.index >= (int) list->size())
            return StagePointer (nullptr);

        return &(*list)[(size_t) ref.index];
    }

    // The same scheme as stageAt for a channel. The pointer type follows the constness of the
    // model, and an index outside the list gives null, which the accessors treat as a missing
    // part.
    template <typename Model>
    auto* channelAt (Model& model, int channel)
    {
        using ChannelPointer = decltype (&model.channels[0]);
        if (channel < 0 || channel >= (int) model.channels.size())
            return ChannelPointer (nullptr);

        return &model.channels[(size_t) channel];
    }

    /** Getter and setter of one number of a stage; access maps a stage to the field. */
    template <typename Access>
    std::pair<Getter, Setter> stageValue (StageRef ref, Access access)
    {
        // Both functions capture the reference and the access function by value and no model, so
        // they can be applied to a copy with the same layout. A stage that does not exist there
        // reads as 0 and ignores a write. The access function is generic because it gets a const
        // stage when reading and a mutable one when writing.
        return { [ref, access] (const AmpModel& m)
                 {
                     const auto* s = stageAt (m, ref);
                     return s != nullptr ? (double) access (*s) : 0.0;
                 },
                 [ref, access] (AmpModel& m, double v)
                 {
                     if (auto* s = stageAt (m, ref))
                         access (*s) = v;
                 } };
    }

    template <typename Access>
    std::pair<Getter, Setter> channelValue (int channel, Access access)
    {
        // Works like stageValue with a channel in place of a stage: a missing channel reads as 0
        // and a write to it is dropped.
        return { [channel, access] (const AmpModel& m)
                 {
                     const auto* c = channelAt (m, channel);
                     return c != nullptr ? (double) access (*c) : 0.0;
                 },
                 [channel, access] (AmpModel& m, double v)
                 {
                     if (auto* c = channelAt (m, channel))
                         access (*c) = v;
                 } };
    }

    template <typename Access>
    std::pair<Getter, Setter> modelValue (Access access)
    {
        // Needs no lookup, since these fields belong to the model itself and exist for every amp.
        return { [access] (const AmpModel& m) { return (double) access (m); },
                 [access] (AmpModel& m, double v) { access (m) = v; } };
    }

    /** An inverter design field; writing it recomputes the inverter's gain. */
    template <typename Access>
    std::pair<Getter, Setter> inverterValue (Access access)
    {
        return { [access] (const AmpModel& m) { return (double) access (m.powerAmp.inverter); },
                 [access] (AmpModel& m, double v)
                 {
                     // The field has to be written first, because the operating point is computed
                     // from the inverter design as it stands in the model.
                     access (m.powerAmp.inverter) = v;
                     updateDriverGain (m);
                 } };
    }

    // True when the stage's own two resistors form its input divider. The answer decides two
    // things that must agree: which load the capacitor before the stage sees, and whether the
    // stage shows a grid leak part. A stage with intoGainPot does not count even if both resistors
    // are set.
    bool hasDivider (const AmpModel::Stage& s)
    {
        return s.network.seriesOhms > 0.0 && s.network.shuntOhms > 0.0 && ! s.intoGainPot;
    }

    /** The resistance that the coupling capacitor behind a stage feeds. */
    double couplingLoadOhms (const AmpModel& model, StageRef ref)
    {
        const auto* list = stageListOf (model, ref.channel);
        // The last stage of a list has no follower there, so a load of 1 megohm is assumed for it.
        // The same holds for a stage that cannot be found.
        if (list == nullptr || ref.index + 1 >= (int) list->size())
            return 1.0e6;

        const auto& next = (*list)[(size_t) ref.index + 1];
        // With 470 k in series and 470 k to ground the capacitor feeds 940 k; without a divider it
        // feeds the grid leak alone.
        return hasDivider (next) ? next.network.seriesOhms + next.network.shuntOhms : next.gridLeakOhms;
    }

    // The model stores a corner frequency and no capacitor, so the part value is worked back as 1
    // / (2 pi f R). A corner of 7.2 Hz into 1 megohm gives about 22 nF. The lower limit on the
    // divisor keeps a corner of 0 from dividing by zero.
    double couplingFarads (const AmpModel& model, StageRef ref)
    {
        const auto* s = stageAt (model, ref);
        if (s == nullptr)
            return 0.0;

        return 1.0 / std::max (s->couplingHz * twoPi * couplingLoadOhms (model, ref), 1.0e-30);
    }

    // A stored corner has priority over the stored capacitor. The capacitance field is read when
    // the corner is 0, which is how setCathodeFarads marks a corner below 20 Hz.
    double cathodeFarads (const AmpModel::Stage& s)
    {
        if (s.cathodeBypassHz > 0.0)
            return 1.0 / std::max (s.cathodeResistorOhms * twoPi * s.cathodeBypassHz, 1.0e-30);

        return s.cathodeBypassFarads;
    }

    // Stores the capacitor and, from 20 Hz upward, its corner too. With 1.5 k, 0.68 uF gives 156
    // Hz, which is kept; 25 uF gives 4.2 Hz, which is stored as 0. cathodeFarads gets the value
    // back in both cases, from the corner or from the capacitance.
    void setCathodeFarads (AmpModel::Stage& s, double farads)
    {
        s.cathodeBypassFarads = farads;
        const auto corner = 1.0 / std::max (s.cathodeResistorOhms * twoPi * farads, 1.0e-30);
        s.cathodeBypassHz = corner >= 20.0 ? corner : 0.0;
    }

    // Collects one description in call order: addSection opens a section and the parts that follow
    // belong to it. It holds a reference to the model, so the model has to live until build
    // returns. An instance is good for one build, because the result is moved out of it.
    class Builder
    {
    public:
        Builder (const AmpModel& m, int c, bool isCoupled) : model (m), channel (c), coupled (isCoupled) {}

        Description build()
        {
            addSection ("in", SectionKind::input, TRANS ("Input"), TRANS ("Guitar"));

            // The channel must be a valid index at this point; schematicFor turns away a model
            // without channels and clamps the number before it creates the builder.
            const auto& ch = model.channels[(size_t) channel];
            const auto stageCount = (int) ch.stages.size();
            const auto driverCount = (int) model.driverStages.size();
            // A negative position means behind the last stage: with three stages, -1 becomes 2.
            const auto tonePosition = ch.toneStackAfterStage < 0 ? stageCount - 1 : ch.toneStackAfterStage;

            for (int i = 0; i < stageCount; ++i)
            {
                addStage ({ channel, i }, "V" + juce::String (i + 1), i == 0 ? TRANS ("Input stage") : TRANS ("Gain stage"));

                // If gain control and tone stack follow the same stage, the gain section comes
                // first, because this test runs before the one for the tone stack.
                if (i == ch.gainAfterStage)
                    addGain (channel);

                if (ch.hasToneStack && i == tonePosition)
                    addTone (channel);
            }

            if (model.controls.master)
                addSection ("master", SectionKind::master, TRANS ("Master"), TRANS ("Volume into the power amp"));

            // Tube numbers run on through the whole signal path. With three stages and one driver
            // the channel has V1 to V3, the driver is V4 and the inverter gets V5.
            for (int j = 0; j < driverCount; ++j)
                addStage ({ -1, j }, "V" + juce::String (stageCount + j + 1), TRANS ("Driver stage"));

            addInverter (stageCount + driverCount + 1);
            addPower();
            addSupply();
            addTransformer (channel);

            addSection ("load", SectionKind::load, TRANS ("Speaker"), TRANS ("Set at the cab in the rig"));
            // The move is spelled out because description is a member: a plain return would copy
            // all sections and parts.
            return std::move (description);
        }

    private:
        const AmpModel& model;
        const int channel;
        const bool coupled;
        Description description;

        // Opening a section changes where later parts go, since appendPart attaches them to the
        // last one. Each add method therefore has to open its section before it adds a part.
        void addSection (const juce::String& id, SectionKind kind, const juce::String& title, const juce::String& subtitle)
        {
            Section s;
            s.id = id;
            s.kind = kind;
            s.title = title;
            s.subtitle = subtitle;
            description.sections.push_back (std::move (s));
        }

        // Needs at least one open section. The returned reference is good until the next part is
        // appended, because the vector may then move its elements; callers set notes or flags
        // through it straight away.
        Part& appendPart (Part part)
        {
            auto& section = description.sections.back();
            part.sectionId = section.id;
            // The size before the push is the index that the new part will have. Sections refer to
            // parts by index, which stays correct when the vector of parts grows.
            section.parts.push_back ((int) description.parts.size());
            description.parts.push_back (std::move (part));
            return description.parts.back();
        }

        Part& addPart (const juce::String& id, const juce::String& symbol, const juce::String& label, Kind kind, Place place,
                       const juce::String& unit, double minimum, double maximum, Getter getter, Setter setter,
                       const juce::String& help)
        {
            Part p;
            p.id = id;
            p.symbol = symbol;
            p.label = label;
            p.kind = kind;
            p.place = place;
            p.unit = unit;
            p.minimum = minimum;
            p.maximum = maximum;
            p.getter = std::move (getter);
            p.setter = std::move (setter);
            p.help = help;
            return appendPart (std::move (p));
        }

        // Takes the getter and setter as the pair that stageValue, channelValue, modelValue and
        // inverterValue return, and hands its two halves on.
        Part& addPart (const juce::String& id, const juce::String& symbol, const juce::String& label, Kind kind, Place place,
                       const juce::String& unit, double minimum, double maximum, std::pair<Getter, Setter> access,
                       const juce::String& help)
        {
            return addPart (id, symbol, label, kind, place, unit, minimum, maximum,
                            std::move (access.first), std::move (access.second), help);
        }

        // The value of such a part is an index, so the bounds run from 0 to the number of choices
        // less one: five choices give 0 to 4. The refusals need one entry per choice, because
        // setPartValue reads the entry at the chosen index; an empty text there means that the
        // choice is allowed.
        Part& addChoicePart (const juce::String& id, const juce::String& symbol, const juce::String& label, Kind kind, Place place,
                             const juce::StringArray& choices, juce::StringArray choiceHelp, juce::StringArray refusals,
                             Getter getter, Setter setter, const juce::String& help)
        {
            auto& p = addPart (id, symbol, label, kind, place, {}, 0.0, (double) (choices.size() - 1),
                               std::move (getter), std::move (setter), help);
            p.choices = choices;
            p.choiceHelp = std::move (choiceHelp);
            p.refusals = std::move (refusals);
            return p;
        }

        // Gives a choice part without explanations or refusals a list of the right length, so that
        // a lookup by choice index still finds an entry.
        static juce::StringArray emptyTexts (int count)
        {
            juce::StringArray texts;
            for (int i = 0; i < count; ++i)
                texts.add ({});
            return texts;
        }

        // The reference must name an existing stage, since the result of stageAt is dereferenced
        // at once. build takes its indices from the sizes of the lists.
        void addStage (StageRef ref, const juce::String& symbol, const juce::String& title)
        {
            const auto& s = *stageAt (model, ref);
            // The prefix makes part ids unique and tells where they belong: stage 2 of channel 1
            // yields "ch1.s2", the first driver stage "drv.s0". channelOfPartId relies on the "ch"
            // form.
            const auto prefix = (ref.channel < 0 ? juce::String ("drv") : "ch" + juce::String (ref.channel)) + ".s" + juce::String (ref.index);

            addSection (prefix, SectionKind::stage, symbol + middleDot() + title,
                        s.followerHeadroomVolts > 0.0 ? TRANS ("With a direct-coupled cathode follower behind it") : juce::String());

            const auto& ohms = ohmUnit();
            // Asks less than hasDivider: the series resistor alone is enough. A stage with
            // intoGainPot can thus show its series resistor while its resistor to ground is left
            // out and a grid leak part appears instead.
            const bool divider = s.network.seriesOhms > 0.0;

            if (divider)
            {
                addPart (prefix + ".net.rs", "Rs", TRANS ("Series resistor"), Kind::resistor, Place::seriesResistor, ohms, 1 * kilo, 10 * mega,
                         stageValue (ref, [] (auto& st) -> auto& { return st.network.seriesOhms; }),
                         TRANS ("In series before the grid: with the resistor to ground it divides the signal down. Larger: less gain into this stage, softer grid clipping."));

                if (! s.intoGainPot)
                    addPart (prefix + ".net.rp", "Rp", TRANS ("Resistor to ground"), Kind::resistor, Place::shuntResistor, ohms, 10 * kilo, 10 * mega,
                             stageValue (ref, [] (auto& st) -> auto& { return st.network.shuntOhms; }),
                             TRANS ("Lower part of the divider and grid leak of this stage. Smaller: less level, tighter recovery after overdrive."));

                // Optional capacitors are listed when their value is above 0. Their lower bound is
                // above 0 as well, so an edit within the bounds cannot make the part disappear
                // from the next description.
                if (s.network.seriesBypassFarads > 0.0)
                    addPart (prefix + ".net.cs", "Cs", TRANS ("Capacitor across the series resistor"), Kind::capacitor, Place::seriesCapacitor, "F", 10 * pico, 100 * nano,
                             stageValue (ref, [] (auto& st) -> auto& { return st.network.seriesBypassFarads; }),
                             TRANS ("Lets the treble pass the divider undivided. Larger: the boost starts lower, brighter and more aggressive."));

                if (s.network.shuntBypassFarads > 0.0)
                    addPart (prefix + ".net.cp", "Cp", TRANS ("Capacitor to ground"), Kind::capacitor, Place::shuntCapacitor, "F", 10 * pico, 100 * nano,
                             stageValue (ref, [] (auto& st) -> auto& { return st.network.shuntBypassFarads; }),
                             TRANS ("Shorts treble to ground before the grid. Larger: darker, smoother distortion."));
            }

            if (s.gridStopperOhms > 0.0)
                addPart (prefix + ".rgs", "Rgs", TRANS ("Grid stopper"), Kind::resistor, Place::gridStopper, ohms, 1 * kilo, 1 * mega,
                         stageValue (ref, [] (auto& st) -> auto& { return st.gridStopperOhms; }),
                         TRANS ("Directly at the grid: with the tube's input capacitance a low-pass, and it softens grid clipping. Larger: darker, smoother."));

            // With a full divider the resistor to ground already serves as grid leak, so a second
            // part for the same job is left out.
            if (! hasDivider (s))
                addPart (prefix + ".rg", "Rg", TRANS ("Grid leak resistor"), Kind::resistor, Place::gridLeak, ohms, 47 * kilo, 10 * mega,
                         [ref] (const AmpModel& m)
                         {
                             const auto* st = stageAt (m, ref);
                             return st != nullptr ? st->gridLeakOhms : 0.0;
                         },
                         [ref] (AmpModel& m, double v)
                         {
                             auto* st = stageAt (m, ref);
                             if (st == nullptr)
                                 return;

                             // The stage before keeps its coupling capacitor, so its corner moves.
                             if (auto* before = stageAt (m, StageRef { ref.channel, ref.index - 1 }); before != nullptr && v > 0.0)
                                 before->couplingHz *= st->gridLeakOhms / v;

                             // Written last, because the ratio above needs the old value. Going
                             // from 1 megohm to 500 k doubles the corner of the stage before, for
                             // example from 7.2 to 14.4 Hz. For the first stage of a list the
                             // index before it is -1, stageAt gives null, and this assignment is
                             // all that happens.
                             st->gridLeakOhms = v;
                         },
                         TRANS ("Holds the grid at ground. Smaller: the coupling capacitor recovers faster after overdrive (less blocking), but less bass."));

            {
                // The fitted tube decides which choices are refused. In a triode stage the EF86
                // entry has a text and the other four are empty; in a pentode stage it is the
                // other way round. No swap through setPartValue can therefore cross between the
                // two kinds.
                const bool pentode = s.tube.pentode;
                juce::StringArray refusals;
                for (const auto& name : preampTubeChoices())
                {
                    const bool choicePentode = name == "EF86";
                    if (choicePentode == pentode)
                        refusals.add ({});
                    else if (choicePentode)
                        refusals.add (TRANS ("A pentode needs a screen grid supply and a different socket wiring; this stage is wired for a triode."));
                    else
                        refusals.add (TRANS ("This stage is wired for a pentode (screen grid resistor, other socket); a triode does not fit."));
                }

                addChoicePart (prefix + ".tube", symbol, TRANS ("Tube"), Kind::preampTube, Place::tube, preampTubeChoices(),
                               preampTubeDescription(), refusals,
                               [ref] (const AmpModel& m)
                               {
                                   const auto* st = stageAt (m, ref);
                                   return st != nullptr ? (double) preampTubeIndex (st->tube) : 0.0;
                               },
                               [ref] (AmpModel& m, double v)
                               {
                                   // Replaces the whole set of tube constants at once. Resistors,
                                   // corner frequencies and supply voltage of the stage stay as
                                   // they are, as when a tube is changed in its socket.
                                   if (auto* st = stageAt (m, ref))
                                       st->tube = preampTubeAt (v);
                               },
                               TRANS ("The tube sets gain, headroom and how the stage clips. The curves of the chosen type are computed, not just renamed."));
            }

            addPart (prefix + ".ra", "Ra", TRANS ("Plate resistor"), Kind::resistor, Place::plateResistor, ohms, 10 * kilo, 1 * mega,
                     stageValue (ref, [] (auto& st) -> auto& { return st.plateResistorOhms; }),
                     TRANS ("Load of the tube. Larger: more gain and earlier, softer clipping; smaller: less gain, more headroom."));

            addPart (prefix + ".rk", "Rk", TRANS ("Cathode resistor"), Kind::resistor, Place::cathodeResistor, ohms, 100.0, 100 * kilo,
                     [ref] (const AmpModel& m)
                     {
                         const auto* st = stageAt (m, ref);
                         return st != nullptr ? st->cathodeResistorOhms : 0.0;
                     },
                     [ref] (AmpModel& m, double v)
                     {
                         auto* st = stageAt (m, ref);
                         if (st == nullptr)
                             return;

                         // The cathode capacitor stays the same part, so its corner follows the resistor.
                         if (st->cathodeBypassed)
                         {
                             // The capacitance has to be read while the old resistor is still in
                             // place, since it may be derived from that resistor and the corner.
                             // With 1.5 k and 156 Hz it is 0.68 uF; at 3 k the same part then
                             // gives 78 Hz.
                             const auto farads = cathodeFarads (*st);
                             st->cathodeResistorOhms = v;
                             setCathodeFarads (*st, farads);
                         }

                         // Also covers a stage without a fitted capacitor, where there is no
                         // corner to carry along. After the branch above it writes the same value
                         // once more.
                         st->cathodeResistorOhms = v;
                     },
                     TRANS ("Sets the operating point. Larger: the tube runs colder, clips asymmetrically at cutoff (cold clipper); smaller: hotter, earlier grid clipping."));

            // The switch is a choice part with the values 0 and 1. Turning it off leaves the
            // stored corner and capacitance in the stage, so they are there when it is turned on
            // again.
            addChoicePart (prefix + ".ckOn", "Ck", TRANS ("Cathode capacitor fitted"), Kind::toggle, Place::cathodeSwitch,
                           { TRANS ("Not fitted"), TRANS ("Fitted") }, emptyTexts (2), emptyTexts (2),
                           [ref] (const AmpModel& m)
                           {
                               const auto* st = stageAt (m, ref);
                               return st != nullptr && st->cathodeBypassed ? 1.0 : 0.0;
                           },
                           [ref] (AmpModel& m, double v)
                           {
                               if (auto* st = stageAt (m, ref))
                                   st->cathodeBypassed = v > 0.5;
                           },
                           TRANS ("Without the capacitor the cathode resistor feeds back: much less gain, cleaner and more linear."));

            // The capacitor is listed while it is fitted, as found at build time. Switching it on
            // or off therefore adds or removes this part in the next description.
            if (s.cathodeBypassed)
                addPart (prefix + ".ck", "Ck", TRANS ("Cathode capacitor"), Kind::capacitor, Place::cathodeCapacitor, "F", 10 * nano, 470 * micro,
                         [ref] (const AmpModel& m)
                         {
                             const auto* st = stageAt (m, ref);
                             return st != nullptr ? cathodeFarads (*st) : 0.0;
                         },
                         [ref] (AmpModel& m, double v)
                         {
                             if (auto* st = stageAt (m, ref))
                                 setCathodeFarads (*st, v);
                         },
                         TRANS ("Bypasses the cathode resistor for audio. Large: full gain at all frequencies; small: full gain only for the treble, tighter bass."))
                    .note = TRANS ("With the cathode resistor it sets the frequency above which the stage has full gain.");

            if (s.plateBypassFarads > 0.0)
                addPart (prefix + ".ca", "Ca", TRANS ("Capacitor at the plate"), Kind::capacitor, Place::plateCapacitor, "F", 47 * pico, 22 * nano,
                         stageValue (ref, [] (auto& st) -> auto& { return st.plateBypassFarads; }),
                         TRANS ("Low-pass with the plate resistor. Larger: darker, tames fizz behind a clipping stage."));

            // The screen resistor exists for a pentode stage alone. As the refusals keep a stage
            // to its kind of tube, a tube swap through setPartValue does not make this part come
            // or go.
            if (s.tube.pentode)
                addPart (prefix + ".rs", "Rg2", TRANS ("Screen grid resistor"), Kind::resistor, Place::screen, ohms, 10 * kilo, 4.7 * mega,
                         stageValue (ref, [] (auto& st) -> auto& { return st.screenResistorOhms; }),
                         TRANS ("Feeds the screen grid. Larger: lower screen voltage, less current and gain."));

            // The follower is drawn as the second half of the same tube, so a stage V2 gets V2b.
            // It is listed when the headroom is above 0, and the lower bound of 5 V keeps it there
            // after an edit.
            if (s.followerHeadroomVolts > 0.0)
                addPart (prefix + ".cf", symbol + "b", TRANS ("Cathode follower: headroom below B+"), Kind::value, Place::follower, "V", 5.0, 150.0,
                         stageValue (ref, [] (auto& st) -> auto& { return st.followerHeadroomVolts; }),
                         TRANS ("A second tube half without gain behind the stage: it drives the tone stack with a strong, low-impedance signal and rounds off the top of the waveform. Smaller headroom: it squashes peaks earlier and softer."));

            addPart (prefix + ".vb", "B+", TRANS ("Supply voltage of this stage"), Kind::voltage, Place::supply, "V", 100.0, 500.0,
                     stageValue (ref, [] (auto& st) -> auto& { return st.supplyVolts; }),
                     TRANS ("Voltage at the plate resistor (a node of the power supply). Higher: more headroom and output swing."));

            // This load feeds the note, which is a text fixed at build time. The getter and setter
            // below work it out again from the model they receive, because the next stage may have
            // changed since.
            const auto loadOhms = couplingLoadOhms (model, ref);
            addPart (prefix + ".cc", "Cc", TRANS ("Coupling capacitor"), Kind::capacitor, Place::couplingCapacitor, "F", 100 * pico, 1 * micro,
                     [ref] (const AmpModel& m) { return couplingFarads (m, ref); },
                     [ref] (AmpModel& m, double v)
                     {
                         // The inverse of couplingFarads: 4.7 nF into 1 megohm stores a corner of
                         // about 34 Hz. Both use couplingLoadOhms, so a value that is set reads
                         // back as the same capacitor.
                         if (auto* st = stageAt (m, ref))
                             st->couplingHz = 1.0 / std::max (couplingLoadOhms (m, ref) * twoPi * v, 1.0e-30);
                     },
                     TRANS ("Blocks the plate voltage and passes the signal on. Smaller: less bass into the next stage, tighter distortion; larger: fuller, looser, more blocking."))
                .note = formatPlaceholders (TRANS ("The model keeps its corner frequency with the following {ohms} (now {hertz} Hz)."),
                                            { { "ohms", formatValue (loadOhms, ohms) }, { "hertz", juce::String (s.couplingHz, 1) } });
        }

        void addGain (int c)
        {
            const auto& ch = model.channels[(size_t) c];
            const auto prefix = "ch" + juce::String (c);
            addSection (prefix + ".gain", SectionKind::gain, TRANS ("Gain"), TRANS ("Gain control"));

            // The id carries no channel because the pot's resistance is one field of the model
            // that all channels share. channelOfPartId accordingly gives -1 for it, while the
            // bright parts below have a channel of their own.
            addPart ("gain.pot", "P1", TRANS ("Gain pot"), Kind::potentiometer, Place::none, ohmUnit(), 100 * kilo, 2.2 * mega,
                     modelValue ([] (auto& m) -> auto& { return m.gainPotOhms; }),
                     TRANS ("Total resistance of the gain control: the source the next grid sees. Larger: softer grid clipping and darker with the pot turned down."));

            // A channel has either the capacitor with its optional resistor or the boost in
            // decibels as a part. If both are stored, the capacitor is shown and the shelf is not;
            // with neither, the section holds the pot alone.
            if (ch.brightFarads > 0.0)
            {
                addPart (prefix + ".bright.c", "Cb", TRANS ("Bright capacitor"), Kind::capacitor, Place::none, "F", 10 * pico, 10 * nano,
                         channelValue (c, [] (auto& x) -> auto& { return x.brightFarads; }),
                         TRANS ("Across the upper part of the gain pot: passes treble around it, strongest at low gain. Larger: the boost reaches lower."));

                if (ch.brightShuntOhms > 0.0)
                    addPart (prefix + ".bright.r", "Rb", TRANS ("Resistor across the bright capacitor"), Kind::resistor, Place::none, ohmUnit(), 10 * kilo, 4.7 * mega,
                             channelValue (c, [] (auto& x) -> auto& { return x.brightShuntOhms; }),
                             TRANS ("Parallel to the bright capacitor: limits how far the pot can turn the level down."));
            }
            else if (ch.brightShelfDb > 0.0)
            {
                addPart (prefix + ".bright.shelf", "Cb", TRANS ("Bright boost"), Kind::value, Place::none, "dB", 0.5, 12.0,
                         channelValue (c, [] (auto& x) -> auto& { return x.brightShelfDb; }),
                         TRANS ("Treble boost of the bright capacitor."))
                    .note = TRANS ("Computed as a shelving filter in this model, not as a capacitor at the pot.");
            }
        }

        void addTone (int c)
        {
            const auto& ch = model.channels[(size_t) c];
            const auto prefix = "ch" + juce::String (c) + ".tone";
            addSection (prefix, SectionKind::tone, TRANS ("Tone stack"),
                        ch.toneNetwork.has_value() ? TRANS ("Network of this amp, from its schematic") : TRANS ("Treble, mid, bass network"));

            // Two layouts share this section. Without a network of its own the channel uses the
            // seven fixed values of toneStack; otherwise the parts come from the element list, and
            // the fixed values are not shown.
            if (! ch.toneNetwork.has_value())
            {
                // Describes one fixed part of the stack. The pointer to member lets a single loop
                // serve seven fields. Labels and help are kept as English keys and translated when
                // the parts are added, since the static table is filled once and would otherwise
                // hold on to the first language.
                struct Row
                {
                    const char* key;
                    const char* symbol;
                    const char* label;
                    Kind kind;
                    double ToneStackValues::*field;
                    const char* help;
                };

                static const Row rows[] = {
                    { "c1", "C1", "Treble capacitor", Kind::capacitor, &ToneStackValues::c1,
                      "Feeds the treble control. Larger: the treble control reaches down into the upper mids, brighter and more forward." },
                    { "r4", "R4", "Slope resistor", Kind::resistor, &ToneStackValues::r4,
                      "Feeds the bass and mid branch. Smaller: more mids and level, less scoop (33 k in British amps, 56 to 100 k in American ones)." },
                    { "c2", "C2", "Bass capacitor", Kind::capacitor, &ToneStackValues::c2, "Sets where the bass control acts. Larger: deeper, fuller bass." },
                    { "c3", "C3", "Mid capacitor", Kind::capacitor, &ToneStackValues::c3, "Sets the frequency of the mid scoop. Larger: the scoop moves lower." },
                    { "r1", "P-T", "Treble pot", Kind::potentiometer, &ToneStackValues::r1, "Total resistance of the treble control." },
                    { "r2", "P-B", "Bass pot", Kind::potentiometer, &ToneStackValues::r2, "Total resistance of the bass control. Larger: more bass range." },
                    { "r3", "P-M", "Mid pot", Kind::potentiometer, &ToneStackValues::r3,
                      "Total resistance of the mid control. Larger: the mids can be raised further, up to no scoop at all." },
                };

                for (const auto& row : rows)
                {
                    // Capacitors and resistances share the loop but need different units and
                    // bounds: 47 pF to 470 nF in farads, or 1 k to 2.2 megohms. Pots count as
                    // resistances here.
                    const bool capacitor = row.kind == Kind::capacitor;
                    // Copied out so that the access function captures just the pointer to member
                    // and not the whole row.
                    const auto field = row.field;
                    addPart (prefix + "." + row.key, row.symbol, juce::translate (row.label), row.kind, Place::none,
                             capacitor ? juce::String ("F") : ohmUnit(), capacitor ? 47 * pico : 1 * kilo, capacitor ? 470 * nano : 2.2 * mega,
                             channelValue (c, [field] (auto& x) -> auto& { return x.toneStack.*field; }),
                             juce::translate (row.help));
                }
                return;
            }

            const auto& elements = ch.toneNetwork->elements;
            // Each group counts on its own in list order, so a capacitor, a resistor and another
            // capacitor are named C1, R1 and C2. These symbols are for display; the ids use the
            // position in the list.
            int capacitors = 0, pots = 0, resistors = 0;

            for (size_t e = 0; e < elements.size(); ++e)
            {
                const auto& el = elements[e];
                const bool capacitor = el.kind == NetworkElement::capacitor;
                // A variable resistor is shown as a pot as well and counts in the same P series,
                // because both belong to a control.
                const bool pot = el.kind == NetworkElement::pot || el.kind == NetworkElement::variableResistor;

                juce::String symbol, label;
                Kind kind;

                if (capacitor)
                {
                    symbol = "C" + juce::String (++capacitors);
                    label = TRANS ("Capacitor");
                    kind = Kind::capacitor;
                }
                else if (pot)
                {
                    symbol = "P" + juce::String (++pots);
                    // Whatever is neither bass nor mid is labelled treble, so a further kind of
                    // control needs its own case here.
                    const auto control = el.control == NetworkElement::bass ? TRANS ("Bass")
                                       : el.control == NetworkElement::mid  ? TRANS ("Mid")
                                                                            : TRANS ("Treble");
                    label = formatPlaceholders (TRANS ("Pot ({control})"), { { "control", control } });
                    kind = Kind::potentiometer;
                }
                else
                {
                    symbol = "R" + juce::String (++resistors);
                    label = TRANS ("Resistor");
                    kind = Kind::resistor;
                }

                const auto index = e;
                // The id ends in the element's position, such as "ch0.tone.e3". Inserting or
                // reordering elements of the network therefore makes an existing id point to
                // another part.
                addPart (prefix + ".e" + juce::String ((int) e), symbol, label, kind, Place::none,
                         capacitor ? juce::String ("F") : ohmUnit(), capacitor ? 10 * pico : 100.0, capacitor ? 1 * micro : 10 * mega,
                         [c, index] (const AmpModel& m)
                         {
                             const auto* x = channelAt (m, c);
                             // The model handed in later can differ from the one the description
                             // was built from, so channel, network and index are tested again. A
                             // missing element reads as 0, and the setter below skips it.
                             if (x == nullptr || ! x->toneNetwork.has_value() || index >= x->toneNetwork->elements.size())
                                 return 0.0;
                             return x->toneNetwork->elements[index].value;
                         },
                         [c, index] (AmpModel& m, double v)
                         {
                             auto* x = channelAt (m, c);
                             if (x != nullptr && x->toneNetwork.has_value() && index < x->toneNetwork->elements.size())
                                 x->toneNetwork->elements[index].value = v;
                         },
                         TRANS ("Part of the tone network. Its value shifts where the controls act."))
                    .note = formatPlaceholders (TRANS ("Between nodes {from} and {to} of the network."),
                                                { { "from", juce::String (el.from) }, { "to", juce::String (el.to) } });
            }
        }

        void addInverter (int tubeNumber)
        {
            const auto& pa = model.powerAmp;
            // Decides between two forms: with a design the inverter appears with its tube and
            // parts and its gain is derived from them; without one the gain itself is the single
            // value to edit.
            const bool design = pa.hasInverterDesign;
            addSection ("pi", SectionKind::phaseInverter, TRANS ("Phase inverter"),
                        design ? TRANS ("Long-tailed pair") : TRANS ("Computed as a gain factor"));

            const auto& ohms = ohmUnit();

            // The mixing resistors come before this decision because they exist independently of
            // it. Both are listed as soon as the series resistor is above 0.
            if (model.inverterNetwork.seriesOhms > 0.0)
            {
                addPart ("pi.net.rs", "Rs", TRANS ("Series resistor"), Kind::resistor, Place::seriesResistor, ohms, 1 * kilo, 10 * mega,
                         modelValue ([] (auto& m) -> auto& { return m.inverterNetwork.seriesOhms; }),
                         TRANS ("Mixing resistor before the phase inverter. Larger: less level into the power amp."));
                addPart ("pi.net.rp", "Rp", TRANS ("Resistor to ground"), Kind::resistor, Place::shuntResistor, ohms, 10 * kilo, 10 * mega,
                         modelValue ([] (auto& m) -> auto& { return m.inverterNetwork.shuntOhms; }),
                         TRANS ("Load of the mixing resistors. Smaller: less level into the power amp."));
            }

            if (! design)
            {
                addPart ("pi.gain", "PI", TRANS ("Gain of the phase inverter"), Kind::value, Place::none, {}, 2.0, 80.0,
                         modelValue ([] (auto& m) -> auto& { return m.powerAmp.driverGain; }),
                         TRANS ("How hard the phase inverter drives the power tubes. Higher: the power amp clips earlier."))
                    .note = TRANS ("This amp's record has no parts for the phase inverter: it is computed as a linear gain, so there is no tube to swap here.");
                return;
            }

            // The inverter is built around a triode pair whatever tube is fitted, so EF86 is
            // refused in each case and the other four entries stay empty. Gain stages, in
            // contrast, derive their refusals from the present tube.
            juce::StringArray refusals;
            for (const auto& name : preampTubeChoices())
                refusals.add (name == "EF86" ? TRANS ("A long-tailed pair needs a double triode; a pentode does not fit this socket.") : juce::String());

            addChoicePart ("pi.tube", "V" + juce::String (tubeNumber), TRANS ("Tube"), Kind::preampTube, Place::tube, preampTubeChoices(),
                           preampTubeDescription(), refusals,
                           [] (const AmpModel& m) { return (double) preampTubeIndex (m.powerAmp.inverter.tube); },
                           [] (AmpModel& m, double v)
                           {
                               // Like inverterValue, the tube has to be stored before the gain is
                               // computed, because updateDriverGain reads it from the model.
                               m.powerAmp.inverter.tube = preampTubeAt (v);
                               updateDriverGain (m);
                           },
                           TRANS ("Both halves form the long-tailed pair. 12AT7: more drive current, firmer; 12AX7: more gain, clips earlier."));

            addPart ("pi.ra", "Ra", TRANS ("Plate resistor"), Kind::resistor, Place::plateResistor, ohms, 22 * kilo, 470 * kilo,
                     inverterValue ([] (auto& d) -> auto& { return d.plateResistorOhms; }),
                     TRANS ("Load of the driven half. Larger: more drive into the power tubes."));
            addPart ("pi.rk", "Rk", TRANS ("Cathode resistor"), Kind::resistor, Place::cathodeResistor, ohms, 220.0, 10 * kilo,
                     inverterValue ([] (auto& d) -> auto& { return d.cathodeResistorOhms; }),
                     TRANS ("Bias of both halves. Larger: colder, less headroom on one side."));
            addPart ("pi.rt", "Rt", TRANS ("Tail resistor"), Kind::resistor, Place::none, ohms, 4.7 * kilo, 220 * kilo,
                     inverterValue ([] (auto& d) -> auto& { return d.tailResistorOhms; }),
                     TRANS ("From the cathodes to ground. Larger: both halves better balanced."));
            addPart ("pi.rl", "Rg", TRANS ("Grid leak of the power tubes"), Kind::resistor, Place::none, ohms, 47 * kilo, 470 * kilo,
                     inverterValue ([] (auto& d) -> auto& { return d.loadOhms; }),
                     TRANS ("Load of each half. Smaller: less drive, the power tubes recover faster."));
            addPart ("pi.vb", "B+", TRANS ("Supply voltage"), Kind::voltage, Place::supply, "V", 150.0, 500.0,
                     inverterValue ([] (auto& d) -> auto& { return d.supplyVolts; }),
                     TRANS ("Voltage at the plate resistors. Higher: more swing before the inverter itself clips."));
        }

        void addPower()
        {
            const auto& pa = model.powerAmp;
            const auto& t = pa.tubes;
            // Without a named type there are no tube curves to edit or swap; the section then
            // offers the full drive voltage and ends early.
            const bool named = pa.hasPowerTube;

            juce::String subtitle;
            if (named)
            {
                const bool singleEnded = t.topology == 1;
                // tubesPerSide counts one side of a push-pull pair, so 2 is shown as four tubes. A
                // single-ended stage has just one side and shows the number as it is.
                subtitle = formatPlaceholders (singleEnded ? TRANS ("{count} x {tube}, single-ended") : TRANS ("{count} x {tube}, push-pull"),
                                               { { "count", juce::String (singleEnded ? t.tubesPerSide : 2 * t.tubesPerSide) },
                                                 { "tube", model.powerTube } });
            }
            else
            {
                subtitle = TRANS ("Normalised model without tube curves");
            }

            addSection ("pa", SectionKind::powerAmp, TRANS ("Power tubes"), subtitle);

            if (! named)
            {
                addPart ("pa.swing", "PA", TRANS ("Full drive voltage"), Kind::value, Place::none, "V", 5.0, 120.0,
                         modelValue ([] (auto& m) -> auto& { return m.powerAmp.fullSwingVolts; }),
                         TRANS ("Grid voltage at which the power amp is fully driven."))
                    .note = TRANS ("This amp has no power tube type in its record: the power amp is a normalised saturation, so there is no tube to swap.");
                return;
            }

            juce::StringArray choices, help, refusals;
            // Allowed are types with the same base as the fitted one: an EL84 amp accepts the EL84
            // entry, an amp with another type accepts each entry that is not EL84. The three lists
            // grow together in the loop, which keeps their indices equal to those of
            // powerTubeTable.
            const bool el84Amp = isEl84 (model.powerTube);
            for (const auto& entry : powerTubeTable())
            {
                choices.add (entry.name);
                help.add (powerTubeDescription (entry));

                if (isEl84 (entry.name) == el84Amp)
                    refusals.add ({});
                else if (isEl84 (entry.name))
                    refusals.add (TRANS ("EL84 has a nine-pin Noval base and stands at most about 350 V: it does not fit this octal socket and supply."));
                else
                    refusals.add (TRANS ("This amp has nine-pin Noval sockets and the supply of an EL84: an octal tube does not fit."));
            }

            // The part uses the table position as its value. powerTubeIndex and swapPowerTube both
            // read the same table, so a value that was set is found again at the same place.
            addChoicePart ("pa.tube", model.powerTube, TRANS ("Power tubes"), Kind::powerTube, Place::tube, choices, help, refusals,
                           [] (const AmpModel& m) { return (double) powerTubeIndex (m); }, swapPowerTube,
                           TRANS ("All power tubes are swapped together and re-biased to the usual idle current of the new type, as a technician would do."));

            // One of two ways to set the operating point is shown. With an idle current above 0,
            // PowerTubePair searches the bias for it and replaces biasVolts, so editing the
            // voltage would have no effect there. A tube swap can move an amp from the second way
            // to the first, as it may store an idle current.
            if (t.idleAmps > 0.0)
                addPart ("pa.idle", "Bias", TRANS ("Idle current per tube"), Kind::value, Place::none, "A", 5 * 1e-3, 90 * 1e-3,
                         modelValue ([] (auto& m) -> auto& { return m.powerAmp.tubes.idleAmps; }),
                         TRANS ("Bias setting. Lower (colder): more crossover distortion, harder edge; higher (hotter): smoother, earlier compression."));
            else
                addPart ("pa.bias", "Bias", TRANS ("Bias voltage (negative)"), Kind::value, Place::none, "V", 5.0, 90.0,
                         modelValue ([] (auto& m) -> auto& { return m.powerAmp.tubes.biasVolts; }),
                         TRANS ("Negative grid voltage. Larger (colder): more crossover distortion; smaller (hotter): smoother, earlier compression."));

            addPart ("pa.vb", "B+", TRANS ("Plate voltage"), Kind::voltage, Place::supply, "V", 200.0, 600.0,
                     modelValue ([] (auto& m) -> auto& { return m.powerAmp.tubes.plateVolts; }),
                     TRANS ("Voltage at the transformer's centre tap. Higher: more power and headroom, harder clipping."));
            addPart ("pa.vg2", "Ug2", TRANS ("Screen grid voltage"), Kind::voltage, Place::screen, "V", 150.0, 600.0,
                     modelValue ([] (auto& m) -> auto& { return m.powerAmp.tubes.screenVolts; }),
                     TRANS ("Sets how much current the tubes can deliver. Lower: less power, earlier and softer saturation."));
        }

        void addSupply()
        {
            addSection ("psu", SectionKind::powerSupply, TRANS ("Power supply"), {});

            // This reference points into the vector of parts, so the flag and note have to be set
            // through it before the next part is added below.
            auto& rect = addChoicePart ("psu.rect", "D", TRANS ("Rectifier"), Kind::rectifier, Place::none,
                                        { TRANS ("From the amp's character"), "Silicon", "GZ34", "5U4GB", "5Y3GT" },
                                        { TRANS ("as set by the amp's record"), TRANS ("diodes: almost no drop, tight"),
                                          TRANS ("about 17 V drop: mild sag"), TRANS ("about 50 V drop: clear sag"),
                                          TRANS ("about 60 V drop, for small amps: strongest sag") },
                                        emptyTexts (5),
                                        [] (const AmpModel& m)
                                        {
                                            const auto& names = rectifierNames();
                                            // Starts at 1 because entry 0 is the empty name. Upper
                                            // and lower case do not matter, and a name outside the
                                            // list reads as 0, the amp's own character.
                                            for (int i = 1; i < names.size(); ++i)
                                                if (m.rectifier.equalsIgnoreCase (names[i]))
                                                    return (double) i;
                                            return 0.0;
                                        },
                                        [] (AmpModel& m, double v)
                                        {
                                            // Index 0 stores the empty name and so returns the
                                            // choice to the amp's record; an index outside the
                                            // list does the same. An index of 2 stores GZ34.
                                            const auto index = nearestIndex (v);
                                            m.rectifier = index >= 0 && index < rectifierNames().size() ? rectifierNames()[index] : juce::String();
                                        },
                                        TRANS ("A rectifier tube drops more voltage under load: the amp sags and compresses on hard attacks. Silicon stays stiff."));

            // The switch on the panel is tested first, so its note is the one shown when both
            // reasons to lock the part apply. The part stays listed in either case, which lets the
            // reader see why it cannot be changed.
            if (model.controls.rectifier)
            {
                rect.editable = false;
                rect.note = TRANS ("This amp has a rectifier switch on its panel: choose tube or silicon there.");
            }
            else if (! coupled)
            {
                rect.editable = false;
                rect.note = TRANS ("Only the power amp model \"Coupled\" computes the rectifier as a part. With \"Classic\" use the sag amount below.");
            }

            // Winding and reservoir are listed for the coupled model alone. Their getters replace
            // a stored 0 by the default of the rectifier type, so the part shows the value in use.
            // An edit stores a number of its own, and the bounds start above 0, so it does not
            // fall back to the default.
            if (coupled)
            {
                addPart ("psu.rw", "Rw", TRANS ("Winding resistance of the power transformer"), Kind::resistor, Place::none, ohmUnit(), 5.0, 400.0,
                         [] (const AmpModel& m) { return m.windingOhms > 0.0 ? m.windingOhms : modelSupplyDefaults (m).windingOhms; },
                         [] (AmpModel& m, double v) { m.windingOhms = v; },
                         TRANS ("The resistance the power supply has to push its current through. Larger: the voltage drops further when you hit hard (more sag, more compression and bloom); smaller: stiff and tight."));
                addPart ("psu.c1", "C1", TRANS ("Reservoir capacitor"), Kind::capacitor, Place::none, "F", 8 * micro, 470 * micro,
                         [] (const AmpModel& m) { return m.reservoirFarads > 0.0 ? m.reservoirFarads : modelSupplyDefaults (m).reservoirFarads; },
                         [] (AmpModel& m, double v) { m.reservoirFarads = v; },
                         TRANS ("The energy store behind the rectifier. Larger: holds the voltage longer, tighter bass, slower recovery; smaller: sags sooner and recovers faster. Tube rectifiers tolerate only small values on a real amp (GZ34 up to 60 uF)."));
            }

            auto& sag = addPart ("psu.sag", "Sag", TRANS ("Sag amount"), Kind::value, Place::none, {}, 0.0, 1.0,
                                 modelValue ([] (auto& m) -> auto& { return m.powerAmp.sagAmount; }),
                                 TRANS ("How far the supply drops under load. Higher: more compression and bloom on hard attacks."));
            // The amount is listed for both models but can be edited in the classic one only; the
            // coupled model gets its sag from the supply parts, as the note says.
            if (coupled)
            {
                sag.editable = false;
                sag.note = TRANS ("Not used by the power amp model \"Coupled\": there the sag follows from the parts. Change Rw and C1 above, or the rectifier.");
            }
            else
            {
                sag.note = TRANS ("A number of the classic power amp model, not a single part.");
            }
        }

        void addTransformer (int c)
        {
            addSection ("ot", SectionKind::outputTransformer, TRANS ("Output transformer"), TRANS ("With negative feedback"));

            // The load impedance matters for the tube curves, so it is offered when a power tube
            // type is named. The two corner frequencies exist for each amp.
            if (model.powerAmp.hasPowerTube)
                addPart ("ot.raa", "Raa", TRANS ("Primary impedance"), Kind::transformer, Place::none, ohmUnit(), 1 * kilo, 12 * kilo,
                         modelValue ([] (auto& m) -> auto& { return m.powerAmp.tubes.plateLoadOhms; }),
                         TRANS ("Load the tubes see through the transformer. Lower: more current, more power, harder; higher: earlier, softer saturation."));

            addPart ("ot.low", "Lp", TRANS ("Low corner of the transformer"), Kind::transformer, Place::none, "Hz", 10.0, 200.0,
                     modelValue ([] (auto& m) -> auto& { return m.powerAmp.transformerLowHz; }),
                     TRANS ("From the primary inductance: a small transformer loses bass earlier. Higher: thinner, tighter low end."));
            addPart ("ot.high", "Ls", TRANS ("High corner of the transformer"), Kind::transformer, Place::none, "Hz", 2 * kilo, 20 * kilo,
                     modelValue ([] (auto& m) -> auto& { return m.powerAmp.transformerHighHz; }),
                     TRANS ("From leakage inductance and winding capacitance. Lower: darker, smoother top end."));

            const auto feedbackHelp = TRANS ("From the speaker output back to the phase inverter. More: cleaner, tighter, flatter; none: raw, loose, the speaker's resonance comes through.");

            // A channel value of 0 or more takes the place of the amp's common feedback, and 0
            // counts as a setting of its own: no feedback. A negative value means that the common
            // field applies. The id tells which one is edited, for example "ch1.nfb" or "ot.nfb".
            if (model.channels[(size_t) c].feedbackDb >= 0.0)
                addPart ("ch" + juce::String (c) + ".nfb", "NFB", TRANS ("Negative feedback"), Kind::value, Place::none, "dB", 0.0, 30.0,
                         channelValue (c, [] (auto& x) -> auto& { return x.feedbackDb; }), feedbackHelp);
            else
                addPart ("ot.nfb", "NFB", TRANS ("Negative feedback"), Kind::value, Place::none, "dB", 0.0, 30.0,
                         modelValue ([] (auto& m) -> auto& { return m.powerAmp.feedbackDb; }), feedbackHelp);
        }
    };
} // namespace

// Goes through the regular settings to get the rectifier type, and nothing else of them is used,
// so channel 0 and an empty load list will do. The control value 0 stands for tube; an amp with a
// rectifier switch therefore shows the defaults for that position.
SupplySettings modelSupplyDefaults (const AmpModel& model)
{
    return supplyDefaults (makePowerStageSettings (model, 0, 0.0f, {}, false).rectifierType());
}

// A model without channels gives an empty description. Otherwise the channel is clamped: with two
// channels, 5 becomes 1 and -1 becomes 0.
Description schematicFor (const AmpModel& model, int channel, bool coupled)
{
    if (model.channels.empty())
        return {};

    return Builder (model, std::clamp (channel, 0, (int) model.channels.size() - 1), coupled).build();
}

// Checks everything before the setter runs, so the model is unchanged whenever an error is
// returned. The description is always built as coupled, because the winding and reservoir parts
// would otherwise not be found by id.
Result<void> setPartValue (AmpModel& model, int channel, const juce::String& partId, double value)
{
    const auto description = schematicFor (model, channel, true);
    const auto* part = description.findPart (partId);

    if (part == nullptr)
        return makeError (ErrorCode::notFound, TRANS ("This circuit has no such part"));

    // NaN has to be caught here: both comparisons with the bounds further down would be false for
    // it and let it through.
    if (! std::isfinite (value))
        return makeError (ErrorCode::invalidInput, TRANS ("Not a number"));

    if (! part->choices.isEmpty())
    {
        // Rounds to the nearest choice, so 1.4 selects entry 1 and -0.4 still selects entry 0. The
        // range is tested before the cast, which keeps large numbers from being converted to int.
        const auto rounded = std::nearbyint (value);
        if (rounded < 0.0 || rounded >= (double) part->choices.size())
            return makeError (ErrorCode::invalidInput, TRANS ("No such choice"));

        const auto index = (int) rounded;
        // The refusal text doubles as the error message, so the user reads why this type does not
        // fit. The current choice has an empty text where the lists are built from the fitted
        // type.
        if (part->refusals[index].isNotEmpty())
            return makeError (ErrorCode::invalidInput, part->refusals[index]);

        part->setter (model, (double) index);
        return {};
    }

    // Both bounds are allowed values. The message formats them in the part's own unit, so the
    // limits read in the same notation as the part.
    if (value < part->minimum || value > part->maximum)
        return makeError (ErrorCode::invalidInput,
                          formatPlaceholders (TRANS ("{name} must be between {minimum} and {maximum}"),
                                              { { "name", part->symbol },
                                                { "minimum", formatValue (part->minimum, part->unit) },
                                                { "maximum", formatValue (part->maximum, part->unit) } }));

    part->setter (model, value);
    return {};
}

// Builds with the coupled parts too, so it finds the same ids as setPartValue. An unknown id gives
// 0, which cannot be told apart from a part whose value is 0.
double getPartValue (const AmpModel& model, int channel, const juce::String& partId)
{
    const auto description = schematicFor (model, channel, true);
    const auto* part = description.findPart (partId);
    return part != nullptr && part->getter ? part->getter (model) : 0.0;
}

// Reads the number between "ch" and the first dot: "ch1.s2.ra" gives 1. Ids of shared parts such
// as "psu.rect", "gain.pot" or "drv.s0.ra" give -1, which means that they belong to no single
// channel.
int channelOfPartId (const juce::String& partId)
{
    if (! partId.startsWith ("ch"))
        return -1;

    return partId.substring (2).upToFirstOccurrenceOf (".", false, false).getIntValue();
}

} // namespace quarn::ampsim::schematic
