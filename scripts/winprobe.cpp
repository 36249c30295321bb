// Links the Windows-only files into one program so the cross build checks that every call resolves.
#include "AnsiCodePage.h"
#include "FileVersion.h"
#include "SingleInstance.h"

int main()
{
    SingleInstanceGuard guard("desk_agent");
    const auto version = readFileVersion("desk_agent.exe");
    const std::string ansi = toAnsiBytes(u"\uc11c");
    return guard.isFirst() && version && !ansi.empty() && !fromAnsiBytes(ansi).empty() ? 0 : 1;
}
