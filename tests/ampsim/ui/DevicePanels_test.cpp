#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/chain/RigChain.h"
#include "plugins/ui/PanelView.h"
#include "plugins/ui/PanelWidgets.h"
#include "plugins/ui/UiColours.h"
#include "support/Screenshots.h"

namespace quarn::ampsim
{
namespace
{
using plugins::ui::PanelView;

// The real panels of the rig's devices, laid out as the editor shows them.
TEST (DevicePanels, AmplifierAndCabinetPanelsOfARealProcessor)
{
    test::ScopedPluginLookAndFeel lnf;
    AmpSimProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    for (const char* id : { "amp", "cab", "output" })
    {
        auto* device = processor.rigChain().findModule (id);
        ASSERT_NE (device, nullptr) << id;
        auto description = device->describe();
        const auto sections = description.sections.size();
        PanelView view (processor.valueTreeState(), std::move (description));
        view.setSize (view.preferredWidth(), view.preferredHeight());
        EXPECT_GE (view.getWidth(), 616) << id;
        EXPECT_EQ ((size_t) view.getNumChildComponents(), sections) << id;
        // Every section's frame is inside the view and none overlaps another.
        for (int i = 0; i < view.getNumChildComponents(); ++i)
        {
            const auto a = view.getChildComponent (i)->getBounds();
            EXPECT_TRUE (view.getLocalBounds().contains (a)) << id << " " << i;
            for (int j = i + 1; j < view.getNumChildComponents(); ++j)
                EXPECT_FALSE (a.intersects (view.getChildComponent (j)->getBounds())) << id << " " << i << " " << j;
        }
        std::function<void (juce::Component&)> poll = [&poll] (juce::Component& c)
        {
            if (auto* meter = dynamic_cast<plugins::ui::Meter*> (&c))
                meter->update(); // what the meters' first timer tick shows
            for (auto* child : c.getChildren())
                poll (*child);
        };
        poll (view);
        test::screenshot (view, juce::String ("panel-") + id, 1.0f, juce::Colour (plugins::ui::UiColours::background));
    }
    processor.releaseResources();
}

} // namespace
} // namespace quarn::ampsim
