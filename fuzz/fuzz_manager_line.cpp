// Any text as a line from the manager server: the dispatch handles it or ignores it, never more.
#include "link/ManagerLink.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_manager_line";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static ManagerLink link([] { return ManagerSession{}; }, nullptr);
    link.HandleManagerMessage(
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
