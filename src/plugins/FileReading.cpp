/*
 * Reads whole files under a size limit, accepting regular files only. The size is tested before
 * reading and again on the bytes that actually arrived, since a file can grow in between. Windows
 * goes through JUCE streams, other systems through a POSIX descriptor; both give no value on
 * failure.
 */
#include "plugins/FileReading.h"

#include <system_error>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace quarn::plugins
{

std::filesystem::path toPath (const juce::File& file)
{
   #if JUCE_WINDOWS
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
   #else
    return std::filesystem::path (file.getFullPathName().toStdString());
   #endif
}

bool isRegularFile (const juce::File& file)
{
    // The error_code overload reports a missing or inaccessible path as false instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file (toPath (file), error) && ! error;
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maximumBytes)
{
    const auto cap = maximumBytes;

   #if JUCE_WINDOWS
    if (! isRegularFile (file) || file.getSize() > (juce::int64) cap)
        return std::nullopt;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;

    juce::MemoryBlock bytes;
    // Asks for one byte above the cap, so that a file grown since the size check shows up as too
    // large.
    in.readIntoMemoryBlock (bytes, (juce::pointer_sized_int) cap + 1);
    if (bytes.getSize() > cap)
        return std::nullopt;
    return bytes;
   #else
    const auto path = file.getFullPathName().toStdString();
    struct stat info {};
    if (::stat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    // Non-blocking, so that a file swapped for a FIFO after the check cannot hang
    // the open; the descriptor is checked again before anything is read.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    std::optional<juce::MemoryBlock> result;
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (size_t) info.st_size <= cap)
    {
        // The spare byte reveals an oversized file: with a cap of 100, a file that has grown to
        // 150 fills all 101 bytes and is refused below.
        juce::MemoryBlock bytes (cap + 1);
        size_t total = 0;
        bool failed = false;

        while (total < bytes.getSize())
        {
            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);
            if (n == 0)
                break;
            if (n < 0)
            {
                // A signal interrupted the call before any data came; the same position is read
                // again.
                if (errno == EINTR)
                    continue;
                failed = true;
                break;
            }
            total += (size_t) n;
        }

        if (! failed && total <= cap)
        {
            // Trims the buffer to what was read. An empty file gives an empty block, which differs
            // from no value.
            bytes.setSize (total);
            result = std::move (bytes);
        }
    }

    ::close (fd);
    return result;
   #endif
}

} // namespace quarn::plugins
