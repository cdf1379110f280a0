/*
 * Settles on a path by testing files on disk, and writes only the shortened recent list and the
 * template copy. Opening is left to the caller, which must be ready for an empty path.
 */
#include "app/StartupChoice.h"

#include "app/RecentFiles.h"
#include "platform/Files.h"

StartupChoice ChooseStartupConfiguration(CRecentFileList& recent, const std::string& dir)
{
    StartupChoice c;
    bool changed = false;
    // Each removal brings the next entry to the front, so entry 0 is the one tested: with two
    // missing files ahead of a good one, the third pass takes it.
    for (int tries = 0; tries < CRecentFileList::kSize && recent.Size() > 0; ++tries) {
        const std::string first = recent.Entry(0);
        if (plat::IsRegularFile(first)) {
            c.path = first;
            c.fromRecent = true;
            break;
        }
        recent.Remove(0);
        changed = true;
    }
    if (changed)
        recent.WriteList();
    if (!c.path.empty())
        return c;

    const std::string demo = plat::JoinPath(dir, "demo.tln");
    if (plat::IsRegularFile(demo)) {
        c.path = demo;
        return c;
    }
    const std::string untitled = plat::JoinPath(dir, "untitled.tln");
    const std::string tlk = plat::JoinPath(dir, "tolvane.tlk");
    // An existing untitled.tln holds the user's work: never copy over it.
    if (!plat::FileExists(untitled) && plat::IsRegularFile(tlk)) {
        std::string text;
        if (plat::ReadWholeFile(tlk, text, &c.copyError) && plat::WriteFileAtomic(untitled, text, plat::kNewFileMode, &c.copyError))
            c.copiedTemplate = true;
    }
    // Tested afresh, so a file that was already there counts as well as one just copied.
    if (plat::IsRegularFile(untitled))
        c.path = untitled;
    return c;
}
