// Writes the kept-orders file and dies by SIGKILL after the new content is on the disk under its
// temporary name and before it replaces the file: a desk killed in the middle of a write.
//   draft_crash_writer <file> <password> <telephone>

#include "app/DraftFile.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    KeptDrafts drafts;
    PanelDraft panel;
    panel.edt_end_tel1 = args[3];
    panel.edt_memo1 = QString(64 * 1024, u'가');
    drafts.panel = panel;
    DraftFile::save(args[1], drafts, args[2], [] {
#ifdef SIGKILL
        std::raise(SIGKILL);
#else
        std::abort();
#endif
    });
    return 1;
}
