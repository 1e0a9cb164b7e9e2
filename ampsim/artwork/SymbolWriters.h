#pragma once

// Component symbols of the builder icons: small technical drawings of parts, each
// stroked with the pen's outline colour (1.2 px) and leads in lead grey.

#include "ampsim/artwork/SvgDocument.h"

namespace quarn::ampsim::artwork
{

struct SymbolPen
{
    Canvas& canvas;
    juce::Colour outline;
};

void addArrowSymbol (SymbolPen& pen, double x1, double y1, double x2, double y2, juce::Colour colour);
void addBoardSymbol (SymbolPen& pen, juce::Rectangle<float> area);
void addChipSymbol (SymbolPen& pen, double cx, double cy, int pins, double width);
void addDiodeSymbol (SymbolPen& pen, double cx, double cy, juce::Colour body, juce::Colour band);
void addElectrolyticSymbol (SymbolPen& pen, double cx, double cy, double height, juce::Colour colour);
void addFilmCapSymbol (SymbolPen& pen, double cx, double cy, juce::Colour colour);
void addResistorSymbol (SymbolPen& pen, double cx, double cy, double length, juce::Colour colour);
void addPotSymbol (SymbolPen& pen, double cx, double cy, double r);
void addJackSymbol (SymbolPen& pen, double cx, double cy);
void addLedSymbol (SymbolPen& pen, double cx, double cy, juce::Colour colour);
void addCanTransistorSymbol (SymbolPen& pen, double cx, double cy);
void addPlasticTransistorSymbol (SymbolPen& pen, double cx, double cy, juce::Colour colour);
void addTransformerSymbol (SymbolPen& pen, double cx, double cy);
void addSpeakerSymbol (SymbolPen& pen, double cx, double cy);
void addModuleSymbol (SymbolPen& pen, juce::Rectangle<float> area);
void addLoopArrowSymbol (SymbolPen& pen, double cx, double cy, double r, juce::Colour colour);
void addCoilSymbol (SymbolPen& pen, double x0, double x1, double y);
void addNoteSymbol (SymbolPen& pen, double cx, double cy, juce::Colour colour);
void addCurveSymbol (SymbolPen& pen, juce::Rectangle<float> area, const juce::String& shape, juce::Colour colour);
void addTubeSymbol (SymbolPen& pen, double cx, double bottom, double width, double height, const juce::String& shape,
                    juce::Colour glass);

/** The height of the curve writer's shape at t in [0, 1] (positive is up). */
double curveHeight (const juce::String& shape, double t);

} // namespace quarn::ampsim::artwork
