#pragma once

#include <JuceHeader.h>

#include "ampsim/schematic/Schematic.h"

#include <initializer_list>

namespace quarn::test
{

/** Builds small schematic descriptions for the canvas tests. */
struct DescriptionBuilder
{
    ampsim::schematic::Description d;

    /** Appends a section; returns its index. */
    int section (const juce::String& id, ampsim::schematic::SectionKind kind, const juce::String& title = {})
    {
        ampsim::schematic::Section s;
        s.id = id;
        s.kind = kind;
        s.title = title.isEmpty() ? id : title;
        d.sections.push_back (s);
        return (int) d.sections.size() - 1;
    }

    /** Appends a part to the last section; returns its index. */
    int part (const juce::String& id, ampsim::schematic::Kind kind,
              ampsim::schematic::Place place = ampsim::schematic::Place::none, double value = 1000.0)
    {
        ampsim::schematic::Part p;
        p.id = id;
        p.sectionId = d.sections.back().id;
        p.symbol = id.fromLastOccurrenceOf (".", false, false).toUpperCase();
        p.label = "part " + id;
        p.kind = kind;
        p.place = place;
        p.unit = kind == ampsim::schematic::Kind::capacitor ? "F" : juce::String (juce::CharPointer_UTF8 ("\xce\xa9"));
        p.value = p.factoryValue = value;
        p.minimum = 0.0;
        p.maximum = 1.0e9;
        d.parts.push_back (p);
        d.sections.back().parts.push_back ((int) d.parts.size() - 1);
        return (int) d.parts.size() - 1;
    }

    /** n plain resistors in the last section. */
    void parts (int n)
    {
        const auto prefix = d.sections.back().id + ".p";
        for (int i = 0; i < n; ++i)
            part (prefix + juce::String (i), ampsim::schematic::Kind::resistor);
    }

    /** A triode stage: tube and plate resistor, optionally with a cathode follower. */
    void tubeStage (const juce::String& id, bool follower = false)
    {
        using ampsim::schematic::Kind;
        using ampsim::schematic::Place;
        section (id, ampsim::schematic::SectionKind::stage);
        part (id + ".tube", Kind::preampTube, Place::tube, 0.0);
        d.parts.back().choices.addArray ({ "12AX7", "EF86" });
        part (id + ".ra", Kind::resistor, Place::plateResistor, 100000.0);
        part (id + ".rk", Kind::resistor, Place::cathodeResistor, 1500.0);
        part (id + ".cc", Kind::capacitor, Place::couplingCapacitor, 22e-9);
        if (follower)
            part (id + ".cf", Kind::value, Place::follower, 50.0);
    }
};

} // namespace quarn::test
