/*
 * Pins the SVG building blocks down to the exact text they write. The number, colour and style
 * parsers are checked with tables of edge cases, and the drawing helpers by building a small
 * document and comparing its serialised form. A `Document` holds the definitions and the body; a
 * canvas on the body lets the helpers append shapes there and gradients to the definitions.
 * Because whole strings are compared, the order of calls, attributes and gradient numbers matters.
 */
#include <gtest/gtest.h>

#include "ampsim/artwork/SvgDocument.h"

namespace
{
using namespace quarn::ampsim;
using namespace quarn::ampsim::artwork;

TEST (SvgDocument, NumbersAreRoundedToTwoDecimalsWithoutTrailingZeros)
{
    // Halves round away from zero on both sides: 0.125 gives 0.13 and -0.005 gives -0.01. Values
    // that round to nothing lose their sign, so -0.004 is "0" and not "-0".
    const std::pair<double, const char*> cases[] = {
        { 3.0, "3" }, { 2.5, "2.5" }, { 0.125, "0.13" }, { 1200.0, "1200" }, { -0.001, "0" }, { -0.004, "0" },
        { -0.005, "-0.01" }, { 0.005, "0.01" }, { 13.59375, "13.59" }, { -2.25, "-2.25" }, { 0.1, "0.1" },
        { 100.999, "101" }, { -12.0, "-12" }, { 0.0, "0" }, { 64.0 / 3.0, "21.33" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (formatNumber (value), juce::String (text)) << value;
}

TEST (SvgDocument, ColoursParseOnlyFromSixHexadecimalDigits)
{
    const juce::Colour fallback (0xff3a3d42);
    // Leading hash signs are dropped, then the text must be six characters long. The number 255
    // reads as three characters and falls back. Length is what decides: "#12zz34" passes, its two
    // z are skipped, and the remaining 1234 gives 0xff001234. Parsed colours come out opaque.
    const std::pair<juce::var, juce::uint32> cases[] = {
        { "#FFA500", 0xffffa500 }, { "#ffa500", 0xffffa500 }, { "ffa500", 0xffffa500 }, { "##1a2b3c", 0xff1a2b3c },
        { "#fa5", fallback.getARGB() }, { "#ffa5001", fallback.getARGB() }, { 255, fallback.getARGB() },
        { juce::var(), fallback.getARGB() }, { "", fallback.getARGB() }, { "#12zz34", 0xff001234 },
    };
    for (const auto& [value, argb] : cases)
        EXPECT_EQ (parseColour (value, fallback).getARGB(), argb) << value.toString();

    EXPECT_EQ (colourText (juce::Colour (0xff3a3d42)), "#3a3d42");
    // Alpha is left out of the text, and small channel values keep their leading zeros.
    EXPECT_EQ (colourText (juce::Colour (0x80000a0b)), "#000a0b");
}

TEST (SvgDocument, StylesFallBackToTheirDefaults)
{
    // A void value stands for a record without any style, and must give usable defaults.
    const auto empty = parseAssetStyle (juce::var());
    EXPECT_EQ (empty.colour.getARGB(), 0xff3a3d42u);
    EXPECT_EQ (empty.panel.getARGB(), 0xff8e9296u);
    EXPECT_EQ (empty.accent.getARGB(), 0xffe8e8eau);
    EXPECT_TRUE (empty.material.isEmpty() && empty.form.isEmpty() && empty.pattern.isEmpty());
    EXPECT_TRUE (empty.speakers.isEmpty());

    // The fields sit under a "style" key of the record. "bad" consists of hexadecimal digits but
    // is three characters long, so the accent keeps its default, and the numeric pattern is taken
    // as the text "7".
    const auto record = juce::JSON::parse (R"({"style": {"colour": "#102030", "accent": "bad", "form": "dome",
        "speakers": [[300, 300, 120]], "pattern": 7}})");
    const auto style = parseAssetStyle (record);
    EXPECT_EQ (style.colour.getARGB(), 0xff102030u);
    EXPECT_EQ (style.accent.getARGB(), 0xffe8e8eau);
    EXPECT_EQ (style.form, "dome");
    EXPECT_EQ (style.pattern, "7");
    // Speaker entries stay raw JSON values at this stage, hence the cast.
    ASSERT_EQ (style.speakers.size(), 1);
    EXPECT_EQ ((int) style.speakers[0][2], 120);
}

TEST (SvgDocument, DocumentHasDoubledSizeAndLogicalViewBox)
{
    // The pixel size is twice the logical one, 64 * 2 = 128, while the view box stays at 64.
    // Painters therefore work in logical units and the picture comes out at double resolution.
    Document document (64, 64);
    EXPECT_EQ (svgText (*document.root),
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 64 64\">\n"
               "  <defs/>\n  <g id=\"body\"/>\n</svg>\n");
}

TEST (SvgDocument, GradientsAreNumberedAndReferenced)
{
    Document document (10, 10);
    auto canvas = bodyCanvas (document);
    // The returned text can be used directly as a fill. Linear and radial gradients share one
    // counter, so the next one is g1 whatever its kind. True runs the gradient from top to bottom,
    // false from left to right.
    EXPECT_EQ (linearGradient (canvas, { juce::Colours::white, juce::Colours::black }, true), "url(#g0)");
    EXPECT_EQ (radialGradient (canvas, { juce::Colour (0xffe0e2e6), juce::Colour (0x80000000), juce::Colour (0xff7a7e84) },
                               0.35, 0.35, 0.8),
               "url(#g1)");
    linearGradient (canvas, { juce::Colour (0xff123456) }, false);
    // Stops are spread evenly, so three colours land at 0, 0.5 and 1, and a single colour sits at
    // 0. Opacity is written for the translucent colour: 0x80 is 128 / 255 = 0.502, rounded to 0.5.
    EXPECT_EQ (svgText (*document.defs),
               "<defs>\n"
               "  <linearGradient x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\" id=\"g0\">\n"
               "    <stop offset=\"0\" stop-color=\"#ffffff\"/>\n"
               "    <stop offset=\"1\" stop-color=\"#000000\"/>\n"
               "  </linearGradient>\n"
               "  <radialGradient cx=\"0.35\" cy=\"0.35\" r=\"0.8\" id=\"g1\">\n"
               "    <stop offset=\"0\" stop-color=\"#e0e2e6\"/>\n"
               "    <stop offset=\"0.5\" stop-color=\"#000000\" stop-opacity=\"0.5\"/>\n"
               "    <stop offset=\"1\" stop-color=\"#7a7e84\"/>\n"
               "  </radialGradient>\n"
               "  <linearGradient x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\" id=\"g2\">\n"
               "    <stop offset=\"0\" stop-color=\"#123456\"/>\n"
               "  </linearGradient>\n"
               "</defs>\n");
}

TEST (SvgDocument, ShapesAndPaintAttributesAreWrittenInOrder)
{
    Document document (100, 100);
    auto canvas = bodyCanvas (document);
    // A stroke on a shape without a fill also writes a fill of "none", because SVG would otherwise
    // paint the shape black. In the next call the fill is set first and must survive the stroke.
    setStroke (addRect (canvas, 1, 2, 3, 4), juce::Colour (0xff102030), 1.5);
    setStroke (setFill (addRect (canvas, 0.5, 0, 10, 10, 2), juce::Colour (0x80ffffff)), juce::Colour (0x40000000), 2);
    setRoundCaps (setStroke (addLine (canvas, 0, 0, 10, 5), juce::Colours::black, 3));
    setFill (addPolygon (canvas, { { 0, 0 }, { 10, 0 }, { 5, 8 } }), juce::Colours::red);
    // Corners start at the given angle, and -90 degrees points up because y grows downwards. With
    // radius 10 they are 0 -10, 10 0, 0 10 and -10 0.
    addRegularPolygon (canvas, 0, 0, 10, 4, -90);
    setRotation (addEllipse (canvas, 5, 5, 9, 7), -20, 5, 5);
    setDashArray (addCircle (canvas, 1, 2, 3), 6, 4);
    addText (canvas, 3, 10, "zone: note", 8, juce::Colour (0xffff2d6f), "start", false);
    addText (canvas, 0, 0, "Bold", 11, juce::Colours::white.withAlpha (0.5f), "middle", true);

    EXPECT_EQ (svgText (*document.body),
               "<g id=\"body\">\n"
               "  <rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" stroke=\"#102030\" stroke-width=\"1.5\" fill=\"none\"/>\n"
               "  <rect x=\"0.5\" y=\"0\" width=\"10\" height=\"10\" rx=\"2\" ry=\"2\" fill=\"#ffffff\" fill-opacity=\"0.5\""
               " stroke=\"#000000\" stroke-width=\"2\" stroke-opacity=\"0.25\"/>\n"
               "  <line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"5\" stroke=\"#000000\" stroke-width=\"3\" fill=\"none\""
               " stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n"
               "  <path d=\"M0 0 L10 0 L5 8 Z\" fill=\"#ff0000\"/>\n"
               "  <path d=\"M0 -10 L10 0 L0 10 L-10 0 Z\"/>\n"
               "  <ellipse cx=\"5\" cy=\"5\" rx=\"9\" ry=\"7\" transform=\"rotate(-20 5 5)\"/>\n"
               "  <circle cx=\"1\" cy=\"2\" r=\"3\" stroke-dasharray=\"6 4\"/>\n"
               "  <text x=\"3\" y=\"10\" font-family=\"sans-serif\" font-size=\"8\" text-anchor=\"start\" fill=\"#ff2d6f\">"
               "zone: note</text>\n"
               "  <text x=\"0\" y=\"0\" font-family=\"sans-serif\" font-size=\"11\" font-weight=\"bold\" text-anchor=\"middle\""
               " fill=\"#ffffff\" fill-opacity=\"0.5\">Bold</text>\n"
               "</g>\n");
}

TEST (SvgDocument, SoftDiscScrewAndSheen)
{
    Document document (64, 64);
    auto canvas = bodyCanvas (document);
    // Ten discs shrink from radius 30 to 20, largest first, so they overlap most in the middle and
    // the edge fades out.
    addSoftDisc (canvas, 35, 37, 20, 30, juce::Colours::black, 0.55);
    ASSERT_EQ (document.body->getNumChildElements(), 10);
    EXPECT_EQ (document.body->getChildElement (0)->getStringAttribute ("r"), "30");
    EXPECT_EQ (document.body->getChildElement (9)->getStringAttribute ("r"), "20");
    // 0.088 * 255 is about 22.4, stored as 22, and 22 / 255 = 0.086 is written as 0.09.
    for (auto* disc : document.body->getChildIterator())
        EXPECT_EQ (disc->getStringAttribute ("fill-opacity"), "0.09"); // 0.088 as an 8-bit alpha

    Document other (64, 64);
    auto second = bodyCanvas (other);
    // The slot is drawn relative to the screw's centre: with radius 5 it reaches 3.5 sideways and
    // 1.5 up or down, so it runs from 10.5, 45.5 to 17.5, 42.5.
    addScrew (second, 14, 44, 5);
    addSheen (second, { 6, 6, 188, 328 }, 10, 1);
    EXPECT_EQ (svgText (*other.body),
               "<g id=\"body\">\n"
               "  <circle cx=\"14\" cy=\"44\" r=\"5\" fill=\"url(#g0)\" stroke=\"#000000\" stroke-width=\"0.6\""
               " stroke-opacity=\"0.5\"/>\n"
               "  <line x1=\"10.5\" y1=\"45.5\" x2=\"17.5\" y2=\"42.5\" stroke=\"#000000\" stroke-width=\"1.25\""
               " stroke-opacity=\"0.6\" fill=\"none\"/>\n"
               "  <rect x=\"6\" y=\"6\" width=\"188\" height=\"328\" rx=\"10\" ry=\"10\" fill=\"url(#g1)\"/>\n"
               "</g>\n");
    // The screw has taken the first gradient, so the sheen's is the second definition. Its first
    // and third stops carry the opacities for a strength of 1.
    EXPECT_EQ (other.defs->getChildElement (1)->getChildElement (0)->getStringAttribute ("stop-opacity"), "0.16");
    EXPECT_EQ (other.defs->getChildElement (1)->getChildElement (2)->getStringAttribute ("stop-opacity"), "0.22");
}
} // namespace
