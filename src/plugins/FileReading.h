#pragma once

#include <JuceHeader.h>

#include <filesystem>
#include <optional>

namespace quarn::plugins
{

/** The file's path for std::filesystem. */
std::filesystem::path toPath (const juce::File& file);

/** True for a regular file, also behind a symbolic link (JUCE counts FIFOs and
    devices as files too). */
bool isRegularFile (const juce::File& file);

/** The whole content of a file the user or the environment named: nothing when it is
    not a regular file, cannot be read or is larger than maximumBytes. A FIFO put in
    the file's place after the check cannot hang the read. */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maximumBytes);

} // namespace quarn::plugins
