#pragma once

#include <JuceHeader.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace quarn::ampsim
{

/** An asset's parsed "style" record; missing keys keep these defaults. */
struct AssetStyle
{
    juce::Colour colour { 0xff3a3d42 };
    juce::Colour panel { 0xff8e9296 };
    juce::Colour accent { 0xffe8e8ea };
    juce::String material;
    juce::String form;
    juce::String pattern;
    juce::Array<juce::var> speakers; // each [x, y, r]
};

/** Parses the "style" member of an asset record. */
AssetStyle parseAssetStyle (const juce::var& record);

/** "#" and six hexadecimal digits (leading "#" removed first); anything else gives the fallback. */
juce::Colour parseColour (const juce::var& value, juce::Colour fallback);

/** A number as the artwork writes it: rounded to two decimals, no trailing zeros, never "-0". */
juce::String formatNumber (double value);

/** "#rrggbb" in lower case; the alpha is written separately as an opacity. */
juce::String colourText (juce::Colour colour);

/** The SVG document and its writers. Painters build their pictures only through these;
    everything here runs on the message thread inside one generator call. */
namespace artwork
{

/** Files a definition (taking ownership) and returns its "url(#...)" reference. */
using DefinitionAdder = std::function<juce::String (std::unique_ptr<juce::XmlElement>)>;

/** An "svg" element of twice the logical size with a view box of the logical size,
    a "defs" child for gradients and a "g" child that carries the picture. */
class Document
{
public:
    Document (int width, int height);

    /** Files an element in "defs" with the id g<counter> and returns url(#g<counter>). */
    DefinitionAdder adder();

    int width = 0;
    int height = 0;
    std::unique_ptr<juce::XmlElement> root;
    juce::XmlElement* defs = nullptr;
    juce::XmlElement* body = nullptr;
    int nextId = 0;
};

/** Where painters draw: the element that receives new shapes and the adder of definitions. */
struct Canvas
{
    juce::XmlElement* parent = nullptr;
    DefinitionAdder adder;
};

/** A canvas on the document's body group. */
Canvas bodyCanvas (Document& document);

/** The element as XML text without a header, "\n" line ends and no wrapping. */
juce::String svgText (const juce::XmlElement& element);

// Shapes: one child of the canvas parent each, numbers through formatNumber.
juce::XmlElement& addRect (Canvas& canvas, double x, double y, double width, double height, double radius = 0.0);
juce::XmlElement& addRect (Canvas& canvas, juce::Rectangle<float> area, double radius = 0.0);
juce::XmlElement& addCircle (Canvas& canvas, double cx, double cy, double r);
juce::XmlElement& addEllipse (Canvas& canvas, double cx, double cy, double rx, double ry);
juce::XmlElement& addLine (Canvas& canvas, double x1, double y1, double x2, double y2);
juce::XmlElement& addPath (Canvas& canvas, const juce::String& d);
juce::XmlElement& addPolygon (Canvas& canvas, const std::vector<juce::Point<double>>& points);
juce::XmlElement& addRegularPolygon (Canvas& canvas, double cx, double cy, double r, int corners, double startDegrees);
juce::XmlElement& addText (Canvas& canvas, double x, double y, const juce::String& text, double size,
                           juce::Colour colour, const juce::String& anchor, bool bold);

// Paint attributes of the element just written.
juce::XmlElement& setFill (juce::XmlElement& element, juce::Colour colour);
juce::XmlElement& setFillReference (juce::XmlElement& element, const juce::String& reference);
juce::XmlElement& setStroke (juce::XmlElement& element, juce::Colour colour, double width);
juce::XmlElement& setRoundCaps (juce::XmlElement& element);
juce::XmlElement& setRotation (juce::XmlElement& element, double degrees, double cx, double cy);
juce::XmlElement& setDashArray (juce::XmlElement& element, double dash, double gap);

// Gradients in fractions of the filled shape's bounding box; they return the reference.
juce::String linearGradient (Canvas& canvas, std::initializer_list<juce::Colour> colours, bool vertical);
juce::String radialGradient (Canvas& canvas, std::initializer_list<juce::Colour> colours, double cx, double cy, double r);
void addGradientStops (juce::XmlElement& gradient, std::initializer_list<juce::Colour> colours);

// Compound writers shared by several painters.
void addSoftDisc (Canvas& canvas, double cx, double cy, double endRadius, double startRadius, juce::Colour colour,
                  double strength);
void addScrew (Canvas& canvas, double cx, double cy, double r);
void addSheen (Canvas& canvas, juce::Rectangle<float> area, double radius, double strength);

} // namespace artwork
} // namespace quarn::ampsim
