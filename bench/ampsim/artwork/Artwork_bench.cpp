// Cost of the generated artwork: one asset from its SVG document to the rendered image
// of a fresh library, the slowest asset of each kind, and the library filled for the
// rig's first screen (the tiles of the default rig row, the face of the first amplifier
// with its controls, the brand).

#include "ampsim/RigPool.h"
#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/artwork/ArtworkGenerator.h"
#include "ampsim/artwork/RigAssetStore.h"
#include "ampsim/cabs/CabCatalogue.h"
#include "ampsim/chain/RigChain.h"

#include <benchmark/benchmark.h>

#include "BinaryData.h"

#include <memory>
#include <vector>

using namespace quarn::ampsim;

namespace
{
// Names one image to ask the library for. An empty state stands for an asset that is drawn in one
// way only.
struct Request
{
    juce::String id, state;
};

// Renders one asset in a fresh store each time, so that the cache never answers.
void renderAsset (benchmark::State& state, const char* id, const char* assetState)
{
    for (auto _ : state)
    {
        // Building the store here and destroying it below happen with the clock stopped, so the
        // figure holds the image request alone.
        state.PauseTiming();
        auto store = std::make_unique<RigAssetStore>();
        state.ResumeTiming();
        auto image = store->library.image (id, assetState);
        benchmark::DoNotOptimize (image);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

// The SVG document alone, without conversion and rasterising.
void writeSvg (benchmark::State& state, const char* id)
{
    // One store serves the whole loop, because the generator is called directly and library.image
    // is not involved. Set against renderAsset for the same id, the difference is the cost of
    // turning the document into pixels.
    const RigAssetStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize (generateAssetSvg (store.library, id, {}));
}

// Lists the images in the order they will be requested: device tiles along the chain, then the
// amplifier's face and controls, then the brand.
std::vector<Request> firstScreen()
{
    const auto chain = makeRigChain();
    // The first entries are copied, so they do not depend on how long the returned lists live.
    // Both catalogues must have at least one entry for front() to be valid.
    const auto amp = ampCatalogue().front();
    const auto cab = loadCabinetModels().front();
    const RigAssetStore names;
    std::vector<Request> requests;
    for (auto* device : chain->processingOrder())
    {
        const auto& type = device->info().typeId();
        // Only the amplifier and the cabinet have a model to choose. Other devices pass an empty
        // model and are looked up by type alone.
        const auto model = type == "amp" ? amp.id : type == "cab" ? cab.id : juce::String();
        // Devices for which the library has no thumbnail are left out, so the list can be shorter
        // than the chain.
        if (const auto id = names.thumbnailId (type, model); names.library.contains (id))
            requests.push_back ({ id, {} });
    }
    requests.push_back ({ "amp-face/" + amp.id, {} });
    requests.push_back ({ amp.faceKnob, {} });
    // The shadow shares the knob's name under another prefix: the text after the first slash is
    // kept, so "knob/chicken-head-black" leads to "knob-shadow/chicken-head-black".
    requests.push_back ({ "knob-shadow/" + amp.faceKnob.fromFirstOccurrenceOf ("/", false, false), {} });
    // Both positions are requested, as they are separate images of the same switch.
    requests.push_back ({ amp.faceSwitch, "up" });
    requests.push_back ({ amp.faceSwitch, "down" });
    requests.push_back ({ amp.faceLamp, "on" });
    requests.push_back ({ "brand/quarn-rig", {} });
    return requests;
}

// Every asset of the kind in every state, once each in a fresh store; the slowest is
// then measured. Its id and state are the benchmark's label.
void slowestOfKind (benchmark::State& state, const char* kind)
{
    int size = 0;
    // The call fills in size, and the parse below reads that many bytes.
    const char* data = BinaryData::getNamedResource ("assets_manifest_json", size);
    const auto manifest = juce::JSON::parse (juce::String::fromUTF8 (data, size));
    // Used only to look up the states of an asset. Images come from other stores, so nothing
    // rendered here can shorten a timing.
    const RigAssetStore names;
    Request slowest;
    // Starts below any possible duration, so the first image timed is taken even if the clock
    // reads zero.
    double slowestSeconds = -1;
    for (const auto& asset : *manifest["assets"].getArray())
    {
        // The kind must be spelt as in the manifest. Without a match slowest stays empty, and the
        // loop below would have no asset to measure.
        if (asset["kind"].toString() != kind)
            continue;
        // This is a copy of the kind's state list, so the entry added below does not change the
        // library. It gives an asset without states one pass instead of none.
        auto states = names.library.kindOf (asset["id"].toString())->states;
        if (states.isEmpty())
            states.add ({});
        for (const auto& assetState : states)
        {
            // The store is built before the clock is read, so its construction does not weigh on
            // the comparison.
            RigAssetStore store;
            const auto started = juce::Time::getHighResolutionTicks();
            benchmark::DoNotOptimize (store.library.image (asset["id"].toString(), assetState));
            const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - started);
            // The comma joins both assignments under the one condition; the request and its time
            // must change together.
            if (seconds > slowestSeconds)
                slowest = { asset["id"].toString(), assetState }, slowestSeconds = seconds;
        }
    }
    // The search above lies outside the measured loop, but it runs again whenever the benchmark
    // library calls this function with another iteration count. The choice rests on a single
    // timing per image, so close rivals may change places between runs.
    for (auto _ : state)
    {
        state.PauseTiming();
        auto store = std::make_unique<RigAssetStore>();
        state.ResumeTiming();
        benchmark::DoNotOptimize (store->library.image (slowest.id, slowest.state));
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    // The state is added after a space only when there is one, as in "id up"; otherwise the label
    // is the bare id.
    state.SetLabel ((slowest.id + (slowest.state.isNotEmpty() ? " " + slowest.state : juce::String())).toStdString());
}

// Unlike renderAsset, this counts the making and destruction of the store too. The requests of one
// iteration share that store and whatever it keeps between images.
void BM_FirstScreen (benchmark::State& state)
{
    const auto requests = firstScreen();
    for (auto _ : state)
    {
        RigAssetStore store;
        for (const auto& request : requests)
            benchmark::DoNotOptimize (store.library.image (request.id, request.state));
    }
    // A plain count, not a rate. Dividing the reported time by it gives the mean cost per image.
    state.counters["assets"] = (double) requests.size();
}
} // namespace

BENCHMARK_CAPTURE (renderAsset, knob, "knob/chicken-head-black", "")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderAsset, ampFace, "amp-face/british-800", "")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderAsset, texture, "texture/tolex-black", "")->Unit (benchmark::kMillisecond);
// The same ids as in the two renderAsset lines above, so that document and full rendering can be
// compared.
BENCHMARK_CAPTURE (writeSvg, ampFace, "amp-face/british-800")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (writeSvg, texture, "texture/tolex-black")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FirstScreen)->Unit (benchmark::kMillisecond);
// The second argument becomes part of the benchmark's name and is written as an identifier, hence
// underscores there and hyphens in the kind. It is only turned into text, which is why a keyword
// such as switch works below.
BENCHMARK_CAPTURE (slowestOfKind, amp_face, "amp-face")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, amp_back, "amp-back")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, amp_thumb, "amp-thumb")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, cab_face, "cab-face")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, cab_thumb, "cab-thumb")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, pedal_face, "pedal-face")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, pedal_face_wide, "pedal-face-wide")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, pedal_face_treadle, "pedal-face-treadle")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, pedal_thumb, "pedal-thumb")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, pedal_template, "pedal-template")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, knob, "knob")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, knob_shadow, "knob-shadow")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, switch, "switch")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, lamp, "lamp")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, led, "led")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, footswitch, "footswitch")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, texture, "texture")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, node_icon, "node-icon")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, builder_background, "builder-background")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (slowestOfKind, brand, "brand")->Unit (benchmark::kMillisecond);

