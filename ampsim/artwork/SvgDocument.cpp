/*
 * Builds SVG pictures as a JUCE XML tree and reads the style records that colour them. A Document
 * owns the tree, and bodyCanvas hands out the group to draw into plus an adder that files
 * gradients under defs. Shape writers append an element to the canvas parent and return it, so the
 * set functions can wrap them and add paint attributes. Gradient writers return a url reference
 * for setFillReference. SVG paints in document order, so whatever must lie on top has to be added
 * last; svgText then turns the tree into text.
 */
#include "ampsim/artwork/SvgDocument.h"

#include <cmath>
#include <cstdio>

namespace quarn::ampsim
{

juce::String formatNumber (double value)
{
    // Infinities and NaN skip the rounding and trimming below, which assume plain decimal digits.
    if (! std::isfinite (value))
        return juce::String (value);

    // Rounding before printing fixes how ties fall: 0.125 becomes 12.5, then 13, and prints as
    // 0.13, where formatting the raw value could give 0.12.
    const double rounded = std::round (value * 100.0) / 100.0; // halves away from zero
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.2f", rounded);
    juce::String text (buffer);
    // Zeros may be trimmed only behind a decimal point; without this test a text such as 100 would
    // shrink to 1. With it, 2.50 becomes 2.5, and 3.00 becomes 3. and then 3.
    if (text.containsChar ('.'))
    {
        while (text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);
        if (text.endsWithChar ('.'))
            text = text.dropLastCharacters (1);
    }
    // Small negative values round to negative zero: -0.004 prints as -0.00 and is trimmed to -0.
    return text == "-0" ? juce::String ("0") : text;
}

juce::String colourText (juce::Colour colour)
{
    // The mask drops the alpha, and the padding restores leading zeros that the hex conversion
    // omits: pure blue gives ff, padded to 0000ff.
    return "#" + juce::String::toHexString ((int) (colour.getARGB() & 0xffffffu)).paddedLeft ('0', 6);
}

juce::Colour parseColour (const juce::var& value, juce::Colour fallback)
{
    if (! value.isString()) // missing keys and numbers
        return fallback;

    auto text = value.toString();
    while (text.startsWithChar ('#'))
        text = text.substring (1);
    // The short three-digit form is not expanded, so #fff yields the fallback.
    if (text.length() != 6)
        return fallback;

    juce::uint32 rgb = 0;
    for (auto character : text)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue (character);
        if (digit >= 0) // non-hexadecimal characters are skipped
            rgb = (rgb << 4) | (juce::uint32) digit;
    }
    // A parsed colour is opaque whatever the fallback's alpha was; the fallback itself is returned
    // with its alpha intact.
    return juce::Colour (0xff000000u | (rgb & 0xffffffu));
}

AssetStyle parseAssetStyle (const juce::var& record)
{
    AssetStyle style;
    const auto& source = record["style"];
    // The current member doubles as the fallback, so a missing or malformed colour leaves the
    // struct's default in place.
    style.colour = parseColour (source["colour"], style.colour);
    style.panel = parseColour (source["panel"], style.panel);
    style.accent = parseColour (source["accent"], style.accent);
    style.material = source["material"].toString();
    style.form = source["form"].toString();
    style.pattern = source["pattern"].toString();
    // Anything but an array leaves the list empty. The entries are copied as they are, so their
    // [x, y, r] form is not checked here.
    if (const auto* speakers = source["speakers"].getArray())
        style.speakers = *speakers;
    return style;
}

