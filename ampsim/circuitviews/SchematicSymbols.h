#pragma once

#include <JuceHeader.h>

#include <array>

// The painters of the schematic: the board, section blocks, wires, pins and one painter
// per kind of part. Free functions without state; message thread only.

namespace quarn::ampsim
{

/** How one symbol is drawn: the selection and change marks, dimmed when the part cannot
    be edited, and the glow (level and peak, each >= 0) of the section it belongs to. */
struct SymbolStyle
{
    bool selected = false;
    bool changed = false;
    bool dimmed = false;
    float level = 0.0f;
    float peak = 0.0f;
};

namespace symbols
{
/** Metal of leads and pins. */
constexpr juce::uint32 leadColour = 0xffb9bcc2;
/** Glow of heaters and hot diodes. */
constexpr juce::uint32 heaterColour = 0xffff9a3c;

/** The colour of one resistor code digit, clamped to 0..9. */
juce::Colour resistorColour (int digit);

/** The four bands of a resistor: two digits, the multiplier and the gold tolerance band.
    Two significant digits, rounded half away from zero. */
std::array<juce::Colour, 4> resistorBands (double ohms);

/** The drawing class of a capacitor: 2 electrolytic (from 1 µF), 1 film (from 1 nF), 0 ceramic. */
int capacitorUnit (double farads);

/** Wire kinds of drawWire. */
enum WireKind
{
    signalWire = 0,
    supplyWire = 1,
    otherWire = 2
};

void drawBoard (juce::Graphics& g, juce::Rectangle<float> area);
void drawBlock (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour accent, bool selected);
void drawWire (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, int kind, float level);
void drawTerminal (juce::Graphics& g, juce::Point<float> p);
void drawGroundLug (juce::Graphics& g, juce::Point<float> p);
void drawSupplySymbol (juce::Graphics& g, juce::Point<float> p, const SymbolStyle& style);
void drawJack (juce::Graphics& g, juce::Point<float> p);

void drawResistor (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, double ohms, const SymbolStyle& style);
void drawCapacitor (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, double farads, const SymbolStyle& style);
void drawInductor (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, const SymbolStyle& style);
void drawPot (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, const SymbolStyle& style);
void drawDiode (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, bool led, const SymbolStyle& style);
void drawSwitch (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, bool closed, const SymbolStyle& style);

/** A glass tube centred at c; s sets its size, wide draws a power tube's plate. */
void drawTube (juce::Graphics& g, juce::Point<float> c, float s, bool wide, bool gridLines, const SymbolStyle& style);
void drawTransistor (juce::Graphics& g, juce::Point<float> c, float s, const SymbolStyle& style);
void drawChip (juce::Graphics& g, juce::Point<float> c, float s, const SymbolStyle& style);
void drawTransformer (juce::Graphics& g, juce::Rectangle<float> area, const SymbolStyle& style);
void drawSpeaker (juce::Graphics& g, juce::Rectangle<float> area, const SymbolStyle& style);
void drawFunctionBlock (juce::Graphics& g, juce::Rectangle<float> area, const SymbolStyle& style);

/** Leads in the local frame of a two-point part: 0 to p and q to length. */
void drawLeads (juce::Graphics& g, float p, float q, float length);
/** Selection halo and changed dot around a body rectangle. */
void drawSymbolMarks (juce::Graphics& g, juce::Rectangle<float> body, const SymbolStyle& style, float corner);
/** A shaded body with outline and highlight. */
void drawSymbolBody (juce::Graphics& g, juce::Rectangle<float> body, juce::Colour colour, float corner);
} // namespace symbols

} // namespace quarn::ampsim