namespace artwork
{

namespace
{
juce::String number (double value)
{
    return formatNumber (value);
}

juce::XmlElement& addShape (Canvas& canvas, const char* tag)
{
    // A canvas without a parent stops here in debug builds; the next line dereferences the pointer
    // in any build. The parent owns the new child, so the returned reference lives as long as the
    // tree does.
    jassert (canvas.parent != nullptr);
    return *canvas.parent->createNewChildElement (tag);
}

juce::String opacity (juce::Colour colour)
{
    // Maps 0 to 255 onto 0 to 1 with two decimals, so neighbouring alphas can merge: 127 and 128
    // both give 0.5.
    return number (colour.getAlpha() / 255.0);
}
} // namespace

Document::Document (int w, int h)
    : width (w), height (h), root (std::make_unique<juce::XmlElement> ("svg"))
{
    root->setAttribute ("xmlns", "http://www.w3.org/2000/svg");
    // Twice the logical size with a logical view box makes one drawing unit two pixels: a 100 by
    // 60 document is 200 by 120 with the view box 0 0 100 60.
    root->setAttribute ("width", 2 * w);
    root->setAttribute ("height", 2 * h);
    root->setAttribute ("viewBox", "0 0 " + juce::String (w) + " " + juce::String (h));
    // Both pointers are borrowed from root, which owns the children; they must not be used after
    // root is replaced or destroyed.
    defs = root->createNewChildElement ("defs");
    body = root->createNewChildElement ("g");
    body->setAttribute ("id", "body");
}

DefinitionAdder Document::adder()
{
    // The lambda keeps a pointer to this document, so the adder must not be called after the
    // document has been moved or destroyed. Adders made from one document share its counter, which
    // keeps their ids distinct.
    return [this] (std::unique_ptr<juce::XmlElement> definition)
    {
        const auto id = "g" + juce::String (nextId++);
        definition->setAttribute ("id", id);
        // The defs element takes over ownership, hence the release.
        defs->addChildElement (definition.release());
        return "url(#" + id + ")";
    };
}

Canvas bodyCanvas (Document& document)
{
    // The canvas borrows the body element and an adder bound to the document, so it must not
    // outlive it.
    return { document.body, document.adder() };
}

juce::String svgText (const juce::XmlElement& element)
{
    auto format = juce::XmlElement::TextFormat().withoutHeader();
    // The large limit keeps an element's attributes on one line, and the fixed line ending makes
    // the text the same on each platform.
    format.lineWrapLength = 100000;
    format.newLineChars = "\n";
    return element.toString (format);
}

juce::XmlElement& addRect (Canvas& canvas, double x, double y, double width, double height, double radius)
{
    auto& e = addShape (canvas, "rect");
    e.setAttribute ("x", number (x));
    e.setAttribute ("y", number (y));
    e.setAttribute ("width", number (width));
    e.setAttribute ("height", number (height));
    // Zero or a negative radius leaves rx and ry out, which means square corners.
    if (radius > 0.0)
    {
        e.setAttribute ("rx", number (radius));
        e.setAttribute ("ry", number (radius));
    }
    return e;
}

juce::XmlElement& addRect (Canvas& canvas, juce::Rectangle<float> area, double radius)
{
    return addRect (canvas, area.getX(), area.getY(), area.getWidth(), area.getHeight(), radius);
}

juce::XmlElement& addCircle (Canvas& canvas, double cx, double cy, double r)
{
    auto& e = addShape (canvas, "circle");
    e.setAttribute ("cx", number (cx));
    e.setAttribute ("cy", number (cy));
    e.setAttribute ("r", number (r));
    return e;
}

juce::XmlElement& addEllipse (Canvas& canvas, double cx, double cy, double rx, double ry)
{
    auto& e = addShape (canvas, "ellipse");
    e.setAttribute ("cx", number (cx));
    e.setAttribute ("cy", number (cy));
    e.setAttribute ("rx", number (rx));
    e.setAttribute ("ry", number (ry));
    return e;
}

juce::XmlElement& addLine (Canvas& canvas, double x1, double y1, double x2, double y2)
{
    auto& e = addShape (canvas, "line");
    e.setAttribute ("x1", number (x1));
    e.setAttribute ("y1", number (y1));
    e.setAttribute ("x2", number (x2));
    e.setAttribute ("y2", number (y2));
    return e;
}

juce::XmlElement& addPath (Canvas& canvas, const juce::String& d)
{
    auto& e = addShape (canvas, "path");
    e.setAttribute ("d", d);
    return e;
}

juce::XmlElement& addPolygon (Canvas& canvas, const std::vector<juce::Point<double>>& points)
{
    juce::String d;
    // The first point moves, the others draw lines, and Z closes the outline: (0, 0), (10, 0),
    // (10, 5) gives M0 0 L10 0 L10 5 Z.
    for (size_t i = 0; i < points.size(); ++i)
        d << (i == 0 ? "M" : " L") << number (points[i].x) << " " << number (points[i].y);
    d << " Z";
    return addPath (canvas, d);
}

juce::XmlElement& addRegularPolygon (Canvas& canvas, double cx, double cy, double r, int corners, double startDegrees)
{
    std::vector<juce::Point<double>> points;
    for (int i = 0; i < corners; ++i)
    {
        // The y axis points down, so a start of -90 degrees puts the first corner straight above
        // the centre and the rest follow clockwise. Multiplying by 360.0 first keeps the division
        // in floating point.
        const double a = juce::degreesToRadians (i * 360.0 / corners + startDegrees);
        points.push_back ({ cx + r * std::cos (a), cy + r * std::sin (a) });
    }
    return addPolygon (canvas, points);
}

juce::XmlElement& addText (Canvas& canvas, double x, double y, const juce::String& text, double size,
                           juce::Colour colour, const juce::String& anchor, bool bold)
{
    auto& e = addShape (canvas, "text");
    // SVG places text by its baseline, so y is the line the letters stand on, not the top of the
    // text.
    e.setAttribute ("x", number (x));
    e.setAttribute ("y", number (y));
    e.setAttribute ("font-family", "sans-serif");
    e.setAttribute ("font-size", number (size));
    if (bold)
        e.setAttribute ("font-weight", "bold");
    e.setAttribute ("text-anchor", anchor);
    e.addTextElement (text);
    return setFill (e, colour);
}

juce::XmlElement& setFill (juce::XmlElement& element, juce::Colour colour)
{
    element.setAttribute ("fill", colourText (colour));
    // Opacity is written separately because colourText has dropped the alpha; an opaque colour
    // needs no attribute, as SVG's default is 1.
    if (colour.getAlpha() != 255)
        element.setAttribute ("fill-opacity", opacity (colour));
    return element;
}

juce::XmlElement& setFillReference (juce::XmlElement& element, const juce::String& reference)
{
    element.setAttribute ("fill", reference);
    return element;
}

juce::XmlElement& setStroke (juce::XmlElement& element, juce::Colour colour, double width)
{
    element.setAttribute ("stroke", colourText (colour));
    element.setAttribute ("stroke-width", number (width));
    if (colour.getAlpha() != 255)
        element.setAttribute ("stroke-opacity", opacity (colour));
    // SVG fills a shape with black unless told otherwise, so an outline needs an explicit none. A
    // fill set earlier is kept, and one set later simply replaces the none.
    if (! element.hasAttribute ("fill"))
        element.setAttribute ("fill", "none");
    return element;
}

juce::XmlElement& setRoundCaps (juce::XmlElement& element)
{
    element.setAttribute ("stroke-linecap", "round");
    element.setAttribute ("stroke-linejoin", "round");
    return element;
}

juce::XmlElement& setRotation (juce::XmlElement& element, double degrees, double cx, double cy)
{
    // Replaces any transform already on the element. Positive angles turn clockwise on screen,
    // about (cx, cy) instead of the origin.
    element.setAttribute ("transform", "rotate(" + number (degrees) + " " + number (cx) + " " + number (cy) + ")");
    return element;
}

juce::XmlElement& setDashArray (juce::XmlElement& element, double dash, double gap)
{
    element.setAttribute ("stroke-dasharray", number (dash) + " " + number (gap));
    return element;
}

void addGradientStops (juce::XmlElement& gradient, std::initializer_list<juce::Colour> colours)
{
    const auto n = (int) colours.size();
    int i = 0;
    for (auto colour : colours)
    {
        auto* stop = gradient.createNewChildElement ("stop");
        // Spreads the stops evenly: three colours land at 0, 0.5 and 1. A single colour goes to 0,
        // which avoids a division by zero.
        stop->setAttribute ("offset", number (n > 1 ? (double) i / (n - 1) : 0.0));
        stop->setAttribute ("stop-color", colourText (colour));
        if (colour.getAlpha() != 255)
            stop->setAttribute ("stop-opacity", opacity (colour));
        ++i;
    }
}

juce::String linearGradient (Canvas& canvas, std::initializer_list<juce::Colour> colours, bool vertical)
{
    auto gradient = std::make_unique<juce::XmlElement> ("linearGradient");
    gradient->setAttribute ("x1", "0");
    gradient->setAttribute ("y1", "0");
    gradient->setAttribute ("x2", vertical ? "0" : "1");
    gradient->setAttribute ("y2", vertical ? "1" : "0");
    addGradientStops (*gradient, colours);
    // Each call files a new definition, even for colours used before.
    return canvas.adder (std::move (gradient));
}

juce::String radialGradient (Canvas& canvas, std::initializer_list<juce::Colour> colours, double cx, double cy, double r)
{
    auto gradient = std::make_unique<juce::XmlElement> ("radialGradient");
    gradient->setAttribute ("cx", number (cx));
    gradient->setAttribute ("cy", number (cy));
    gradient->setAttribute ("r", number (r));
    addGradientStops (*gradient, colours);
    return canvas.adder (std::move (gradient));
}

void addSoftDisc (Canvas& canvas, double cx, double cy, double endRadius, double startRadius, juce::Colour colour,
                  double strength)
{
    // Ten translucent circles are stacked from startRadius to endRadius, each with alpha 0.16
    // times strength. With radii from 30 to 12 they shrink by 2 a step; at strength 0.5 each has
    // alpha 0.08, and where all ten overlap they cover about 57 percent, fading to 8 percent at
    // the rim. The alpha must stay within 0 to 1, so strength may not exceed 6.25.
    const auto layer = colour.withAlpha ((float) (strength / 10.0 * 1.6));
    for (int i = 0; i < 10; ++i)
        setFill (addCircle (canvas, cx, cy, startRadius + (endRadius - startRadius) * i / 9.0), layer);
}

void addScrew (Canvas& canvas, double cx, double cy, double r)
{
    auto& head = addCircle (canvas, cx, cy, r);
    setFillReference (head, radialGradient (canvas, { juce::Colour (0xffe0e2e6), juce::Colour (0xff7a7e84) }, 0.35, 0.35, 0.7));
    setStroke (head, juce::Colours::black.withAlpha (0.5f), 0.6);
    // The slanted slot reaches about 0.76 r from the centre on either side, so it ends inside the
    // head.
    setStroke (addLine (canvas, cx - 0.7 * r, cy + 0.3 * r, cx + 0.7 * r, cy - 0.3 * r),
               juce::Colours::black.withAlpha (0.6f), 0.25 * r);
}

void addSheen (Canvas& canvas, juce::Rectangle<float> area, double radius, double strength)
{
    // Lightens the top edge, is clear halfway down and darkens the bottom edge. It covers the
    // whole area, so it has to be added after the surface it shades.
    const auto gloss = linearGradient (canvas,
                                       { juce::Colours::white.withAlpha ((float) (0.16 * strength)),
                                         juce::Colours::white.withAlpha (0.0f),
                                         juce::Colours::black.withAlpha ((float) (0.22 * strength)) },
                                       true);
    setFillReference (addRect (canvas, area, radius), gloss);
}

} // namespace artwork
} // namespace quarn::ampsim
